#pragma once
// The agent's side of vShield Manager: the state machine (draskelSmFactory) with its REST worker
// (restThreadFactory), and the polls. A poll starts with the heartbeat alone: the five kinds are
// asked only of a manager that answers it, so that one that is down costs one time-out, not six.
// With --watch the main thread never waits for a poll: it looks at the one under way in turns with
// vCenter, so a slow manager does not hold vCenter's change lines back.

#include <functional>
#include <string>

#include "agent/Console.h"
#include "agent/Diagnosis.h"
#include "agent/Options.h"
#include "agent/Waiting.h"
#include "agent/Watch.h"
#include "platform/StateDb.h"
#include "vshield/Draskel.h"
#include "webservice/WebServiceThread.h"
#include "webservice/WebServiceTypes.h"

namespace ombrix::agent {

// One request of a poll.
struct VsEndpoint {
  Ombrix::VsDataType kind;
  const char* endpoint;
};

class VshieldPoller {
 public:
  // changes receives the model with --watch.
  VshieldPoller(const AgentOptions& o, Console& console, Waiter& waiter, ChangeWatch& changes);

  void start();
  bool started() const { return static_cast<bool>(vs_); }
  const Ombrix::VS::Ptr& vs() const { return vs_; }

  // Posts the heartbeat of a new poll.
  void startPoll();
  // The poll of --once: only a heartbeat that fails fails the run (serverFailed).
  RunResult pollOnce();
  // One look for --watch: starts a poll when one is due and takes the result of the one under way.
  // The first poll that ends well calls firstPoll (to print the model); a first heartbeat that fails
  // ends the agent as with --once, a later one is a warning and the agent goes on.
  RunResult follow(const std::function<void()>& firstPoll);

 private:
  // Where a poll is.
  enum class Phase { idle, heartbeat, kinds };
  // What a look at a poll found.
  enum class Step { busy, heartbeatFailed, done };

  ServerContext context() const { return {"vShield Manager", o_.vshield.url, o_.vshield.user, o_.caFile}; }
  void post(const VsEndpoint* begin, const VsEndpoint* end, const std::string& round);
  Step look();
  void report();

  const AgentOptions& o_;
  Console& console_;
  Waiter& waiter_;
  ChangeWatch& changes_;

  Ombrix::VsConfig::Ptr vsConfig_;
  Ombrix::VS::Ptr vs_;
  Ombrix::RestStatus::Ptr restStatus_;
  Ombrix::SessionStatus::Ptr vsSessionStatus_;
  Mox::Ptr<SessionWatch> vsSessionWatch_;
  Ombrix::DraskelSm::Ptr draskel_;
  Ombrix::RestThread::Ptr restWorker_;
  Mox::U32 polls_ = 0;
  Phase phase_ = Phase::idle;
  Mox::Ptr<const Ombrix::WebServiceRequest> marker_;
  Mox::U32 okBefore_ = 0, failedBefore_ = 0;
  std::string failure_;  // the last failure of the poll that just ended, if any
  Mox::U32 ok_ = 0, failed_ = 0;
  bool printed_ = false;
  Clock::time_point nextPoll_{};
};

}  // namespace ombrix::agent
