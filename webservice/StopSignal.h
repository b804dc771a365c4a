#pragma once
// The lifecycle of a worker thread's consumer: started at most once, stopped at most once, joined
// exactly once. The consumer tests the stop signal after every wake-up without blocking; the first
// stop request gives it, and every stopping path (destroy, the destructors) joins the consumer
// through it, so that the consumer is joined exactly once whoever gets there first.
//
// The start-up and the stopping paths rest on this state alone, never on the worker's
// `initialized` attribute: that one is a plain flag that anyone may write, also generically.
//
// It is a synchronisation object: like a mutex it is used through const references (the worker's
// read accessor), so its state is mutable.

#include <pthread.h>

#include <atomic>
#include <mutex>

namespace Ombrix {

class StopSignal {
 public:
  StopSignal() = default;
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // Claims the start-up: true for the one caller that may start the consumer, which then reports
  // started() or startFailed(); false once that has happened, or after a stop.
  bool claimStart() const noexcept {
    U8 expected = kIdle;
    return !given() && state_.compare_exchange_strong(expected, kStarting, std::memory_order_acq_rel);
  }
  void started() const noexcept { state_.store(kRunning, std::memory_order_release); }
  // Nothing runs: a later start-up may try again.
  void startFailed() const noexcept { state_.store(kIdle, std::memory_order_release); }
  // A consumer was started (it may have ended since): its thread must be joined, and the
  // semaphore it waited on destroyed after that.
  bool running() const noexcept { return state_.load(std::memory_order_acquire) == kRunning; }

  // Gives the signal. True when this call gave it, false when it had been given before.
  bool give() const noexcept { return !given_.exchange(true, std::memory_order_acq_rel); }
  bool given() const noexcept { return given_.load(std::memory_order_acquire); }

  // Joins `thread` unless that has been done: the first caller joins, a caller that comes while
  // that join runs waits for it to end, a later caller returns at once. `thread` must not be the
  // calling thread.
  void join(pthread_t thread) const noexcept { settle(thread, &pthread_join); }
  // For the thread itself: it is detached instead, and later joins return at once.
  void detach(pthread_t thread) const noexcept { settle(thread, nullptr); }
  bool joined() const noexcept { return joined_.load(std::memory_order_acquire); }

 private:
  using U8 = unsigned char;
  static constexpr U8 kIdle = 0, kStarting = 1, kRunning = 2;

  void settle(pthread_t thread, int (*join)(pthread_t, void**)) const noexcept {
    std::call_once(once_, [&] {
      if (join) join(thread, nullptr);
      else pthread_detach(thread);
      joined_.store(true, std::memory_order_release);
    });
  }

  mutable std::atomic<U8> state_{kIdle};
  mutable std::atomic<bool> given_{false};
  mutable std::atomic<bool> joined_{false};
  mutable std::once_flag once_;
};

}  // namespace Ombrix
