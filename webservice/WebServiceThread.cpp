// Worker threads: start-up, the consumer loop, queueing and the stop.
//
// Locking: the queue and lastWakeUpTime are guarded by the activity lock; the handler runs
// without it, under its own lock (webservice/HandlerLock.h), which the consumer holds while it
// processes a request. The stop signal, the semaphore and the thread handle need no lock: the
// signal is atomic, the semaphore is its own synchronisation, and the handle is written before
// the worker is handed out.

#include "webservice/WebServiceThread.h"

#include <cxxabi.h>
#include <pthread.h>
#include <semaphore.h>

#include <cerrno>
#include <ctime>
#include <exception>
#include <string>

#include "mox/ActivityLock.h"
#include "mox/Clock.h"
#include "mox/Exception.h"
#include "mox/Trace.h"
#include "util/Signals.h"
#include "webservice/GenericCalls.h"

namespace Ombrix {

namespace {

MOX_TRACE_HANDLE(trace, "Ombrix")

// On a consumer thread: its worker, until the worker is destroyed on that very thread (the
// handler dropped the last reference); the loop must not touch it after that.
thread_local const WebServiceThread* tlsOwnWorker = nullptr;

unsigned long threadId() noexcept { return static_cast<unsigned long>(pthread_self()); }

const void* address(const WebServiceThread* w) noexcept { return static_cast<const void*>(w); }

// The request kinds a worker accepts, by the worker's kind; null for the base, which accepts any.
const char* kindMismatch(const WebServiceThread& worker, const WebServiceRequest* request) noexcept {
  if (dynamic_cast<const SoapThread*>(&worker)) {
    return dynamic_cast<const SoapRequest*>(request) ? nullptr : "WebServiceRequest is not a SoapRequest";
  }
  if (dynamic_cast<const RestThread*>(&worker)) {
    return dynamic_cast<const RestRequest*>(request) ? nullptr : "WebServiceRequest is not a RestRequest";
  }
  return request ? nullptr
                 : "null webServiceRequest parameter to Ombrix::WebServiceThread::addWebServiceRequest not allowed";
}

// True when the calling thread holds the activity lock: an error-checking mutex reports a re-lock
// by its owner at once, and a deadline in the past makes the attempt return at once otherwise.
bool activityLockHeldHere() noexcept {
  pthread_mutex_t* mutex = &Mox::ActivityLockAnchor::lock().mutex;
  const timespec past{0, 0};
  int rc = pthread_mutex_timedlock(mutex, &past);
  if (rc == 0) pthread_mutex_unlock(mutex);
  return rc == EDEADLK;
}

// Stops and joins the consumer of a worker that is going away; never throws. With the activity
// lock held by the caller it is destroy(), which gives the lock up for the join; otherwise the
// consumer is joined directly. On the consumer thread itself the thread is detached instead and
// the loop is told to end as soon as the handler returns.
void stopConsumer(WebServiceThread& worker) noexcept {
  const StopSignal& stop = worker.exit();
  if (!stop.running() || stop.joined()) return;
  if (tlsOwnWorker != &worker && activityLockHeldHere()) {
    try {
      worker.destroy();
    } catch (const std::exception& e) {
      MOX_TRACE(trace(), 0, "Failed to stop the consumer of WebServiceThread " << address(&worker) << ": "
                                                                                   << e.what());
    } catch (...) {
    }
    if (stop.joined()) return;
  }
  if (stop.give()) worker.doSemPost();
  if (tlsOwnWorker == &worker) {
    MOX_TRACE(trace(), 0, "WebServiceThread " << address(&worker) << " destroyed on its own consumer thread");
    stop.detach(pthread_self());
    tlsOwnWorker = nullptr;
    return;
  }
  stop.join(worker.threadHandle());
  MOX_TRACE(trace(), 6, "Consumer thread exited for WebServiceThread " << address(&worker));
}

// The handler a worker hands its requests to, kept alive by `keep` (the request may release the
// worker, and with it the worker's hold on the handler); null for a worker without one.
const HandlerLock* handlerLockOf(const WebServiceThread& worker, Mox::Ptr<const Mox::PtrInterface>& keep) {
  if (const auto* soap = dynamic_cast<const SoapThread*>(&worker)) {
    if (const SoapRequestHandler* h = soap->soapRequestHandler().ptr()) {
      keep = soap->soapRequestHandler();
      return &h->processing();
    }
  } else if (const auto* rest = dynamic_cast<const RestThread*>(&worker)) {
    if (const RestRequestHandler* h = rest->restRequestHandler().ptr()) {
      keep = rest->restRequestHandler();
      return &h->processing();
    }
  }
  return nullptr;
}

// One turn's request, run outside the activity lock and under the handler's. Nothing that escapes
// the handler ends the consumer.
void processOne(WebServiceThread& worker, const WebServiceRequest::PtrConst& request) {
  Mox::Ptr<const Mox::PtrInterface> handler;
  const HandlerLock* lock = handlerLockOf(worker, handler);
  try {
    HandlerLock::Hold hold = lock ? lock->hold() : HandlerLock::Hold();
    worker.processWebServiceRequest(request);
  } catch (const abi::__forced_unwind&) {
    throw;  // thread cancellation must unwind
  } catch (const std::exception& e) {
    MOX_TRACE(trace(), 0, "Exception processing request " << request->name() << ": " << e.what());
  } catch (...) {
    MOX_TRACE(trace(), 0, "Unknown exception processing request " << request->name());
  }
}

}  // namespace

void* consumer(void* arg) {
  auto* worker = static_cast<WebServiceThread*>(arg);
  MOX_TRACE(trace(), 5, "void* Ombrix::consumer(void*)");
  if (int rc = blockSigPipeInCallingThread(); rc != 0) {
    MOX_TRACE(trace(), 0, "Failed to block SIGPIPE in consumer thread " << threadId() << ": error " << rc);
  }
  tlsOwnWorker = worker;
  for (;;) {
    MOX_TRACE(trace(), 9, "Consumer thread " << threadId() << " waiting.");
    worker->doSemWait();
    if (worker->doShutdown()) {
      MOX_TRACE(trace(), 9, "Consumer thread " << threadId() << " exiting.");
      return nullptr;
    }
    WebServiceRequest::PtrConst request;
    try {
      Mox::ActivityLockAnchor section;
      worker->lastWakeUpTimeIs(Mox::now());
      request = worker->requestDeq();
    } catch (const std::exception& e) {
      // A request taken before the lock failed to be released still runs.
      MOX_TRACE(trace(), 0, "Consumer thread " << threadId() << " could not take a request: " << e.what());
    }
    if (!request) continue;
    processOne(*worker, request);
    request = nullptr;
    if (tlsOwnWorker != worker) return nullptr;
  }
}

// -- WebServiceThread ------------------------------------------------------------------------

WebServiceThread::~WebServiceThread() {
  stopConsumer(*this);
  if (exit_.running()) sem_destroy(&sem_);
  // Requests still queued are released unprocessed.
  request_.discardAll();
}

void WebServiceThread::exitIs(const StopSignal&) { MOX_ASSERT_MSG(false, "exitIs should never be called"); }

void WebServiceThread::handleInitialized() {
  // One start-up per worker: a second one would leave a second consumer on the same queue and
  // re-initialise the semaphore the first one waits on. `initialized` may have been written since;
  // a running worker only gets it back.
  if (!exit_.claimStart()) {
    if (exit_.running() && !exit_.given()) initializedIs(true);
    return;
  }
  MOX_TRACE(trace(), 5, "void Ombrix::WebServiceThread::handleInitialized()");
  lastWakeUpTimeIs(Mox::now());
  if (sem_init(&sem_, 0, 0) != 0) {
    const int error = errno;
    exit_.startFailed();
    throw Mox::ErrnoException(error, "Failed to create the semaphore");
  }
  if (int rc = pthread_create(&threadHandle_, nullptr, &consumer, this); rc != 0) {
    sem_destroy(&sem_);
    exit_.startFailed();
    throw Mox::ErrnoException(rc, "Failed to create the consumer thread");
  }
  exit_.started();
  MOX_TRACE(trace(), 6, "Consumer thread created for WebServiceThread " << address(this));
  initializedIs(true);
}

void WebServiceThread::addWebServiceRequest(const Mox::Ptr<const WebServiceRequest>& webServiceRequest) {
  MOX_TRACE(trace(), 5,
            "void Ombrix::WebServiceThread::addWebServiceRequest(const Ombrix::WebServiceRequest::PtrConst&)");
  if (const char* error = kindMismatch(*this, webServiceRequest.ptr())) Mox::throwRangeException(error);
  MOX_TRACE(trace(), 5, "webServiceRequest: " << webServiceRequest->name());
  Mox::ActivityLockAnchor section;
  requestEnq(webServiceRequest);
  doSemPost();
}

void WebServiceThread::clearWebServiceRequests() {
  MOX_TRACE(trace(), 5, "void Ombrix::WebServiceThread::clearWebServiceRequests()");
  // The semaphore keeps its posts: the consumer wakes once per dropped request and finds nothing.
  Mox::ActivityLockAnchor section;
  requestDelAll();
}

void WebServiceThread::processWebServiceRequest(const Mox::Ptr<const WebServiceRequest>&) {
  MOX_TRACE(trace(), 5,
            "virtual void Ombrix::WebServiceThread::processWebServiceRequest(const "
            "Ombrix::WebServiceRequest::PtrConst&)");
  MOX_ASSERT_MSG(false, "Call to unimplemented base class method");
}

bool WebServiceThread::doShutdown() { return exit_.given(); }

void WebServiceThread::doSemPost() { sem_post(&sem_); }

void WebServiceThread::doSemWait() {
  // A signal handler interrupting the wait is no post.
  while (sem_wait(&sem_) != 0 && errno == EINTR) {
  }
}

void WebServiceThread::destroy() {
  MOX_TRACE(trace(), 5, "void Ombrix::WebServiceThread::destroy()");
  if (!exit_.running()) return;
  if (exit_.give()) doSemPost();
  // Called again after the consumer has been joined: nothing left to do.
  if (exit_.joined()) return;
  // Called by the handler on the consumer itself: it ends after the request in hand.
  if (tlsOwnWorker == this) return;
  {
    Mox::ActivityUnlockAnchor unlocked;
    exit_.join(threadHandle_);
  }
  MOX_TRACE(trace(), 6, "Consumer thread exited for WebServiceThread " << address(this));
}

// -- Handlers ----------------------------------------------------------------------------------

// The lock is part of the handler's identity, never replaced.
void SoapRequestHandler::processingIs(const HandlerLock&) { MOX_ASSERT_MSG(false, "processingIs should never be called"); }
void RestRequestHandler::processingIs(const HandlerLock&) { MOX_ASSERT_MSG(false, "processingIs should never be called"); }

void SoapRequestHandler::processSoapRequest(const Mox::Ptr<const SoapRequest>&) {
  MOX_TRACE(trace(), 5,
            "virtual void Ombrix::SoapRequestHandler::processSoapRequest(const Ombrix::SoapRequest::PtrConst&)");
  MOX_ASSERT_MSG(false, "Call to unimplemented base class method");
}

void RestRequestHandler::processRestRequest(const Mox::Ptr<const RestRequest>&) {
  MOX_TRACE(trace(), 5,
            "virtual void Ombrix::RestRequestHandler::processRestRequest(const Ombrix::RestRequest::PtrConst&)");
  MOX_ASSERT_MSG(false, "Call to unimplemented base class method");
}

// -- SoapThread and RestThread ---------------------------------------------------------------

// The consumer stops before the handler is released: it may call the handler until it ends.
SoapThread::~SoapThread() { stopConsumer(*this); }
RestThread::~RestThread() { stopConsumer(*this); }

void SoapThread::processWebServiceRequest(const Mox::Ptr<const WebServiceRequest>& webServiceRequest) {
  MOX_TRACE(trace(), 5,
            "virtual void Ombrix::SoapThread::processWebServiceRequest(const Ombrix::WebServiceRequest::PtrConst&)");
  // addWebServiceRequest refuses other kinds, but the queue can also be filled without it.
  Mox::Ptr<const SoapRequest> soapRequest = Mox::ptrCast<const SoapRequest>(webServiceRequest);
  if (!soapRequest) {
    MOX_TRACE(trace(), 0, "WebServiceRequest is not a SoapRequest: "
                              << (webServiceRequest ? webServiceRequest->name().string() : Mox::String8("null")));
    return;
  }
  Mox::Ptr<SoapRequestHandler> handler = soapRequestHandler_;
  if (handler) handler->processSoapRequest(soapRequest);
}

void RestThread::processWebServiceRequest(const Mox::Ptr<const WebServiceRequest>& webServiceRequest) {
  MOX_TRACE(trace(), 5,
            "virtual void Ombrix::RestThread::processWebServiceRequest(const Ombrix::WebServiceRequest::PtrConst&)");
  Mox::Ptr<const RestRequest> restRequest = Mox::ptrCast<const RestRequest>(webServiceRequest);
  if (!restRequest) {
    MOX_TRACE(trace(), 0, "WebServiceRequest is not a RestRequest: "
                              << (webServiceRequest ? webServiceRequest->name().string() : Mox::String8("null")));
    return;
  }
  Mox::Ptr<RestRequestHandler> handler = restRequestHandler_;
  if (handler) handler->processRestRequest(restRequest);
}

// -- Factories -------------------------------------------------------------------------------

namespace {

// The consumer starts only once the worker, handler included, is complete.
template <class Thread, class Handler>
Mox::Ptr<Thread> startWorker(const Mox::Ptr<Handler>& handler, const char* nullError) {
  if (!handler) Mox::throwRangeException(nullError);
  Mox::Ptr<Thread> worker = Mox::Ptr<Thread>::adopt(new Thread(handler));
  worker->handleInitialized();
  worker->hasNotificationActiveIs(true);
  return worker;
}

}  // namespace

Mox::Ptr<SoapThread> soapThreadFactory(const Mox::Ptr<SoapRequestHandler>& soapRequestHandler) {
  return startWorker<SoapThread>(soapRequestHandler,
                                 "null soapRequestHandler parameter to Ombrix::soapThreadFactory not allowed");
}

Mox::Ptr<RestThread> restThreadFactory(const Mox::Ptr<RestRequestHandler>& restRequestHandler) {
  return startWorker<RestThread>(restRequestHandler,
                                 "null restRequestHandler parameter to Ombrix::restThreadFactory not allowed");
}

// -- What generic calls go through ----------------------------------------------------------

HandlerLock::Hold genericHandlerCall(const SoapRequestHandler& handler, const char* function) {
  return handler.processing().tryHold(function);
}

HandlerLock::Hold genericHandlerCall(const RestRequestHandler& handler, const char* function) {
  return handler.processing().tryHold(function);
}

HandlerLock::Hold genericHandlerCall(const WebServiceThread& worker, const char* function) {
  Mox::Ptr<const Mox::PtrInterface> handler;  // the caller's wrapper keeps the worker, and so it
  const HandlerLock* lock = handlerLockOf(worker, handler);
  return lock ? lock->tryHold(function) : HandlerLock::Hold();
}

HandlerLock::Hold genericStopCall(const WebServiceThread&, const char*) {
  if (!activityLockHeldHere()) Mox::throwInternalException("Lock Protocol exception -- unlocking an unreleasable lock");
  return {};
}

Mox::ActivityLockAnchor genericQueueCall(const WebServiceThread&, const char*) { return Mox::ActivityLockAnchor(); }

HandlerLock::Hold genericCallRefused(const WebServiceThread&, const char* function) {
  // Not the not-supported error of operation 0, which would read as a wrong operation: the call
  // is refused for what it would do.
  throw Mox::ErrnoException(EPERM, Mox::String8(std::string(function) + ": a generic call would take the consumer's wake-up"));
}

}  // namespace Ombrix
