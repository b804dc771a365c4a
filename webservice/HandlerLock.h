#pragma once
// The lock of one request handler (a state machine): it keeps the handler's single session (the
// gSOAP context of a vCenter state machine, the transfer state of a vShield one) to one caller at
// a time. The worker's consumer holds it while it processes a request and waits for it; a generic
// call holds it while the called operation runs and never waits, since the consumer may hold it
// for ever (the update loop). Taking it again on the thread that holds it is allowed.

#include <mutex>

namespace Ombrix {

class HandlerLock {
 public:
  using Hold = std::unique_lock<std::recursive_mutex>;

  HandlerLock() = default;
  HandlerLock(const HandlerLock&) = delete;
  HandlerLock& operator=(const HandlerLock&) = delete;

  // The consumer: waits while a generic call runs.
  Hold hold() const { return Hold(mutex_); }
  // A generic call of `function`: while another thread holds the lock it fails at once with
  // Mox::ErrnoException(EBUSY, "<function>: the handler is busy with another request").
  Hold tryHold(const char* function) const;

 private:
  mutable std::recursive_mutex mutex_;
};

}  // namespace Ombrix
