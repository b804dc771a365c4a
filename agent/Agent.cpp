// The host agent's construction and its conversation with the library.
//
// Objects are built as a host agent builds them: the configuration and status entities, the
// inventory root with vIFactory, an OmbrixSm with ombrixSmFactory wrapped in a worker with
// soapThreadFactory, the vShield side with draskelSmFactory and restThreadFactory; requests are
// built with their factories and posted with addWebServiceRequest.
//
// Threads: this one posts the requests and waits; the library's consumer threads run them and
// call the reactors below with the activity lock held. The reactors only note what they saw and
// wake this thread, which reads the entities itself under the activity lock.

#include "agent/Agent.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "agent/Console.h"
#include "agent/Diagnosis.h"
#include "agent/InventoryTree.h"
#include "agent/Json.h"
#include "agent/ModelJson.h"
#include "agent/Watch.h"
#include "inventory/Inventory.h"
#include "mox/ActivityLock.h"
#include "mox/Log.h"
#include "mox/Trace.h"
#include "platform/StateDb.h"
#include "vcenter/ModuleState.h"
#include "vcenter/OmbrixSm.h"
#include "vshield/Draskel.h"
#include "webservice/WebServiceThread.h"
#include "webservice/WebServiceTypes.h"

namespace ombrix::agent {

using namespace Ombrix;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often the main thread looks at the workers' queues while it waits.
constexpr milliseconds kPollInterval{100};
// A blocking update loop that ended (a "Try Again" fault) is posted again after this long.
constexpr std::chrono::seconds kUpdateLoopRetry{5};

// The vShield requests of one poll: the heartbeat first, then the five kinds.
struct VsEndpoint {
  VsDataType kind;
  const char* endpoint;
};
constexpr VsEndpoint kVsEndpoints[] = {
    {vsHeartbeat, "api/2.0/global/heartbeat"},       {vsCluster, "api/2.0/vdn/map/cluster"},
    {vsMulticastAddrRange, "api/2.0/vdn/config/multicasts"}, {vsNetworkScope, "api/2.0/vdn/scopes"},
    {vsVniRange, "api/2.0/vdn/config/segments"},     {vsVxlanSegment, "api/2.0/vdn/virtualwires"},
};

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
  void wait(milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, timeout, [this] { return pending_; });
    pending_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool pending_ = false;
};

// A failed call as the SOAP status recorded it.
struct SoapError {
  std::string call;  // display text of the call
  std::string text;
};

// Notes the error texts a SOAP status entity receives. Runs on the worker with the lock held.
class SoapWatch : public SoapStatus::Notifiee {
 public:
  explicit SoapWatch(Wakeup* wake) : wake_(wake) {}
  void onLastErrorText() override {
    if (auto s = notifier()) {
      std::lock_guard<std::mutex> lock(mutex_);
      errors_.push_back({s->lastErrorMsg().str(), s->lastErrorText().str()});
    }
    wake_->poke();
  }
  void onErrorCount() override { wake_->poke(); }
  std::vector<SoapError> errors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }

 private:
  Wakeup* wake_;
  mutable std::mutex mutex_;
  std::vector<SoapError> errors_;
};

// Wakes the main thread on every change of the entity, as far as the reactor class reports it.
template <class Base>
class PokeWatch : public Base {
 public:
  explicit PokeWatch(Wakeup* wake) : wake_(wake) {}

 protected:
  Wakeup* wake_;
};

class SessionWatch : public PokeWatch<SessionStatus::Notifiee> {
 public:
  using PokeWatch::PokeWatch;
  void onSessionState() override { wake_->poke(); }
};

class SyncWatch : public PokeWatch<VI::Notifiee> {
 public:
  using PokeWatch::PokeWatch;
  void onInitialWaitForUpdate() override { wake_->poke(); }
  void onInitialSync() override { wake_->poke(); }
};

template <class R, class T>
Mox::Ptr<R> watch(const Mox::Ptr<T>& entity, Wakeup* wake) {
  auto r = Mox::makePtr<R>(wake);
  r->isRegisteredNotifieeIs(true);
  r->notifierIs(entity);
  return r;
}

