// The vCenter state machine object: creation, start-up, destruction and the request dispatch.
#include "vcenter/OmbrixSm.h"

#include "mox/ActivityLock.h"
#include "mox/Trace.h"
#include "vcenter/Faults.h"
#include "vcenter/Session.h"
#include "vim25/VimBinding.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

Mox::Ptr<OmbrixSm> OmbrixSm::OmbrixSmIs(const Mox::Ptr<SoapStatus>& soapStatus,
                                        const Mox::Ptr<SessionStatus>& sessionStatus, Mox::String8 instance,
                                        const Mox::Ptr<const ViConfig>& viConfig, const Mox::Ptr<VI>& vi,
                                        bool exitOnConnectionError) {
  Mox::Ptr<OmbrixSm> sm = Mox::Ptr<OmbrixSm>::adopt(
      new OmbrixSm(soapStatus, sessionStatus, std::move(instance), viConfig, vi, exitOnConnectionError));
  sm->handleInitialized();
  sm->hasNotificationActiveIs(true);
  return sm;
}

Mox::Ptr<OmbrixSm> ombrixSmFactory(const Mox::Ptr<SoapStatus>& soapStatus, const Mox::Ptr<SessionStatus>& sessionStatus,
                                   Mox::String8 instance, const Mox::Ptr<const ViConfig>& viConfig,
                                   const Mox::Ptr<VI>& vi, bool exitOnConnectionError) {
  return OmbrixSm::OmbrixSmIs(soapStatus, sessionStatus, std::move(instance), viConfig, vi, exitOnConnectionError);
}

OmbrixSm::~OmbrixSm() {
  moxMarkedForDeletionIs(true);
  delete vim_;
}

int initSoapSess(const Mox::Ptr<OmbrixSm>& sm, VimBinding*& vim) {
  // The binding makes the context with the vim25 namespace table, points at a placeholder endpoint
  // until the first connect, and runs gSOAP's TLS initialisation (which reports nothing).
  vim = new VimBinding();
  return 0;
}

void OmbrixSm::handleInitialized() {
  MOX_TRACE(trace(), 5, instance() << " void Ombrix::OmbrixSm::handleInitialized()");
  if (initialized()) return;
  VimBinding* vim = nullptr;
  initSoapSess(Mox::Ptr<OmbrixSm>(this), vim);
  vimIs(vim);
  {
    Mox::ActivityLockAnchor lock;
    updateSessionStatus(sessionStatus(), sessionInitial);
  }
  initializedIs(true);
}

// The counters reach the inventory through the port fetches; this request is only traced.
void OmbrixSm::handleCounterUpdateRequest(const Mox::Ptr<const CounterUpdateRequest>&) {
  MOX_TRACE(trace(), 5,
            instance() << " void Ombrix::OmbrixSm::handleCounterUpdateRequest("
                          "const Ombrix::CounterUpdateRequest::PtrConst&)");
}

namespace {

// Hands the request to a handler of its kind. The type was fixed by the kind's constructor; one
// changed later through the generic setter names a kind the request is not, and is dropped.
template <class Kind>
void dispatch(OmbrixSm& sm, const SoapRequest::PtrConst& request, const char* kindName,
              void (OmbrixSm::*handler)(const Mox::Ptr<const Kind>&)) {
  Mox::Ptr<const Kind> kind = Mox::ptrCast<const Kind>(request);
  if (!kind) {
    MOX_TRACE(trace(), 0,
              sm.instance() << " Request " << request->name() << " of type " << request->requestType() << " is no "
                            << kindName << "; dropped");
    return;
  }
  (sm.*handler)(kind);
}

}  // namespace

void OmbrixSm::processSoapRequest(const Mox::Ptr<const SoapRequest>& request) {
  if (!initialized()) return;
  MOX_TRACE(trace(), 5,
            instance() << " void Ombrix::OmbrixSm::processSoapRequest(const Ombrix::SoapRequest::PtrConst&)");
  if (!request) {
    MOX_TRACE(trace(), 0, instance() << " null request dropped");
    return;
  }
  soapFaultIs(nullptr);
  try {
    const bool callback = !request->targetCallback().empty();
    switch (static_cast<Mox::U32>(request->requestType())) {
      case 1:
        dispatch<CounterUpdateRequest>(*this, request, "CounterUpdateRequest", &OmbrixSm::handleCounterUpdateRequest);
        break;
      case 2:
        dispatch<ConnectRequest>(*this, request, "ConnectRequest", &OmbrixSm::handleConnectRequest);
        break;
      case 3:
        dispatch<BlockPortRequest>(*this, request, "BlockPortRequest", &OmbrixSm::handleBlockPortRequest);
        break;
      case 4:
        dispatch<CheckForUpdatesRequest>(*this, request, "CheckForUpdatesRequest",
                                         &OmbrixSm::handleCheckForUpdatesRequest);
        break;
      case 5:
        dispatch<UpdateHostNwInfoRequest>(*this, request, "UpdateHostNwInfoRequest",
                                          &OmbrixSm::handleUpdateHostNwInfoRequest);
        break;
      case 6:
        dispatch<FetchDvPortRequest>(
            *this, request, "FetchDvPortRequest",
            callback ? &OmbrixSm::handleFetchDvPortRequestWithCallback : &OmbrixSm::handleFetchDvPortRequest);
        break;
      case 7:
        dispatch<RefreshDvPortRequest>(
            *this, request, "RefreshDvPortRequest",
            callback ? &OmbrixSm::handleRefreshDvPortRequestWithCallback : &OmbrixSm::handleRefreshDvPortRequest);
        break;
      case 8:
        dispatch<ConnectionStatusRequest>(*this, request, "ConnectionStatusRequest",
                                          &OmbrixSm::handleConnectionStatusRequest);
        break;
      case 9:
        dispatch<LogMsgRequest>(*this, request, "LogMsgRequest", &OmbrixSm::handleLogMsgRequest);
        break;
      default:
        MOX_TRACE(trace(), 6, "Request name: " << request->name());
        MOX_TRACE(trace(), 6, "Request type: " << request->requestType());
        break;
    }
  } catch (SoapException e) {
    keepSoapFault(*this);
    handleSoapException(Mox::Ptr<OmbrixSm>(this), e);
  }
}

}  // namespace Ombrix
