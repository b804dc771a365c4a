// SOAP fault handling and recovery, and the heartbeat.
#include "vcenter/Faults.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "mox/ActivityLock.h"
#include "mox/Trace.h"
#include "vcenter/FreeSoapMem.h"
#include "vcenter/LogCatalogue.h"
#include "vcenter/SoapStatusAccounting.h"
#include "vcenter/internal/SoapCall.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

namespace {

// The host agent restarts the process and with it the vCenter session. _exit rather than exit:
// other worker threads are still running, and exit would destroy the library's statics under them.
[[noreturn]] void endProcessForRestart() {
  Mox::log(ombrixLogs().agentRestart);
  std::fflush(nullptr);
  _exit(-1);
}

// A server could echo what it was sent; the configured password never reaches a status or a trace.
std::string withoutSecret(std::string text, const Mox::String8& secret) {
  if (secret.empty()) return text;
  const std::string_view s = secret.view();
  for (std::size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 3))
    text.replace(at, s.size(), "***");
  return text;
}

SessionState sessionState(const OmbrixSm& sm) {
  if (!sm.sessionStatus()) return sessionInitial;
  Mox::ActivityLockAnchor lock;
  return sm.sessionStatus()->sessionState();
}

}  // namespace

[[noreturn]] void raiseSoapException(OmbrixSm& sm, SoapException::Id id, Mox::String8 what) {
  raiseSoapException(sm, id, std::move(what), sm.vim() != nullptr ? sm.vim()->lastFault() : VimFault{});
}

[[noreturn]] void raiseSoapException(OmbrixSm& sm, SoapException::Id id, Mox::String8 what, VimFault fault) {
  sm.soapFaultIs(std::make_shared<const VimFault>(std::move(fault)));
  throw SoapException(id, std::move(what));
}

void keepSoapFault(OmbrixSm& sm) {
  if (sm.soapFault()) return;
  sm.soapFaultIs(std::make_shared<const VimFault>(sm.vim() != nullptr ? sm.vim()->lastFault() : VimFault{}));
}

void handleSoapException(const Mox::Ptr<OmbrixSm>& sm, const SoapException& e) {
  MOX_TRACE(trace(), 5,
            sm->instance() << " void Ombrix::handleSoapException(Ombrix::OmbrixSm::Ptr, Ombrix::SoapException)");
  const std::shared_ptr<const VimFault> kept = sm->soapFault();
  const VimFault fault = kept ? *kept : VimFault{};
  const Mox::String8 password = sm->viConfig() ? sm->viConfig()->password() : Mox::String8();

  const std::string errorText = withoutSecret(e.what().str() + " " + fault.description, password);
  updateSoapError(sm->soapStatus(), errorText);
  MOX_TRACE(trace(), 0, "SoapException: " << errorText);
  bool tryAgain = false;
  if (fault.faultString) {
    MOX_TRACE(trace(), 0, "\tFault string: " << withoutSecret(*fault.faultString, password));
    tryAgain = *fault.faultString == "Try Again";
  }
  const bool clientTimeout = fault.clientTimeout();
  if (clientTimeout) MOX_TRACE(trace(), 9, "Client side Timeout detected. Restarting agent");
  if (fault.faultDetail) MOX_TRACE(trace(), 0, "\tFault detail: " << withoutSecret(*fault.faultDetail, password));

  const SessionState state = sessionState(*sm);
  const bool connectFailure =
      e.id() == SoapException::connectionException || e.id() == SoapException::authenticationException;
  bool listed = true;
  bool restart = false;
  if (state == sessionInitial || state == sessionConnectionFailed) {
    if (connectFailure) {
      Mox::log(ombrixLogs().connectFailed, e.what());
      Mox::ActivityLockAnchor lock;
      updateSessionStatus(sm->sessionStatus(), sessionConnectionFailed);
    } else {
      listed = false;
    }
  } else if (state == sessionConnected) {
    if (e.id() == SoapException::fatalRpcException) {
      if (!tryAgain) {
        Mox::log(ombrixLogs().rpcFault, e.what());
        Mox::log(ombrixLogs().agentRestart);
        restart = true;
      }
    } else if (e.id() == SoapException::recoverableRpcException) {
      Mox::log(ombrixLogs().rpcFault, e.what());
    } else if (connectFailure) {
      // A connected session whose connect or filter set-up failed receives nothing; it stays in
      // state 2 (nothing brings a connected session back to 1) and is restarted like a fatal one.
      Mox::log(ombrixLogs().connectFailed, e.what());
      restart = true;
    } else {
      listed = false;
    }
  } else {
    MOX_TRACE(trace(), 0, "Unexpected session state " << state);
  }
  if (!listed) {
    // Nothing logged, no state change: the error text is in the SOAP status already.
    MOX_TRACE(trace(), 0, "Unexpected SOAP exception in " << state << " state.");
    MOX_TRACE(trace(), 0, "\tDetails: " << e.what());
  }
  if (state == sessionConnected && listed) {
    if (clientTimeout) endProcessForRestart();
    if (restart && sm->exitOnConnectionError()) endProcessForRestart();
  }
  MOX_TRACE(trace(), 5, "void Ombrix::handleSoapException(Ombrix::OmbrixSm::Ptr, Ombrix::SoapException) Done");
}

void getCurrentTimeOnvCenter(const Mox::Ptr<OmbrixSm>& sm, std::int64_t& now) {
  MOX_TRACE(trace(), 5,
            sm->instance() << " void Ombrix::getCurrentTimeOnvCenter(Ombrix::OmbrixSm::Ptr, std::int64_t&)");
  ns2__ManagedObjectReference serviceInstance = internal::serviceInstanceRef();
  _ns2__CurrentTime request;
  request._USCOREthis = &serviceInstance;
  _ns2__CurrentTimeResponse response;
  // The heartbeat records its send and a failure only: a success leaves the last result as it was.
  updateSoapMsgSent(sm->soapStatus(), currentTimeMsg);
  if (sm->vim()->CurrentTime(&request, response) != SOAP_OK) {
    updateSoapStatus(sm->soapStatus(), currentTimeMsg, soapFailure);
    Mox::log(ombrixLogs().communicationError);
    raiseSoapException(*sm, SoapException::fatalRpcException, "CurrentTime");
  }
  now = response.returnval.seconds;
}

void OmbrixSm::handleConnectionStatusRequest(const Mox::Ptr<const ConnectionStatusRequest>&) {
  if (!initialized()) return;
  MOX_TRACE(trace(), 5,
            instance() << " void Ombrix::OmbrixSm::handleConnectionStatusRequest("
                          "const Ombrix::ConnectionStatusRequest::PtrConst&)");
  FreeSoapMem guard(vim());
  std::int64_t now = 0;
  getCurrentTimeOnvCenter(Mox::Ptr<OmbrixSm>(this), now);
}

}  // namespace Ombrix
