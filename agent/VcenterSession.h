#pragma once
// The agent's side of vCenter: the configuration and the inventory root, two state machines with
// their workers ("UpdateThread" mirrors the inventory and runs the update loop; "HintThread", a
// second session, asks for the network hints and, with --watch, carries the heartbeat, which
// requests posted behind the update loop would wait for for ever), the wait for the first
// synchronisation, and, with --watch, the follow-up of the update loop and the heartbeat.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "agent/Console.h"
#include "agent/Diagnosis.h"
#include "agent/Options.h"
#include "agent/Waiting.h"
#include "agent/Watch.h"
#include "inventory/Inventory.h"
#include "platform/StateDb.h"
#include "vcenter/Ombrix.h"
#include "webservice/WebServiceThread.h"
#include "webservice/WebServiceTypes.h"

namespace ombrix::agent {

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
class SoapWatch : public Ombrix::SoapStatus::Notifiee {
 public:
  SoapWatch(Wakeup* wake, LastSoapError* last) : wake_(wake), last_(last) {}
  void onLastErrorText() override;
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

class SyncWatch : public PokeWatch<Ombrix::VI::Notifiee> {
 public:
  using PokeWatch::PokeWatch;
  void onInitialWaitForUpdate() override { wake_->poke(); }
  void onInitialSync() override { wake_->poke(); }
};

// One vCenter state machine with its worker thread and the status entities it reports into.
struct VcInstance {
  Ombrix::SoapStatus::Ptr soapStatus;
  Ombrix::SessionStatus::Ptr sessionStatus;
  Mox::Ptr<SoapWatch> soapWatch;
  Mox::Ptr<SessionWatch> sessionWatch;
  Ombrix::OmbrixSm::Ptr sm;
  Ombrix::SoapThread::Ptr worker;

  Ombrix::SessionState state() const;
  void post(const Mox::Ptr<const Ombrix::WebServiceRequest>& r) const { worker->addWebServiceRequest(r); }
  // A request that does nothing, posted behind others to learn when they are done.
  Mox::Ptr<const Ombrix::WebServiceRequest> postMarker(const char* name) const;
};

class VcenterSession {
 public:
  // changes receives the inventory with --watch.
  VcenterSession(const AgentOptions& o, Console& console, Waiter& waiter, ChangeWatch& changes);

  // Builds the objects and posts the connects and the update loop.
  void start();
  bool started() const { return static_cast<bool>(vi_); }
  const Ombrix::VI::Ptr& vi() const { return vi_; }

  // Waits for the first update set: ok, serverFailed (said on the console) or interrupted.
  RunResult waitForSync();
  // Asks every host for its network hints on the second session; failures are warnings.
  void collectHints();

  // --watch: called once before the first follow(), then on every turn of the watch loop. ok, or
  // restartNeeded when the heartbeat failed.
  void beginWatching();
  RunResult follow();

  ServerContext context() const { return {"vCenter", o_.vcenter.url, o_.vcenter.user, o_.caFile}; }
  SoapError lastSoapError() const { return lastSoapError_.get(); }
  // The last line of a session that failed for good; the caller ends the process with the result.
  RunResult endForRestart(const std::string& why);

 private:
  VcInstance makeVcInstance(const char* instance, bool exitOnConnectionError);
  void postUpdateLoop();
  void followUpdateLoop();
  RunResult heartbeat();

  const AgentOptions& o_;
  Console& console_;
  Waiter& waiter_;
  ChangeWatch& changes_;
  LastSoapError lastSoapError_;

  Ombrix::ViConfig::Ptr viConfig_;
  Ombrix::VI::Ptr vi_;
  Mox::Ptr<SyncWatch> syncWatch_;
  VcInstance update_;  // "UpdateThread"
  VcInstance side_;    // "HintThread"
  Mox::Ptr<const Ombrix::WebServiceRequest> updateLoopMarker_;
  std::size_t updateErrorsSeen_ = 0;  // errors of the update loop already reported
  bool repostPending_ = false;
  Clock::time_point repostAt_{};
  Mox::Ptr<const Ombrix::WebServiceRequest> heartbeatMarker_;  // null: no heartbeat under way
  Mox::U32 heartbeatErrorsBefore_ = 0;
  Clock::time_point heartbeatSent_{};
  Clock::time_point nextHeartbeat_{};
  Clock::time_point started_;
};

}  // namespace ombrix::agent