// True once `request` has left the worker's queue: the consumer took it, so every request posted
// before it has returned from its handler.
bool taken(const WebServiceThread& worker, const WebServiceRequest* request) {
  Mox::ActivityLockAnchor lock;
  for (auto it = worker.requestIteratorConst(); it; ++it) {
    if (it->value().ptr() == request) return false;
  }
  return true;
}

// One vCenter state machine with its worker thread and the status entities it reports into.
struct VcInstance {
  SoapStatus::Ptr soapStatus;
  SessionStatus::Ptr sessionStatus;
  Mox::Ptr<SoapWatch> soapWatch;
  Mox::Ptr<SessionWatch> sessionWatch;
  OmbrixSm::Ptr sm;
  SoapThread::Ptr worker;

  SessionState state() const {
    Mox::ActivityLockAnchor lock;
    return sessionStatus->sessionState();
  }
  void post(const Mox::Ptr<const WebServiceRequest>& r) const { worker->addWebServiceRequest(r); }
  // A request that does nothing, posted behind others to learn when they are done.
  Mox::Ptr<const WebServiceRequest> postMarker(const char* name) const {
    Mox::Ptr<const WebServiceRequest> marker(counterUpdateRequestFactory(name));
    post(marker);
    return marker;
  }
};

class Agent {
 public:
  // Change lines are made on the workers under the activity lock and printed by this thread.
  Agent(const AgentOptions& o, Console& console)
      : o_(o), console_(console), changes_([this](const std::string& l) {
          {
            std::lock_guard<std::mutex> lock(changesMutex_);
            changeLines_.push_back(l);
          }
          wake_.poke();
        }) {}

  int run();

  void interrupt() {
    interrupted_.store(true);
    wake_.poke();
  }

 private:
  ServerContext vcenterContext() const {
    return {"vCenter", o_.vcenter.url, o_.vcenter.user, o_.caFile};
  }
  ServerContext vshieldContext() const {
    return {"vShield Manager", o_.vshield.url, o_.vshield.user, o_.caFile};
  }
  VcInstance makeVcInstance(const char* instance, bool exitOnConnectionError);

  void startVcenter();
  int waitForVcenterSync();
  void collectHints();
  void startVshield();
  int pollVshield(bool first);
  std::string render() const;
  void printAll();
  void flushChanges();
  int watchLoop();

  // Waits until done() says so (true) or the process is interrupted (false).
  template <class F>
  bool waitUntil(F done) {
    for (;;) {
      if (interrupted_.load()) return false;
      if (done()) return true;
      wake_.wait(kPollInterval);
    }
  }

  const AgentOptions& o_;
  Console& console_;
  Wakeup wake_;
  std::atomic<bool> interrupted_{false};
  std::mutex changesMutex_;
  std::vector<std::string> changeLines_;
  ChangeWatch changes_;

  ViConfig::Ptr viConfig_;
  VI::Ptr vi_;
  Mox::Ptr<SyncWatch> syncWatch_;
  VcInstance update_;  // "UpdateThread": mirrors the inventory, runs the update loop
  VcInstance hints_;   // a second session for the network hints, which the update loop would block
  Mox::Ptr<const WebServiceRequest> updateLoopMarker_;
  Clock::time_point started_;

  VsConfig::Ptr vsConfig_;
  VS::Ptr vs_;
  RestStatus::Ptr restStatus_;
  SessionStatus::Ptr vsSessionStatus_;
  Mox::Ptr<SessionWatch> vsSessionWatch_;
  DraskelSm::Ptr draskel_;
  RestThread::Ptr restWorker_;
  Mox::U32 vsPolls_ = 0;
};

VcInstance Agent::makeVcInstance(const char* instance, bool exitOnConnectionError) {
  VcInstance v;
  v.soapStatus = soapStatusFactory(std::string(instance) + "SoapStatus");
  v.sessionStatus = sessionStatusFactory(std::string(instance) + "SessionStatus");
  v.soapWatch = watch<SoapWatch>(v.soapStatus, &wake_);
  v.sessionWatch = watch<SessionWatch>(v.sessionStatus, &wake_);
  v.sm = ombrixSmFactory(v.soapStatus, v.sessionStatus, instance, viConfig_, vi_, exitOnConnectionError);
  v.worker = soapThreadFactory(v.sm);
  return v;
}

