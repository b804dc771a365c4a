#pragma once
// The activity lock: one process-wide error-checking mutex followed by a held flag. Every change
// of shared state runs in a section entered through an anchor. A section entered on a thread that
// already holds the lock goes on without locking again and leaves the lock held when it ends.

#include <pthread.h>

#include <atomic>

#include "mox/Ptr.h"

namespace Mox {

struct ActivityLock {
  pthread_mutex_t mutex;     // PTHREAD_MUTEX_ERRORCHECK: re-locking gives EDEADLK, not a hang
  std::atomic<U8> held{0};   // 1 while a locked section runs (also across its unlocked sub-sections)
};

// Locked section: locks (EDEADLK: this thread holds it already, go on without owning it; another
// error: ErrnoException(error, "Failed to grab lock")), saves the held flag and sets it. The
// destructor restores the flag and unlocks if it locked ("Failed to release the lock"); it does
// the same when the section ends by an exception, and then never throws over it.
class ActivityLockAnchor {
 public:
  ActivityLockAnchor();
  ~ActivityLockAnchor() noexcept(false);
  ActivityLockAnchor(const ActivityLockAnchor&) = delete;
  ActivityLockAnchor& operator=(const ActivityLockAnchor&) = delete;

  static ActivityLock& lock() noexcept;
  // False in a nested section.
  bool owns() const noexcept { return owns_; }

 private:
  int exceptions_;
  U8 savedHeld_;
  bool owns_;
};

// Unlocked section inside a locked one: a clear held flag throws InternalException("Lock Protocol
// exception -- unlocking an unreleasable lock"); then it unlocks ("Failed to release the lock");
// the held flag is left as it is. The destructor locks again (EDEADLK: InternalException("Lock
// was already grabbed in UnlockAnchor destructor!"); another error: "Failed to grab lock"), also
// when the section ends by an exception.
class ActivityUnlockAnchor {
 public:
  ActivityUnlockAnchor();
  ~ActivityUnlockAnchor() noexcept(false);
  ActivityUnlockAnchor(const ActivityUnlockAnchor&) = delete;
  ActivityUnlockAnchor& operator=(const ActivityUnlockAnchor&) = delete;

  static ActivityLock& lock() noexcept { return ActivityLockAnchor::lock(); }

 private:
  int exceptions_;
};

}  // namespace Mox
