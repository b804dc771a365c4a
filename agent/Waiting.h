#pragma once
// How the agent's main thread waits for the library's workers: a wake-up the reactors poke, the
// interruption flag, the test that a worker has taken a request, and the outcome of a run; and the
// few helpers both server sides share.
//
// Threads: the reactors run on the workers with the activity lock held; they only note what they
// saw and poke the main thread, which reads the entities itself under the activity lock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "agent/Options.h"
#include "mox/ActivityLock.h"
#include "platform/StateDb.h"
#include "webservice/WebServiceThread.h"

namespace ombrix::agent {

using Clock = std::chrono::steady_clock;

// How often the main thread looks at the workers' queues while it waits.
constexpr std::chrono::milliseconds kPollInterval{100};

// What a run, or one of its steps, came to; the value is the process's exit status.
enum class RunResult : int {
  ok = 0,              // done, or nothing that ends the run
  serverFailed = 1,    // a server could not be reached or refused the session
  badOption = 2,       // the command line asked for something the agent cannot do
  interrupted = 130,   // Ctrl-C or SIGTERM
  restartNeeded = 255  // with --watch, a vCenter session failed for good: a supervisor restarts the agent
};

inline Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// "3 s", "2.5 s".
inline std::string secondsText(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", s);
  return text;
}

// Wakes the main thread. A poke that comes while it is busy is kept for its next wait.
class Wakeup {
 public:
  void poke() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_ = true;
    }
    cv_.notify_all();
  }
  void wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, timeout, [this] { return pending_; });
    pending_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool pending_ = false;
};

// The main thread's wake-up and whether the process was interrupted.
class Waiter {
 public:
  Wakeup& wakeup() { return wake_; }
  void interrupt() {
    interrupted_.store(true);
    wake_.poke();
  }
  bool interrupted() const { return interrupted_.load(); }

  // Waits until done() says so (true) or the process is interrupted (false).
  template <class F>
  bool waitUntil(F done) {
    for (;;) {
      if (interrupted()) return false;
      if (done()) return true;
      wake_.wait(kPollInterval);
    }
  }

 private:
  Wakeup wake_;
  std::atomic<bool> interrupted_{false};
};

// True once `request` has left the worker's queue: the consumer took it, so every request posted
// before it has returned from its handler.
inline bool taken(const Ombrix::WebServiceThread& worker, const Ombrix::WebServiceRequest* request) {
  Mox::ActivityLockAnchor lock;
  for (auto it = worker.requestIteratorConst(); it; ++it) {
    if (it->value().ptr() == request) return false;
  }
  return true;
}

// Wakes the main thread on every change of the entity, as far as the reactor class reports it.
template <class Base>
class PokeWatch : public Base {
 public:
  explicit PokeWatch(Wakeup* wake) : wake_(wake) {}

 protected:
  Wakeup* wake_;
};

class SessionWatch : public PokeWatch<Ombrix::SessionStatus::Notifiee> {
 public:
  using PokeWatch::PokeWatch;
  void onSessionState() override { wake_->poke(); }
};

// Fills a client's configuration entity (ViConfig, VsConfig) from the options of its server.
template <class Config>
void configure(Config& config, const ServerOptions& server, const AgentOptions& o) {
  config.urlIs(server.url);
  config.usernameIs(server.user);
  config.passwordIs(server.password);
  config.caFileIs(o.caFile);
  config.insecureSkipVerifyIs(o.insecure);
}

template <class R, class T, class... Args>
Mox::Ptr<R> watch(const Mox::Ptr<T>& entity, Args... args) {
  auto r = Mox::makePtr<R>(args...);
  r->isRegisteredNotifieeIs(true);
  r->notifierIs(entity);
  return r;
}

}  // namespace ombrix::agent
