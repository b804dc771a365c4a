// The agent's side of vCenter: objects built as a host agent builds them (the configuration and
// status entities, the inventory root with vIFactory, an OmbrixSm with ombrixSmFactory wrapped in a
// worker with soapThreadFactory), requests built with their factories and posted with
// addWebServiceRequest.
#include "agent/VcenterSession.h"

#include <chrono>
#include <cstdio>

#include "agent/InventoryTree.h"
#include "mox/ActivityLock.h"

namespace ombrix::agent {

using namespace Ombrix;

namespace {
// A blocking update loop that ended (a "Try Again" fault) is posted again after this long.
constexpr std::chrono::seconds kUpdateLoopRetry{5};
}  // namespace

void SoapWatch::onLastErrorText() {
  if (auto s = notifier()) {
    const SoapError e{s->lastErrorMsg().str(), s->lastErrorText().str()};
    last_->is(e);
    std::lock_guard<std::mutex> lock(mutex_);
    errors_.push_back(e);
  }
  wake_->poke();
}

SessionState VcInstance::state() const {
  Mox::ActivityLockAnchor lock;
  return sessionStatus->sessionState();
}

Mox::Ptr<const WebServiceRequest> VcInstance::postMarker(const char* name) const {
  Mox::Ptr<const WebServiceRequest> marker(counterUpdateRequestFactory(name));
  post(marker);
  return marker;
}

VcenterSession::VcenterSession(const AgentOptions& o, Console& console, Waiter& waiter, ChangeWatch& changes)
    : o_(o), console_(console), waiter_(waiter), changes_(changes) {}

VcInstance VcenterSession::makeVcInstance(const char* instance, bool exitOnConnectionError) {
  VcInstance v;
  v.soapStatus = soapStatusFactory(std::string(instance) + "SoapStatus");
  v.sessionStatus = sessionStatusFactory(std::string(instance) + "SessionStatus");
  v.soapWatch = watch<SoapWatch>(v.soapStatus, &waiter_.wakeup(), &lastSoapError_);
  v.sessionWatch = watch<SessionWatch>(v.sessionStatus, &waiter_.wakeup());
  v.sm = ombrixSmFactory(v.soapStatus, v.sessionStatus, instance, viConfig_, vi_, exitOnConnectionError);
  v.worker = soapThreadFactory(v.sm);
  return v;
}

void VcenterSession::start() {
  viConfig_ = viConfigFactory("viConfig");
  configure(*viConfig_, o_.vcenter, o_);

  if (o_.vcenterTimeoutSeconds != 0) internal::sessionTimeoutSecondsIs(o_.vcenterTimeoutSeconds);
  vi_ = vIFactory("vi");
  {
    Mox::ActivityLockAnchor lock;
    syncWatch_ = watch<SyncWatch>(vi_, &waiter_.wakeup());
    if (o_.watch) changes_.watch(vi_);
  }
  // With --watch a failed session ends the process with -1, for a supervisor to restart it (the
  // library's restart path), and the second session carries the heartbeat; with --once the agent
  // reports a failure itself.
  update_ = makeVcInstance("UpdateThread", o_.watch);
  if (o_.hints || o_.watch) side_ = makeVcInstance("HintThread", o_.watch);

  console_.progress("connecting to vCenter at " + o_.vcenter.url + " as " + o_.vcenter.user);
  started_ = Clock::now();
  update_.post(connectRequestFactory("connect"));
  postUpdateLoop();
  if (side_.sm) side_.post(connectRequestFactory("connect"));
}

void VcenterSession::postUpdateLoop() {
  auto loop = checkForUpdatesRequestFactory("updateLoop");
  loop->blockIs(true);
  update_.post(loop);
  updateLoopMarker_ = update_.postMarker("afterUpdateLoop");
}

RunResult VcenterSession::waitForSync() {
  bool announced = false;
  RunResult status = RunResult::ok;
  const bool done = waiter_.waitUntil([&] {
    const SessionState state = update_.state();
    const std::vector<SoapError> errors = update_.soapWatch->errors();
    if (state == sessionConnectionFailed) {
      const SoapError e = errors.empty() ? SoapError{"", "the connection failed"} : errors.front();
      console_.error(describeSoapFailure(context(), e.call, e.text));
      status = RunResult::serverFailed;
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
      console_.error(describeSoapFailure(context(), errors.front().call, errors.front().text));
      status = RunResult::serverFailed;
      return true;
    }
    if (taken(*update_.worker, updateLoopMarker_.ptr())) {
      // The update loop returned without an update set and without an error.
      const std::string at = "vCenter at " + hostOf(o_.vcenter.url) + ": ";
      console_.error(state == sessionConnected
                         ? at + "logged in, but the library's update loop returned before the first update set, "
                                "without an error"
                         : at + "the session was not set up, without an error");
      status = RunResult::serverFailed;
      return true;
    }
    return false;
  });
  if (!done) return RunResult::interrupted;
  if (status != RunResult::ok) return status;
  const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
  InventoryCounts counts;
  {
    Mox::ActivityLockAnchor lock;
    counts = countInventory(*vi_);
  }
  char took[32];
  std::snprintf(took, sizeof took, "%.2f s", seconds);
  console_.progress(std::string("synchronised in ") + took + ": " + countsText(counts));
  return RunResult::ok;
}

void VcenterSession::collectHints() {
  const SoapStatus::Ptr& status = side_.soapStatus;
  Mox::U32 errorsBefore;
  {
    Mox::ActivityLockAnchor lock;
    errorsBefore = status->errorCount();
  }
  auto request = updateHostNwInfoRequestFactory("hints");
  request->queryAllHostsIs(true);
  side_.post(request);
  auto marker = side_.postMarker("afterHints");
  console_.progress("asking every host for its network hints");
  if (!waiter_.waitUntil([&] { return taken(*side_.worker, marker.ptr()); })) return;
  if (side_.state() != sessionConnected) {
    const auto errors = side_.soapWatch->errors();
    const SoapError e = errors.empty() ? SoapError{"", "the connection failed"} : errors.front();
    console_.warning("network hints: " + describeSoapFailure(context(), e.call, e.text));
    return;
  }
  Mox::U32 failed;
  {
    Mox::ActivityLockAnchor lock;
    failed = status->errorCount() - errorsBefore;
  }
  if (failed > 0) {
    // The last failure says why: a refused reply, a time-out, a fault.
    const auto errors = side_.soapWatch->errors();
    const std::string why =
        errors.empty() ? "" : "; the last: " + describeSoapFailure(context(), errors.back().call, errors.back().text);
    console_.warning("network hints: " + std::to_string(failed) + " host" + (failed == 1 ? "" : "s") +
                     " did not answer QueryNetworkHint" + why);
  }
}

// The update loop ends by itself only on a "Try Again" fault (any other failure ends the process
// for a restart); it is started again after a pause.
void VcenterSession::followUpdateLoop() {
  if (!repostPending_ && taken(*update_.worker, updateLoopMarker_.ptr())) {
    const auto errors = update_.soapWatch->errors();
    std::string why;
    if (errors.size() > updateErrorsSeen_) {
      why = " (" + describeSoapFailure(context(), errors.back().call, errors.back().text) + ")";
    }
    updateErrorsSeen_ = errors.size();
    console_.progress("the vCenter update loop ended" + why + "; following again in " +
                      std::to_string(kUpdateLoopRetry.count()) + " s");
    repostPending_ = true;
    repostAt_ = Clock::now() + kUpdateLoopRetry;
  }
  if (repostPending_ && Clock::now() >= repostAt_) {
    repostPending_ = false;
    postUpdateLoop();
  }
}

// The heartbeat asks vCenter's clock on the second session at a fixed interval. It notices a
// vCenter that no longer answers at all (its process stopped, its TCP connections still up), which
// the update loop, waiting for changes without a time-out, never does. A failed heartbeat takes the
// restart path: the library ends the process itself when it can; otherwise the agent does.
RunResult VcenterSession::heartbeat() {
  const Clock::time_point now = Clock::now();
  if (!heartbeatMarker_) {
    if (now < nextHeartbeat_) return RunResult::ok;
    {
      Mox::ActivityLockAnchor lock;
      heartbeatErrorsBefore_ = side_.soapStatus->errorCount();
    }
    side_.post(connectionStatusRequestFactory("heartbeat"));
    heartbeatMarker_ = side_.postMarker("afterHeartbeat");
    heartbeatSent_ = now;
    return RunResult::ok;
  }
  if (taken(*side_.worker, heartbeatMarker_.ptr())) {
    Mox::U32 errors;
    {
      Mox::ActivityLockAnchor lock;
      errors = side_.soapStatus->errorCount();
    }
    heartbeatMarker_ = nullptr;
    nextHeartbeat_ = heartbeatSent_ + seconds(o_.heartbeatIntervalSeconds);
    if (errors == heartbeatErrorsBefore_) return RunResult::ok;
    const auto failed = side_.soapWatch->errors();
    const SoapError e = failed.empty() ? SoapError{"", "the heartbeat failed"} : failed.back();
    return endForRestart(describeSoapFailure(context(), e.call, e.text) + " (heartbeat)");
  }
  if (now - heartbeatSent_ >= seconds(o_.heartbeatTimeoutSeconds)) {
    return endForRestart("vCenter at " + hostOf(o_.vcenter.url) + ": no answer to the heartbeat within " +
                         secondsText(o_.heartbeatTimeoutSeconds) + " (is vCenter running?)");
  }
  return RunResult::ok;
}

RunResult VcenterSession::endForRestart(const std::string& why) {
  console_.end(why + "; ending with status 255 to be restarted");
  return RunResult::restartNeeded;
}

void VcenterSession::beginWatching() {
  nextHeartbeat_ = Clock::now() + seconds(o_.heartbeatIntervalSeconds);
  updateErrorsSeen_ = update_.soapWatch->errors().size();
}

RunResult VcenterSession::follow() {
  followUpdateLoop();
  return heartbeat();
}

}  // namespace ombrix::agent
