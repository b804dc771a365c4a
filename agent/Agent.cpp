// The host agent: the vCenter session, the vShield poller and the output, and the run that drives
// them.
//
// Threads: this one posts the requests and waits; the library's consumer threads run them and
// call the reactors with the activity lock held. The reactors only note what they saw and wake
// this thread, which reads the entities itself under the activity lock. With --watch this thread
// never waits for one server: it looks at both in turns, so a slow vShield Manager does not hold
// vCenter's change lines back.

#include "agent/Agent.h"

#include <pthread.h>
#include <signal.h>

#include <set>
#include <string>
#include <thread>

#include "agent/Console.h"
#include "agent/Diagnosis.h"
#include "agent/Output.h"
#include "agent/VcenterSession.h"
#include "agent/VshieldPoller.h"
#include "agent/Waiting.h"
#include "mox/Log.h"
#include "mox/Trace.h"
#include "vcenter/Ombrix.h"

namespace ombrix::agent {

using namespace Ombrix;

namespace {

class Agent {
 public:
  Agent(const AgentOptions& o, Console& console)
      : o_(o),
        console_(console),
        output_(o, console, waiter_.wakeup()),
        vcenter_(o, console, waiter_, output_.viChanges()),
        vshield_(o, console, waiter_, output_.vsChanges()) {}

  RunResult run();
  void installLogSink();
  void interrupt() { waiter_.interrupt(); }

 private:
  RunResult watchLoop();

  const AgentOptions& o_;
  Console& console_;
  Waiter waiter_;
  Output output_;
  VcenterSession vcenter_;
  VshieldPoller vshield_;
};

RunResult Agent::watchLoop() {
  console_.progress("watching for changes; Ctrl-C ends");
  if (vcenter_.started()) vcenter_.beginWatching();
  for (;;) {
    waiter_.wakeup().wait(kPollInterval);
    output_.flushChanges();
    if (waiter_.interrupted()) return RunResult::ok;
    if (vcenter_.started()) {
      if (RunResult r = vcenter_.follow(); r != RunResult::ok) return r;
    }
    if (vshield_.started()) {
      RunResult r = vshield_.follow([this] { output_.print(nullptr, vshield_.vs()); });
      if (r != RunResult::ok) return r;
    }
  }
}

RunResult Agent::run() {
  if (o_.vcenter.configured()) vcenter_.start();
  if (o_.vshield.configured()) vshield_.start();
  if (o_.watch && vshield_.started()) vshield_.startPoll();  // under way while vCenter synchronises
  if (vcenter_.started()) {
    if (RunResult r = vcenter_.waitForSync(); r != RunResult::ok) return r;
    if (o_.hints) vcenter_.collectHints();
  }
  if (o_.watch) {
    if (waiter_.interrupted()) return RunResult::interrupted;
    if (vcenter_.started()) output_.print(vcenter_.vi(), nullptr);
    return watchLoop();
  }
  if (vshield_.started()) {
    if (RunResult r = vshield_.pollOnce(); r != RunResult::ok) return r;
  }
  if (waiter_.interrupted()) return RunResult::interrupted;
  output_.print(vcenter_.vi(), vshield_.vs());
  return RunResult::ok;
}

// Library log messages go to standard error with the agent's prefix, except those whose news the
// agent reports itself in its own words. With --watch both sessions are told to end the process
// when they fail for good, so the library's restart notice means the end: it becomes the one last
// line, with the cause.
void Agent::installLogSink() {
  Mox::logSinkIs([this](const Mox::LogRecord& r) {
    static const std::set<std::string> ownWords = {
        "OMBRIX_VCENTER_CONNECTED", "OMBRIX_CONNECT_FAILED", "DRASKEL_CONNECTION_SUCCESSFUL",
        "DRASKEL_LOGIN_ERROR", "DRASKEL_CONNECTION_FAILED"};
    static const std::set<std::string> ownWordsWatching = {"OMBRIX_RPC_FAULT", "OMBRIX_COMMUNICATION_ERROR",
                                                           "OMBRIX_AGENT_RESTART"};
    const std::string id = r.handle.name().str();
    if (ownWords.count(id)) return;
    if (o_.watch && ownWordsWatching.count(id)) {
      if (id == "OMBRIX_AGENT_RESTART") {
        const SoapError e = vcenter_.lastSoapError();
        vcenter_.endForRestart(describeSoapFailure(vcenter_.context(), e.call, e.text));
      }
      return;
    }
    if (console_.quiet() && r.handle.severity() > 3) return;
    console_.error(id + ": " + r.text.str());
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
      return static_cast<int>(RunResult::badOption);
    }
  }
  Agent* agent = new Agent(o, console);
  agent->installLogSink();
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

  std::thread([stopSignals, agent] {
    int sig = 0;
    while (sigwait(&stopSignals, &sig) != 0) {
    }
    agent->interrupt();
  }).detach();

  RunResult result;
  try {
    result = agent->run();
  } catch (const std::exception& e) {
    console.error(std::string("internal error: ") + e.what());
    result = RunResult::serverFailed;
  }
  if (result == RunResult::interrupted) console.error("interrupted");
  return static_cast<int>(result);
}

}  // namespace ombrix::agent
