// Hand-written behaviour of the web-service request and response types: the kinds' construction
// step.

#include "mox/Trace.h"
#include "webservice/WebServiceTypes.h"

namespace Ombrix {

MOX_TRACE_HANDLE(ombrixTrace, "Ombrix")

// The last step of every kind's constructor: the kind fixes its type, then marks itself built.
// No reactor can be registered yet, so neither setter notifies; a second call changes nothing.
#define OMBRIX_HANDLE_INITIALIZED(Kind, typeSetter, typeValue)                      \
  void Kind::handleInitialized() {                                                  \
    MOX_TRACE(ombrixTrace(), 5, "void Ombrix::" #Kind "::handleInitialized()");     \
    typeSetter(typeValue);                                                          \
    initializedIs(true);                                                            \
  }

OMBRIX_HANDLE_INITIALIZED(CounterUpdateRequest, requestTypeIs, counterUpdateRequestType)
OMBRIX_HANDLE_INITIALIZED(ConnectRequest, requestTypeIs, connectRequestType)
OMBRIX_HANDLE_INITIALIZED(BlockPortRequest, requestTypeIs, blockPortRequestType)
OMBRIX_HANDLE_INITIALIZED(CheckForUpdatesRequest, requestTypeIs, checkForUpdatesRequestType)
OMBRIX_HANDLE_INITIALIZED(UpdateHostNwInfoRequest, requestTypeIs, updateHostNwInfoRequestType)
OMBRIX_HANDLE_INITIALIZED(FetchDvPortRequest, requestTypeIs, fetchDvPortRequestType)
OMBRIX_HANDLE_INITIALIZED(RefreshDvPortRequest, requestTypeIs, refreshDvPortRequestType)
OMBRIX_HANDLE_INITIALIZED(ConnectionStatusRequest, requestTypeIs, connectionStatusRequestType)
OMBRIX_HANDLE_INITIALIZED(LogMsgRequest, requestTypeIs, logMsgRequestType)
OMBRIX_HANDLE_INITIALIZED(FetchDvPortResponse, responseTypeIs, fetchDvPortResponseType)

#undef OMBRIX_HANDLE_INITIALIZED

}  // namespace Ombrix
