/*
 * Sends two kinds of vim25 request, a user event and an alarm definition, and raises a
 * recoverableRpcException when either fails. A log request to the state machine is walked message
 * by message; each one that finds a connected session goes to logUserEvent with the root folder as
 * its entity. The manager and folder references are read from the module-wide state for each call
 * or message, so a new login takes effect at the next read.
 */
#include "vcenter/UserEvents.h"

#include "mox/ActivityLock.h"
#include "mox/Trace.h"
#include "vcenter/FreeSoapMem.h"
#include "vcenter/internal/ModuleState.h"
#include "vim25/VimBinding.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

namespace {
ns2__ManagedObjectReference mor(const std::string& value, const std::string& type) {
  ns2__ManagedObjectReference r;
  r.__item = value;
  r.type = type;
  return r;
}
ns2__ManagedObjectReference mor(const MorText& text) { return mor(text.value, text.type); }
}  // namespace

void logUserEvent(VimBinding* vim, const std::string& entity, const std::string& entityType, const std::string& msg) {
  MOX_TRACE(trace(), 5,
            "void Ombrix::logUserEvent(VimBinding*, const std::string&, std::string&, const std::string&)"
                << " entity: " << entity << " entityType: " << entityType << " msg: " << msg);
  // The request stores the addresses of eventManager and target, so both must stay alive until
  // LogUserEvent returns.
  ns2__ManagedObjectReference eventManager = mor(moduleRef(ModuleRef::eventManager));
  ns2__ManagedObjectReference target = mor(entity, entityType);
  _ns2__LogUserEvent request;
  request._USCOREthis = &eventManager;
  request.entity = &target;
  request.msg = msg;
  _ns2__LogUserEventResponse reply;
  // A null binding short-circuits the test and raises the same exception as a failed call.
  if (vim == nullptr || vim->LogUserEvent(&request, reply) != SOAP_OK) {
    throw SoapException(SoapException::recoverableRpcException, "LogUserEvent");
  }
}

void OmbrixSm::handleLogMsgRequest(const Mox::Ptr<const LogMsgRequest>& request) {
  if (!initialized()) return;
  MOX_TRACE(trace(), 5,
            instance() << " void Ombrix::OmbrixSm::handleLogMsgRequest(const Ombrix::LogMsgRequest::PtrConst&)");
  // logUserEvent leaves its call memory behind, so one guard covers the whole loop. An exception
  // ends the loop with the later messages unsent, but still runs this release.
  FreeSoapMem guard(vim());
  for (auto it = request->logMsgIteratorConst(); it; ++it) {
    // The lock covers just the status read and is dropped before the SOAP call, so a slow reply
    // does not hold it. Reading per message means a session lost midway stops the remaining ones.
    bool connected;
    {
      Mox::ActivityLockAnchor lock;
      connected = sessionStatus() && sessionStatus()->sessionState() == sessionConnected;
    }
    const MorText rootFolder = moduleRef(ModuleRef::rootFolder);
    // Before a login, or while the session is down, the message has nowhere to go.
    if (!connected || rootFolder.type.empty()) continue;
    logUserEvent(vim(), rootFolder.value, rootFolder.type, it->value().msg().str());
  }
}

void createAlarm(const Mox::Ptr<OmbrixSm>&, VimBinding* vim, const std::string& entity, const std::string& entityType,
                 const std::string& description) {
  ns2__ManagedObjectReference alarmManager = mor(moduleRef(ModuleRef::alarmManager));
  ns2__ManagedObjectReference target = mor(entity, entityType);
  std::string objectType = "HostSystem";
  // ManagedEntityStatus in the stubs' numbering: gray 0, green 1, yellow 2, red 3.
  ns2__ManagedEntityStatus red = "red";
  // The spec is linked together by pointers to locals, so none of them may go out of scope before
  // CreateAlarm returns.
  ns2__EventAlarmExpression expression;
  expression.eventType = "TervalaEvent";
  expression.objectType = &objectType;
  expression.status = &red;
  ns2__AlarmSetting setting;
  setting.toleranceRange = 0;
  setting.reportingFrequency = 0;
  ns2__AlarmSpec spec;
  spec.name = "Tervala-Alarm";
  spec.description = description;
  spec.enabled = false;
  spec.expression = &expression;
  spec.setting = &setting;
  _ns2__CreateAlarm request;
  request._USCOREthis = &alarmManager;
  request.entity = &target;
  request.spec = &spec;
  _ns2__CreateAlarmResponse reply;
  if (vim == nullptr || vim->CreateAlarm(&request, reply) != SOAP_OK) {
    throw SoapException(SoapException::recoverableRpcException, "CreateAlarm");
  }
}

}  // namespace Ombrix
