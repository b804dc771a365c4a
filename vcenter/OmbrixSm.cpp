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
  // Started before, and `initialized` written since (it is a plain flag, also generically): the
  // binding, and the session on it, stay; a second one would leak the first and leave the worker
  // on a context nobody owns.
  if (vim()) {
    initializedIs(true);
    return;
  }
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

// The handler of each request kind, for the generated dispatch on the request type. The type was
// fixed by the kind's constructor; one changed later through the generic setter names a kind the
// request is not, and is dropped.
struct SoapRequestHandlers {
  OmbrixSm& sm;
  bool callback;  // the request names a callback: the port requests answer it

  void handle(const Mox::Ptr<const CounterUpdateRequest>& r) { sm.handleCounterUpdateRequest(r); }
  void handle(const Mox::Ptr<const ConnectRequest>& r) { sm.handleConnectRequest(r); }
  void handle(const Mox::Ptr<const BlockPortRequest>& r) { sm.handleBlockPortRequest(r); }
  void handle(const Mox::Ptr<const CheckForUpdatesRequest>& r) { sm.handleCheckForUpdatesRequest(r); }
  void handle(const Mox::Ptr<const UpdateHostNwInfoRequest>& r) { sm.handleUpdateHostNwInfoRequest(r); }
  void handle(const Mox::Ptr<const FetchDvPortRequest>& r) {
    callback ? sm.handleFetchDvPortRequestWithCallback(r) : sm.handleFetchDvPortRequest(r);
  }
  void handle(const Mox::Ptr<const RefreshDvPortRequest>& r) {
    callback ? sm.handleRefreshDvPortRequestWithCallback(r) : sm.handleRefreshDvPortRequest(r);
  }
  void handle(const Mox::Ptr<const ConnectionStatusRequest>& r) { sm.handleConnectionStatusRequest(r); }
  void handle(const Mox::Ptr<const LogMsgRequest>& r) { sm.handleLogMsgRequest(r); }

  void mismatch(const SoapRequest::PtrConst& request, const char* kindName) {
    MOX_TRACE(trace(), 0,
              sm.instance() << " Request " << request->name() << " of type " << request->requestType() << " is no "
                            << kindName << "; dropped");
  }
};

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
    SoapRequestHandlers handlers{*this, !request->targetCallback().empty()};
    if (!dispatchRequestType(request, handlers)) {
      MOX_TRACE(trace(), 6, "Request name: " << request->name());
      MOX_TRACE(trace(), 6, "Request type: " << request->requestType());
    }
  } catch (SoapException e) {
    keepSoapFault(*this);
    handleSoapException(Mox::Ptr<OmbrixSm>(this), e);
  }
}

}  // namespace Ombrix
