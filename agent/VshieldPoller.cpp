/*
 * Drives polls of vShield Manager through the phases idle, heartbeat and kinds. Each phase posts
 * its requests with a marker behind them; look() sees that the marker has left the worker's queue,
 * reads the outcome from the shared status entity and moves on. pollOnce() repeats that look until
 * the poll ends, while follow() takes one look per call. start() must run first, as it makes the
 * worker and status they use.
 */
#include "agent/VshieldPoller.h"

#include <cstdlib>
#include <iterator>

#include "mox/ActivityLock.h"

namespace ombrix::agent {

using namespace Ombrix;

namespace {
// The vShield requests of one poll: the heartbeat alone, then, when it was answered, the five kinds.
constexpr VsEndpoint kVsHeartbeat[] = {{vsHeartbeat, "api/2.0/global/heartbeat"}};
constexpr VsEndpoint kVsKinds[] = {
    {vsCluster, "api/2.0/vdn/map/cluster"},   {vsMulticastAddrRange, "api/2.0/vdn/config/multicasts"},
    {vsNetworkScope, "api/2.0/vdn/scopes"},   {vsVniRange, "api/2.0/vdn/config/segments"},
    {vsVxlanSegment, "api/2.0/vdn/virtualwires"},
};
}  // namespace

VshieldPoller::VshieldPoller(const AgentOptions& o, Console& console, Waiter& waiter, ChangeWatch& changes)
    : o_(o), console_(console), waiter_(waiter), changes_(changes) {}

void VshieldPoller::start() {
  vsConfig_ = vsConfigFactory("vsConfig");
  configure(*vsConfig_, o_.vshield, o_);
  vs_ = vSFactory("vs");
  restStatus_ = restStatusFactory("restStatus");
  vsSessionStatus_ = sessionStatusFactory("vsSessionStatus");
  {
    // Attached before the worker exists, so none of its session changes can come too early to be
    // seen.
    Mox::ActivityLockAnchor lock;
    vsSessionWatch_ = watch<SessionWatch>(vsSessionStatus_, &waiter_.wakeup());
    if (o_.watch) changes_.watch(vs_);
  }
  draskel_ = draskelSmFactory(restStatus_, vsSessionStatus_, vsConfig_, vs_, false);
  if (o_.vshieldMaxReplyBytes != 0) {
    Mox::ActivityLockAnchor lock;
    draskel_->maxReplySizeIs(static_cast<Mox::U32>(o_.vshieldMaxReplyBytes));
  }
  restWorker_ = restThreadFactory(draskel_);
  console_.progress("polling vShield Manager at " + o_.vshield.url + " as " + o_.vshield.user);
}

void VshieldPoller::post(const VsEndpoint* begin, const VsEndpoint* end, const std::string& round) {
  for (const VsEndpoint* e = begin; e != end; ++e) {
    // The round only goes into the request's name: in poll 3 the scopes request is
    // "api/2.0/vdn/scopes#3", while the endpoint stays without it.
    auto request = restRequestFactory(std::string(e->endpoint) + "#" + round, e->kind, httpGET);
    request->endPointIs(e->endpoint);
    restWorker_->addWebServiceRequest(request);
  }
  // An empty batch does nothing: taken from the queue, it says the requests before it are done.
  marker_ = Mox::Ptr<const WebServiceRequest>(
      batchedRestRequestFactory("afterPoll#" + round, vsBatchedRequest, httpGET));
  // marker_ also keeps the request alive, so the address that taken() compares cannot pass to a
  // later request.
  restWorker_->addWebServiceRequest(marker_);
}

void VshieldPoller::startPoll() {
  {
    // Taken before the post; otherwise a quick answer would already be in the base and go
    // uncounted.
    Mox::ActivityLockAnchor lock;
    okBefore_ = restStatus_->successCount();
    failedBefore_ = restStatus_->errorCount();
  }
  post(std::begin(kVsHeartbeat), std::end(kVsHeartbeat), std::to_string(++polls_));
  phase_ = Phase::heartbeat;
}

// Looks at the poll under way without waiting for it.
VshieldPoller::Step VshieldPoller::look() {
  // Before the first poll marker_ is null, which taken() would report as done, so the idle test
  // comes first.
  if (phase_ == Phase::idle || !taken(*restWorker_, marker_.ptr())) return Step::busy;
  std::string lastEndpoint, lastCause;
  long lastStatus = 0;
  {
    Mox::ActivityLockAnchor lock;
    // The base stays that of the heartbeat through both phases: with two kinds failing, ok_ is 4
    // and failed_ 2, hence "2 of 6".
    ok_ = restStatus_->successCount() - okBefore_;
    failed_ = restStatus_->errorCount() - failedBefore_;
    lastEndpoint = restStatus_->lastErrorMsg().str();
    // A text that does not start with a number gives status 0.
    lastStatus = std::strtol(restStatus_->lastErrorText().c_str(), nullptr, 10);
    lastCause = restStatus_->lastErrorCause().str();
  }
  failure_ = failed_ == 0 ? "" : describeRestFailure(context(), lastEndpoint, lastStatus, lastCause);
  if (phase_ == Phase::heartbeat) {
    if (failed_ > 0) {
      phase_ = Phase::idle;
      return Step::heartbeatFailed;
    }
    post(std::begin(kVsKinds), std::end(kVsKinds), std::to_string(polls_));
    phase_ = Phase::kinds;
    return Step::busy;
  }
  phase_ = Phase::idle;
  return Step::done;
}

// A poll whose heartbeat was answered: a kind that failed is a warning, the model holds what the
// others brought.
void VshieldPoller::report() {
  if (failed_ == 0) {
    if (!printed_) console_.progress("vShield Manager: " + std::to_string(ok_) + " requests answered");
    return;
  }
  console_.warning(std::to_string(failed_) + " of " + std::to_string(ok_ + failed_) +
                   " vShield Manager requests failed; the last: " + failure_);
}

RunResult VshieldPoller::pollOnce() {
  startPoll();
  Step step = Step::busy;
  // The look that posts the kinds still returns busy, so this one wait spans both phases.
  if (!waiter_.waitUntil([&] { return (step = look()) != Step::busy; })) return RunResult::interrupted;
  if (step == Step::heartbeatFailed) {
    console_.error(failure_);
    return RunResult::serverFailed;
  }
  report();
  return RunResult::ok;
}

RunResult VshieldPoller::follow(const std::function<void()>& firstPoll) {
  if (phase_ == Phase::idle) {
    if (Clock::now() >= nextPoll_) startPoll();
    return RunResult::ok;
  }
  const Step step = look();
  if (step == Step::busy) return RunResult::ok;
  // Counted from the end of the poll: with an interval of 30 s, a poll of 12 s puts the starts at
  // least 42 s apart.
  nextPoll_ = Clock::now() + seconds(o_.vshieldIntervalSeconds);
  if (step == Step::heartbeatFailed) {
    if (!printed_) {
      console_.error(failure_);
      return RunResult::serverFailed;
    }
    console_.warning("the vShield Manager heartbeat failed, so the rest of this poll is skipped: " + failure_);
    return RunResult::ok;
  }
  report();
  // Set only after report(), which prints its success line while printed_ is still false.
  if (!printed_) {
    firstPoll();
    printed_ = true;
  }
  return RunResult::ok;
}

}  // namespace ombrix::agent