void Agent::startVcenter() {
  viConfig_ = viConfigFactory("viConfig");
  viConfig_->urlIs(o_.vcenter.url);
  viConfig_->usernameIs(o_.vcenter.user);
  viConfig_->passwordIs(o_.vcenter.password);
  viConfig_->caFileIs(o_.caFile);
  viConfig_->insecureSkipVerifyIs(o_.insecure);

  vi_ = vIFactory("vi");
  {
    Mox::ActivityLockAnchor lock;
    syncWatch_ = watch<SyncWatch>(vi_, &wake_);
    if (o_.watch) changes_.watch(vi_);
  }
  // With --watch a failed session of the update loop ends the process with -1, for a supervisor
  // to restart it (the library's restart path); with --once the agent reports the failure itself.
  update_ = makeVcInstance("UpdateThread", o_.watch);
  if (o_.hints) hints_ = makeVcInstance("HintThread", false);

  console_.progress("connecting to vCenter at " + o_.vcenter.url + " as " + o_.vcenter.user);
  started_ = Clock::now();
  update_.post(connectRequestFactory("connect"));
  auto loop = checkForUpdatesRequestFactory("updateLoop");
  loop->blockIs(true);
  update_.post(loop);
  updateLoopMarker_ = update_.postMarker("afterUpdateLoop");
  if (o_.hints) hints_.post(connectRequestFactory("connect"));
}

int Agent::waitForVcenterSync() {
  bool announced = false;
  int status = 0;
  const bool done = waitUntil([&] {
    const SessionState state = update_.state();
    const std::vector<SoapError> errors = update_.soapWatch->errors();
    if (state == sessionConnectionFailed) {
      const SoapError e = errors.empty() ? SoapError{"", "the connection failed"} : errors.front();
      console_.error(describeSoapFailure(vcenterContext(), e.call, e.text));
      status = 1;
      return true;
    }
    if (state == sessionConnected && !announced) {
      announced = true;
      console_.progress("logged in to " + hostOf(o_.vcenter.url) + " as " + o_.vcenter.user +
                        ", waiting for the inventory");
    }
    {
      Mox::ActivityLockAnchor lock;
      if (vi_->initialWaitForUpdate()) return true;
    }
    if (state == sessionConnected && !errors.empty()) {
      console_.error(describeSoapFailure(vcenterContext(), errors.front().call, errors.front().text));
      status = 1;
      return true;
    }
    if (taken(*update_.worker, updateLoopMarker_.ptr())) {
      // The update loop returned without an update set and without an error.
      const std::string at = "vCenter at " + hostOf(o_.vcenter.url) + ": ";
      console_.error(state == sessionConnected
                         ? at + "logged in, but the library's update loop returned before the first update set, "
                                "without an error"
                         : at + "the session was not set up, without an error");
      status = 1;
      return true;
    }
    return false;
  });
  if (!done) return 130;
  if (status != 0) return status;
  const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
  InventoryCounts counts;
  {
    Mox::ActivityLockAnchor lock;
    counts = countInventory(*vi_);
  }
  char took[32];
  std::snprintf(took, sizeof took, "%.2f s", seconds);
  console_.progress(std::string("synchronised in ") + took + ": " + countsText(counts));
  return 0;
}

void Agent::collectHints() {
  const SoapStatus::Ptr& status = hints_.soapStatus;
  Mox::U32 errorsBefore;
  {
    Mox::ActivityLockAnchor lock;
    errorsBefore = status->errorCount();
  }
  auto request = updateHostNwInfoRequestFactory("hints");
  request->queryAllHostsIs(true);
  hints_.post(request);
  auto marker = hints_.postMarker("afterHints");
  console_.progress("asking every host for its network hints");
  if (!waitUntil([&] { return taken(*hints_.worker, marker.ptr()); })) return;
  if (hints_.state() != sessionConnected) {
    const auto errors = hints_.soapWatch->errors();
    const SoapError e = errors.empty() ? SoapError{"", "the connection failed"} : errors.front();
    console_.warning("network hints: " + describeSoapFailure(vcenterContext(), e.call, e.text));
    return;
  }
  Mox::U32 failed;
  {
    Mox::ActivityLockAnchor lock;
    failed = status->errorCount() - errorsBefore;
  }
  if (failed > 0) {
    console_.warning("network hints: " + std::to_string(failed) + " host" + (failed == 1 ? "" : "s") +
                     " did not answer QueryNetworkHint");
  }
}

