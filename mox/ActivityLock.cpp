/*
 * Sections share one mutex, built on first use, whose EDEADLK result tells a nested section from
 * an outer one. Anchors record the count of exceptions in flight when they start, and their
 * destructors compare it before throwing.
 */
#include "mox/ActivityLock.h"

#include <cerrno>
#include <exception>

#include "mox/Exception.h"

namespace Mox {

namespace {

ActivityLock* makeLock() noexcept {
  auto* l = new ActivityLock;  // never destroyed: sections may run during static destruction
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
  pthread_mutex_init(&l->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  return l;
}

// A destructor that fails while the section is already unwinding keeps the first error.
void raiseUnlessUnwinding(int exceptionsAtStart, const Exception& e) {
  // Compared with the starting count, not with zero: a section begun during unwinding (1 at start,
  // 1 now) may still throw, but 2 now means its own unwinding.
  if (std::uncaught_exceptions() > exceptionsAtStart) return;
  // Rethrown by concrete type, since throwing e itself would slice it to Exception.
  if (auto* errnoError = dynamic_cast<const ErrnoException*>(&e)) throw *errnoError;
  throw static_cast<const InternalException&>(e);
}

}  // namespace

ActivityLock& ActivityLockAnchor::lock() noexcept {
  static ActivityLock* l = makeLock();
  return *l;
}

ActivityLockAnchor::ActivityLockAnchor() : exceptions_(std::uncaught_exceptions()) {
  ActivityLock& l = lock();
  int rc = pthread_mutex_lock(&l.mutex);
  if (rc != 0 && rc != EDEADLK) throw ErrnoException(rc, "Failed to grab lock");
  owns_ = rc == 0;
  // The outer section saves 0 and a nested one saves 1, so ending the nested one leaves the flag
  // set.
  savedHeld_ = l.held.exchange(1, std::memory_order_relaxed);
}

ActivityLockAnchor::~ActivityLockAnchor() noexcept(false) {
  ActivityLock& l = lock();
  // Restored before unlocking; afterwards the store could overwrite the flag of the next thread to
  // lock.
  l.held.store(savedHeld_, std::memory_order_relaxed);
  if (!owns_) return;
  int rc = pthread_mutex_unlock(&l.mutex);
  if (rc != 0) raiseUnlessUnwinding(exceptions_, ErrnoException(rc, "Failed to release the lock"));
}

ActivityUnlockAnchor::ActivityUnlockAnchor() : exceptions_(std::uncaught_exceptions()) {
  ActivityLock& l = lock();
  if (l.held.load(std::memory_order_relaxed) == 0)
    throw InternalException("Lock Protocol exception -- unlocking an unreleasable lock");
  int rc = pthread_mutex_unlock(&l.mutex);
  if (rc != 0) throw ErrnoException(rc, "Failed to release the lock");
}

ActivityUnlockAnchor::~ActivityUnlockAnchor() noexcept(false) {
  int rc = pthread_mutex_lock(&lock().mutex);
  if (rc == EDEADLK)
    raiseUnlessUnwinding(exceptions_, InternalException("Lock was already grabbed in UnlockAnchor destructor!"));
  else if (rc != 0)
    raiseUnlessUnwinding(exceptions_, ErrnoException(rc, "Failed to grab lock"));
}

}  // namespace Mox
