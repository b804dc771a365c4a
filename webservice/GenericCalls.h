#pragma once
// What a generic call of a worker's or handler's operation goes through before the operation
// runs (the schema names them with the function's `guard` flag; the generated wrappers call them
// once the arguments are checked). Each returns what the call holds while the operation runs,
// empty when it holds nothing, or raises instead of letting the call go on.

#include "mox/ActivityLock.h"
#include "webservice/HandlerLock.h"

namespace Ombrix {

class WebServiceThread;
class SoapRequestHandler;
class RestRequestHandler;

// A call of a handler's operation: the handler's lock, or the busy error when its worker (or
// another generic call) is processing a request.
HandlerLock::Hold genericHandlerCall(const SoapRequestHandler& handler, const char* function);
HandlerLock::Hold genericHandlerCall(const RestRequestHandler& handler, const char* function);
// A worker's processing of a request, which runs its handler: that handler's lock.
HandlerLock::Hold genericHandlerCall(const WebServiceThread& worker, const char* function);
// The stop: refused before the stop signal is given unless the caller holds the activity lock,
// which the stop gives up while it joins the consumer.
HandlerLock::Hold genericStopCall(const WebServiceThread& worker, const char* function);
// An operation on the request queue: the activity lock, which the consumer holds when it takes a
// request (a section the caller already holds is entered again). The semaphore is not posted.
Mox::ActivityLockAnchor genericQueueCall(const WebServiceThread& worker, const char* attribute);
// An operation only the consumer may run (the semaphore wait, which would take the consumer's
// wake-up): always refused, with Mox::ErrnoException(EPERM, "<function>: a generic call would
// take the consumer's wake-up").
HandlerLock::Hold genericCallRefused(const WebServiceThread& worker, const char* function);

}  // namespace Ombrix