void Agent::startVshield() {
  vsConfig_ = vsConfigFactory("vsConfig");
  vsConfig_->urlIs(o_.vshield.url);
  vsConfig_->usernameIs(o_.vshield.user);
  vsConfig_->passwordIs(o_.vshield.password);
  vsConfig_->caFileIs(o_.caFile);
  vsConfig_->insecureSkipVerifyIs(o_.insecure);
  vs_ = vSFactory("vs");
  restStatus_ = restStatusFactory("restStatus");
  vsSessionStatus_ = sessionStatusFactory("vsSessionStatus");
  {
    Mox::ActivityLockAnchor lock;
    vsSessionWatch_ = watch<SessionWatch>(vsSessionStatus_, &wake_);
    if (o_.watch) changes_.watch(vs_);
  }
  draskel_ = draskelSmFactory(restStatus_, vsSessionStatus_, vsConfig_, vs_, false);
  restWorker_ = restThreadFactory(draskel_);
  console_.progress("polling vShield Manager at " + o_.vshield.url + " as " + o_.vshield.user);
}

// Posts one poll (the heartbeat, then the five kinds) and waits for it. The first poll of --once
// fails the run when the heartbeat fails; later failures are reported and the agent goes on.
int Agent::pollVshield(bool first) {
  Mox::U32 okBefore, failedBefore;
  {
    Mox::ActivityLockAnchor lock;
    okBefore = restStatus_->successCount();
    failedBefore = restStatus_->errorCount();
  }
  const std::string round = std::to_string(++vsPolls_);
  for (const VsEndpoint& e : kVsEndpoints) {
    auto request = restRequestFactory(std::string(e.endpoint) + "#" + round, e.kind, httpGET);
    request->endPointIs(e.endpoint);
    restWorker_->addWebServiceRequest(request);
  }
  Mox::Ptr<const WebServiceRequest> marker(batchedRestRequestFactory("afterPoll#" + round, vsBatchedRequest, httpGET));
  restWorker_->addWebServiceRequest(marker);
  if (!waitUntil([&] { return taken(*restWorker_, marker.ptr()); })) return 130;

  Mox::U32 ok, failed;
  std::string lastEndpoint, lastCause;
  long lastStatus = 0;
  SessionState state;
  {
    Mox::ActivityLockAnchor lock;
    ok = restStatus_->successCount() - okBefore;
    failed = restStatus_->errorCount() - failedBefore;
    lastEndpoint = restStatus_->lastErrorMsg().str();
    lastStatus = std::strtol(restStatus_->lastErrorText().c_str(), nullptr, 10);
    lastCause = restStatus_->lastErrorCause().str();
    state = vsSessionStatus_->sessionState();
  }
  if (failed == 0) {
    if (first) console_.progress("vShield Manager: " + std::to_string(ok) + " requests answered");
    return 0;
  }
  const std::string line = describeRestFailure(vshieldContext(), lastEndpoint, lastStatus, lastCause);
  if (first && state != sessionConnected) {
    console_.error(line);
    return 1;
  }
  console_.warning(std::to_string(failed) + " of " + std::to_string(ok + failed) +
                   " vShield Manager requests failed; the last: " + line);
  return 0;
}

// The caller holds the activity lock.
std::string Agent::render() const {
  if (o_.json) {
    JsonWriter w;
    w.beginObject();
    if (vi_) {
      w.key("vi");
      writeJson(w, *vi_);
    }
    if (vs_) {
      w.key("vs");
      writeJson(w, *vs_);
    }
    w.endObject();
    return w.take();
  }
  std::string text;
  if (vi_) text += inventoryTree(*vi_);
  if (vi_ && o_.hints) text += neighbourMap(*vi_);
  if (vs_) text += vshieldTree(*vs_);
  return text;
}

// Prints the mirror; with --watch, change lines follow from the very next change on. The output
// is written outside the activity lock, so a slow reader of it does not hold the library up.
void Agent::printAll() {
  std::string text;
  {
    Mox::ActivityLockAnchor lock;
    if (!console_.quiet()) text = render();
    if (o_.watch) changes_.printingIs(true);
  }
  console_.out(text);
}

void Agent::flushChanges() {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(changesMutex_);
    lines.swap(changeLines_);
  }
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  if (!text.empty()) console_.out(text);
}

