// The host agent's construction and its conversation with the library.
//
// Objects are built as a host agent builds them: the configuration and status entities, the
// inventory root with vIFactory, an OmbrixSm with ombrixSmFactory wrapped in a worker with
// soapThreadFactory, the vShield side with draskelSmFactory and restThreadFactory; requests are
// built with their factories and posted with addWebServiceRequest.
//
// Threads: this one posts the requests and waits; the library's consumer threads run them and
// call the reactors below with the activity lock held. The reactors only note what they saw and
// wake this thread, which reads the entities itself under the activity lock. With --watch this
// thread never waits for one server: it looks at both in turns, so a slow vShield Manager does not
// hold vCenter's change lines back.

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
#include "vcenter/Ombrix.h"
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

// The vShield requests of one poll: the heartbeat alone, then, when it was answered, the five kinds.
struct VsEndpoint {
  VsDataType kind;
  const char* endpoint;
};
constexpr VsEndpoint kVsHeartbeat[] = {{vsHeartbeat, "api/2.0/global/heartbeat"}};
constexpr VsEndpoint kVsKinds[] = {
    {vsCluster, "api/2.0/vdn/map/cluster"},   {vsMulticastAddrRange, "api/2.0/vdn/config/multicasts"},
    {vsNetworkScope, "api/2.0/vdn/scopes"},   {vsVniRange, "api/2.0/vdn/config/segments"},
    {vsVxlanSegment, "api/2.0/vdn/virtualwires"},
};

Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// "3 s", "2.5 s".
std::string secondsText(double s) {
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

// The last failed call of any vCenter state machine: what a process end for a restart names as
// its cause.
class LastSoapError {
 public:
  void is(const SoapError& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = e;
  }
  SoapError get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

 private:
  mutable std::mutex mutex_;
  SoapError error_{"", "the connection failed"};
};

// Notes the error texts a SOAP status entity receives. Runs on the worker with the lock held.
class SoapWatch : public SoapStatus::Notifiee {
 public:
  SoapWatch(Wakeup* wake, LastSoapError* last) : wake_(wake), last_(last) {}
  void onLastErrorText() override {
    if (auto s = notifier()) {
      const SoapError e{s->lastErrorMsg().str(), s->lastErrorText().str()};
      last_->is(e);
      std::lock_guard<std::mutex> lock(mutex_);
      errors_.push_back(e);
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
  LastSoapError* last_;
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

template <class R, class T, class... Args>
Mox::Ptr<R> watch(const Mox::Ptr<T>& entity, Args... args) {
  auto r = Mox::makePtr<R>(args...);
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

// Where a vShield poll is.
enum class VsPhase { idle, heartbeat, kinds };
// What a look at a vShield poll found.
enum class VsStep { busy, heartbeatFailed, done };

class Agent {
 public:
  // Change lines are made on the workers under the activity lock and printed by this thread. Each
  // server has its own watch, so that each one's lines start once its part has been printed.
  Agent(const AgentOptions& o, Console& console)
      : o_(o),
        console_(console),
        changes_([this](const std::string& l) { noteChange(l); }),
        vsChanges_([this](const std::string& l) { noteChange(l); }) {}

  int run();
  void installLogSink();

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
  void noteChange(const std::string& line);

  void startVcenter();
  int waitForVcenterSync();
  void collectHints();
  void postUpdateLoop();
  void followUpdateLoop();
  int heartbeat();
  void startVshield();
  void postVs(const VsEndpoint* begin, const VsEndpoint* end, const std::string& round);
  void startVsPoll();
  VsStep stepVsPoll();
  void reportVsPoll();
  int pollVshieldOnce();
  int followVshield();
  std::string render(bool withVi, bool withVs) const;
  void print(bool withVi, bool withVs);
  void flushChanges();
  int watchLoop();
  int endForRestart(const std::string& why);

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
  ChangeWatch changes_;    // vCenter's inventory
  ChangeWatch vsChanges_;  // vShield's model
  LastSoapError lastSoapError_;

  ViConfig::Ptr viConfig_;
  VI::Ptr vi_;
  Mox::Ptr<SyncWatch> syncWatch_;
  VcInstance update_;  // "UpdateThread": mirrors the inventory, runs the update loop
  // "HintThread": a second session for the network hints and, with --watch, the heartbeat, which
  // requests posted behind the update loop would wait for for ever.
  VcInstance side_;
  Mox::Ptr<const WebServiceRequest> updateLoopMarker_;
  std::size_t updateErrorsSeen_ = 0;  // errors of the update loop already reported
  bool repostPending_ = false;
  Clock::time_point repostAt_{};
  Mox::Ptr<const WebServiceRequest> heartbeatMarker_;  // null: no heartbeat under way
  Mox::U32 heartbeatErrorsBefore_ = 0;
  Clock::time_point heartbeatSent_{};
  Clock::time_point nextHeartbeat_{};
  Clock::time_point started_;

  VsConfig::Ptr vsConfig_;
  VS::Ptr vs_;
  RestStatus::Ptr restStatus_;
  SessionStatus::Ptr vsSessionStatus_;
  Mox::Ptr<SessionWatch> vsSessionWatch_;
  DraskelSm::Ptr draskel_;
  RestThread::Ptr restWorker_;
  Mox::U32 vsPolls_ = 0;
  VsPhase vsPhase_ = VsPhase::idle;
  Mox::Ptr<const WebServiceRequest> vsMarker_;
  Mox::U32 vsOkBefore_ = 0, vsFailedBefore_ = 0;
  std::string vsFailure_;  // the last failure of the poll that just ended, if any
  Mox::U32 vsOk_ = 0, vsFailed_ = 0;
  bool vsPrinted_ = false;
  Clock::time_point nextVsPoll_{};
};

void Agent::noteChange(const std::string& line) {
  {
    std::lock_guard<std::mutex> lock(changesMutex_);
    changeLines_.push_back(line);
  }
  wake_.poke();
}

VcInstance Agent::makeVcInstance(const char* instance, bool exitOnConnectionError) {
  VcInstance v;
  v.soapStatus = soapStatusFactory(std::string(instance) + "SoapStatus");
  v.sessionStatus = sessionStatusFactory(std::string(instance) + "SessionStatus");
  v.soapWatch = watch<SoapWatch>(v.soapStatus, &wake_, &lastSoapError_);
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

void Agent::postUpdateLoop() {
  auto loop = checkForUpdatesRequestFactory("updateLoop");
  loop->blockIs(true);
  update_.post(loop);
  updateLoopMarker_ = update_.postMarker("afterUpdateLoop");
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
  if (!waitUntil([&] { return taken(*side_.worker, marker.ptr()); })) return;
  if (side_.state() != sessionConnected) {
    const auto errors = side_.soapWatch->errors();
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
    if (o_.watch) vsChanges_.watch(vs_);
  }
  draskel_ = draskelSmFactory(restStatus_, vsSessionStatus_, vsConfig_, vs_, false);
  restWorker_ = restThreadFactory(draskel_);
  console_.progress("polling vShield Manager at " + o_.vshield.url + " as " + o_.vshield.user);
}

void Agent::postVs(const VsEndpoint* begin, const VsEndpoint* end, const std::string& round) {
  for (const VsEndpoint* e = begin; e != end; ++e) {
    auto request = restRequestFactory(std::string(e->endpoint) + "#" + round, e->kind, httpGET);
    request->endPointIs(e->endpoint);
    restWorker_->addWebServiceRequest(request);
  }
  // An empty batch does nothing: taken from the queue, it says the requests before it are done.
  vsMarker_ = Mox::Ptr<const WebServiceRequest>(
      batchedRestRequestFactory("afterPoll#" + round, vsBatchedRequest, httpGET));
  restWorker_->addWebServiceRequest(vsMarker_);
}

// A poll starts with the heartbeat alone: the five kinds are asked only of a manager that answers
// it, so that one that is down costs one time-out, not six.
void Agent::startVsPoll() {
  {
    Mox::ActivityLockAnchor lock;
    vsOkBefore_ = restStatus_->successCount();
    vsFailedBefore_ = restStatus_->errorCount();
  }
  postVs(std::begin(kVsHeartbeat), std::end(kVsHeartbeat), std::to_string(++vsPolls_));
  vsPhase_ = VsPhase::heartbeat;
}

// Looks at the poll under way without waiting for it.
VsStep Agent::stepVsPoll() {
  if (vsPhase_ == VsPhase::idle || !taken(*restWorker_, vsMarker_.ptr())) return VsStep::busy;
  std::string lastEndpoint, lastCause;
  long lastStatus = 0;
  {
    Mox::ActivityLockAnchor lock;
    vsOk_ = restStatus_->successCount() - vsOkBefore_;
    vsFailed_ = restStatus_->errorCount() - vsFailedBefore_;
    lastEndpoint = restStatus_->lastErrorMsg().str();
    lastStatus = std::strtol(restStatus_->lastErrorText().c_str(), nullptr, 10);
    lastCause = restStatus_->lastErrorCause().str();
  }
  vsFailure_ = vsFailed_ == 0 ? "" : describeRestFailure(vshieldContext(), lastEndpoint, lastStatus, lastCause);
  if (vsPhase_ == VsPhase::heartbeat) {
    if (vsFailed_ > 0) {
      vsPhase_ = VsPhase::idle;
      return VsStep::heartbeatFailed;
    }
    postVs(std::begin(kVsKinds), std::end(kVsKinds), std::to_string(vsPolls_));
    vsPhase_ = VsPhase::kinds;
    return VsStep::busy;
  }
  vsPhase_ = VsPhase::idle;
  return VsStep::done;
}

// A poll whose heartbeat was answered: a kind that failed is a warning, the model holds what the
// others brought.
void Agent::reportVsPoll() {
  if (vsFailed_ == 0) {
    if (!vsPrinted_) console_.progress("vShield Manager: " + std::to_string(vsOk_) + " requests answered");
    return;
  }
  console_.warning(std::to_string(vsFailed_) + " of " + std::to_string(vsOk_ + vsFailed_) +
                   " vShield Manager requests failed; the last: " + vsFailure_);
}

// The poll of --once: only a heartbeat that fails fails the run.
int Agent::pollVshieldOnce() {
  startVsPoll();
  VsStep step = VsStep::busy;
  if (!waitUntil([&] { return (step = stepVsPoll()) != VsStep::busy; })) return 130;
  if (step == VsStep::heartbeatFailed) {
    console_.error(vsFailure_);
    return 1;
  }
  reportVsPoll();
  return 0;
}

// One look at vShield Manager for --watch: starts a poll when one is due and takes the result of
// the one under way. The first poll is printed when it ends; a first heartbeat that fails ends the
// agent as with --once, a later one is a warning and the agent goes on.
int Agent::followVshield() {
  if (vsPhase_ == VsPhase::idle) {
    if (Clock::now() >= nextVsPoll_) startVsPoll();
    return 0;
  }
  const VsStep step = stepVsPoll();
  if (step == VsStep::busy) return 0;
  nextVsPoll_ = Clock::now() + seconds(o_.vshieldIntervalSeconds);
  if (step == VsStep::heartbeatFailed) {
    if (!vsPrinted_) {
      console_.error(vsFailure_);
      return 1;
    }
    console_.warning("the vShield Manager heartbeat failed, so the rest of this poll is skipped: " + vsFailure_);
    return 0;
  }
  reportVsPoll();
  if (!vsPrinted_) {
    print(false, true);
    vsPrinted_ = true;
  }
  return 0;
}

// The parts asked for: --once prints both in one go (one JSON object), --watch each server's part
// as soon as that server has answered. The caller holds the activity lock.
std::string Agent::render(bool withVi, bool withVs) const {
  withVi = withVi && vi_;
  withVs = withVs && vs_;
  if (o_.json) {
    JsonWriter w;
    w.beginObject();
    if (withVi) {
      w.key("vi");
      writeJson(w, *vi_);
    }
    if (withVs) {
      w.key("vs");
      writeJson(w, *vs_);
    }
    w.endObject();
    return w.take();
  }
  std::string text;
  if (withVi) text += inventoryTree(*vi_);
  if (withVi && o_.hints) text += neighbourMap(*vi_);
  if (withVs) text += vshieldTree(*vs_);
  return text;
}

// Prints the parts; with --watch, their change lines follow from the very next change on. The
// output is written outside the activity lock, so a slow reader of it does not hold the library up.
void Agent::print(bool withVi, bool withVs) {
  std::string text;
  {
    Mox::ActivityLockAnchor lock;
    if (!console_.quiet()) text = render(withVi, withVs);
    if (o_.watch && withVi) changes_.printingIs(true);
    if (o_.watch && withVs) vsChanges_.printingIs(true);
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

// The update loop ends by itself only on a "Try Again" fault (any other failure ends the process
// for a restart); it is started again after a pause.
void Agent::followUpdateLoop() {
  if (!repostPending_ && taken(*update_.worker, updateLoopMarker_.ptr())) {
    const auto errors = update_.soapWatch->errors();
    std::string why;
    if (errors.size() > updateErrorsSeen_) {
      why = " (" + describeSoapFailure(vcenterContext(), errors.back().call, errors.back().text) + ")";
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
int Agent::heartbeat() {
  const Clock::time_point now = Clock::now();
  if (!heartbeatMarker_) {
    if (now < nextHeartbeat_) return 0;
    {
      Mox::ActivityLockAnchor lock;
      heartbeatErrorsBefore_ = side_.soapStatus->errorCount();
    }
    side_.post(connectionStatusRequestFactory("heartbeat"));
    heartbeatMarker_ = side_.postMarker("afterHeartbeat");
    heartbeatSent_ = now;
    return 0;
  }
  if (taken(*side_.worker, heartbeatMarker_.ptr())) {
    Mox::U32 errors;
    {
      Mox::ActivityLockAnchor lock;
      errors = side_.soapStatus->errorCount();
    }
    heartbeatMarker_ = nullptr;
    nextHeartbeat_ = heartbeatSent_ + seconds(o_.heartbeatIntervalSeconds);
    if (errors == heartbeatErrorsBefore_) return 0;
    const auto failed = side_.soapWatch->errors();
    const SoapError e = failed.empty() ? SoapError{"", "the heartbeat failed"} : failed.back();
    return endForRestart(describeSoapFailure(vcenterContext(), e.call, e.text) + " (heartbeat)");
  }
  if (now - heartbeatSent_ >= seconds(o_.heartbeatTimeoutSeconds)) {
    return endForRestart("vCenter at " + hostOf(o_.vcenter.url) + ": no answer to the heartbeat within " +
                         secondsText(o_.heartbeatTimeoutSeconds) + " (is vCenter running?)");
  }
  return 0;
}

// The last line of a session that failed for good; the caller ends the process with the status.
int Agent::endForRestart(const std::string& why) {
  console_.end(why + "; ending with status 255 to be restarted");
  return 255;
}

int Agent::watchLoop() {
  console_.progress("watching for changes; Ctrl-C ends");
  nextHeartbeat_ = Clock::now() + seconds(o_.heartbeatIntervalSeconds);
  updateErrorsSeen_ = vi_ ? update_.soapWatch->errors().size() : 0;
  for (;;) {
    wake_.wait(kPollInterval);
    flushChanges();
    if (interrupted_.load()) return 0;
    if (vi_) {
      followUpdateLoop();
      if (int status = heartbeat(); status != 0) return status;
    }
    if (vs_) {
      if (int status = followVshield(); status != 0) return status;
    }
  }
}

int Agent::run() {
  if (o_.vcenter.configured()) startVcenter();
  if (o_.vshield.configured()) startVshield();
  if (o_.watch && vs_) startVsPoll();  // under way while vCenter synchronises
  if (vi_) {
    if (int status = waitForVcenterSync(); status != 0) return status;
    if (o_.hints) collectHints();
  }
  if (o_.watch) {
    if (interrupted_.load()) return 130;
    if (vi_) print(true, false);
    return watchLoop();
  }
  if (vs_) {
    if (int status = pollVshieldOnce(); status != 0) return status;
  }
  if (interrupted_.load()) return 130;
  print(true, true);
  return 0;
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
        const SoapError e = lastSoapError_.get();
        endForRestart(describeSoapFailure(vcenterContext(), e.call, e.text));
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
      return 2;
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