int Agent::watchLoop() {
  console_.progress("watching for changes; Ctrl-C ends");
  auto nextPoll = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(o_.vshieldIntervalSeconds));
  bool repostPending = false;
  Clock::time_point repostAt{};
  std::size_t errorsSeen = vi_ ? update_.soapWatch->errors().size() : 0;
  for (;;) {
    wake_.wait(kPollInterval);
    flushChanges();
    if (interrupted_.load()) return 0;
    if (vi_) {
      const auto errors = update_.soapWatch->errors();
      for (; errorsSeen < errors.size(); ++errorsSeen) {
        console_.warning(describeSoapFailure(vcenterContext(), errors[errorsSeen].call, errors[errorsSeen].text));
      }
      // A loop that ended without ending the process ("Try Again") is started again.
      if (!repostPending && taken(*update_.worker, updateLoopMarker_.ptr())) {
        console_.progress("the vCenter update loop ended; following again in " +
                          std::to_string(kUpdateLoopRetry.count()) + " s");
        repostPending = true;
        repostAt = Clock::now() + kUpdateLoopRetry;
      }
      if (repostPending && Clock::now() >= repostAt) {
        repostPending = false;
        auto loop = checkForUpdatesRequestFactory("updateLoop");
        loop->blockIs(true);
        update_.post(loop);
        updateLoopMarker_ = update_.postMarker("afterUpdateLoop");
      }
    }
    if (vs_ && Clock::now() >= nextPoll) {
      if (pollVshield(false) == 130) return 0;
      nextPoll = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(o_.vshieldIntervalSeconds));
    }
  }
}

int Agent::run() {
  if (o_.vcenter.configured()) startVcenter();
  if (o_.vshield.configured()) startVshield();
  if (vi_) {
    if (int status = waitForVcenterSync(); status != 0) return status;
    if (o_.hints) collectHints();
  }
  if (vs_) {
    if (int status = pollVshield(true); status != 0) return status;
  }
  if (interrupted_.load()) return 130;
  printAll();
  if (o_.watch) return watchLoop();
  return 0;
}

// Library log messages go to standard error with the agent's prefix, except those whose news the
// agent reports itself in its own words.
void installLogSink(Console& console) {
  Mox::logSinkIs([&console](const Mox::LogRecord& r) {
    static const std::set<std::string> ownWords = {
        "OMBRIX_VCENTER_CONNECTED", "OMBRIX_CONNECT_FAILED", "DRASKEL_CONNECTION_SUCCESSFUL",
        "DRASKEL_LOGIN_ERROR", "DRASKEL_CONNECTION_FAILED"};
    const std::string id = r.handle.name().str();
    if (ownWords.count(id)) return;
    if (console.quiet() && r.handle.severity() > 3) return;
    console.error(id + ": " + r.text.str());
  });
}

}  // namespace

int runAgent(const AgentOptions& o) {
  // Never destroyed: the workers hold on to what the agent built and the update loop never
  // returns, so destroying a worker would wait for it for ever. The process ends with _exit.
  Console& console = *new Console(o.quiet);
  for (const std::string& t : o.traces) {
    if (!Mox::traceConfigIs(t)) {
      console.error("--trace: cannot understand '" + t + "' (FACILITY, FACILITY=LEVELS such as Ombrix=0-6,9, or "
                    "FACILITY=off)");
      return 2;
    }
  }
  installLogSink(console);
  if (o.insecure) {
    console.warning("--insecure: the servers' certificates are not verified; whoever sits on the path can "
                    "read the password and the traffic");
  }
  // The library puts this action back after it closes a callback socket: take it before any worker
  // thread starts.
  sigaction(SIGPIPE, nullptr, &Ombrix::currentAction);

  // Ctrl-C and SIGTERM go to one thread of ours; every thread made from here on inherits the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  Agent* agent = new Agent(o, console);
  std::thread([stopSignals, agent] {
    int sig = 0;
    while (sigwait(&stopSignals, &sig) != 0) {
    }
    agent->interrupt();
  }).detach();

  int status;
  try {
    status = agent->run();
  } catch (const std::exception& e) {
    console.error(std::string("internal error: ") + e.what());
    status = 1;
  }
  if (status == 130) console.error("interrupted");
  return status;
}

}  // namespace ombrix::agent
