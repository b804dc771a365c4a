/*
 * Exercises the one shared activity lock through its two scope anchors: one takes the lock for a
 * section, the other gives it up inside such a section and takes it back on leaving. The tests
 * watch the held flag and the mutex separately, because the two differ while a section is
 * unlocked. As all tests use the same lock, each has to leave it free for the next.
 */
#include "mox/ActivityLock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "mox/Exception.h"

namespace {

using Mox::ActivityLockAnchor;
using Mox::ActivityUnlockAnchor;

// Asks from another thread whether the activity lock is taken.
bool lockedElsewhere() {
  bool locked = false;
  std::thread t([&] {
    int rc = pthread_mutex_trylock(&ActivityLockAnchor::lock().mutex);
    locked = rc == EBUSY;
    // Undoes a successful try at once, since the thread is about to end and would leave the mutex
    // locked.
    if (rc == 0) pthread_mutex_unlock(&ActivityLockAnchor::lock().mutex);
  });
  t.join();
  return locked;
}

Mox::U8 held() { return ActivityLockAnchor::lock().held.load(); }

TEST(ActivityLock, NestedSectionsNeitherBlockNorUnlock) {
  ASSERT_EQ(held(), 0);
  {
    ActivityLockAnchor outer;
    EXPECT_TRUE(outer.owns());
    EXPECT_EQ(held(), 1);
    {
      ActivityLockAnchor inner;  // same thread: EDEADLK, goes on
      EXPECT_FALSE(inner.owns());
      EXPECT_EQ(held(), 1);
    }
    // The inner anchor never owned the lock, so its end must change neither flag nor mutex; the
    // outer section is still running.
    EXPECT_EQ(held(), 1);
    EXPECT_TRUE(lockedElsewhere());
  }
  EXPECT_EQ(held(), 0);
  EXPECT_FALSE(lockedElsewhere());
}

// The first throw unwinds an anchor that does not own the lock, the second one that does; only the
// second may release it.
TEST(ActivityLock, HeldFlagRestoredWhenTheSectionThrows) {
  try {
    ActivityLockAnchor outer;
    try {
      ActivityLockAnchor inner;
      throw std::runtime_error("inner");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(held(), 1);
    EXPECT_TRUE(lockedElsewhere());
    throw std::runtime_error("outer");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "outer");
  }
  EXPECT_EQ(held(), 0);
  EXPECT_FALSE(lockedElsewhere());
}

TEST(ActivityLock, AnotherThreadWaitsForTheSection) {
  std::atomic<int> step{0};
  // Declared outside the section so that the join comes after the release; joining inside would
  // deadlock.
  std::thread other;
  {
    ActivityLockAnchor a;
    other = std::thread([&] {
      ActivityLockAnchor b;
      EXPECT_EQ(step.load(), 1);  // only after the first section ended
      step = 2;
    });
    // Gives the other thread time to reach the lock. If it did not block there, it would read step
    // 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    step = 1;
  }
  other.join();
  EXPECT_EQ(step.load(), 2);
}

TEST(ActivityLock, ReleaseFailureIsReported) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the deliberate unlock by a non-owner is itself reported by ThreadSanitizer";
#endif
  try {
    {
      ActivityLockAnchor a;
      pthread_mutex_unlock(&ActivityLockAnchor::lock().mutex);  // the section's own unlock then fails
    }
    // Does not return from the test, so the flag is still checked below.
    ADD_FAILURE() << "the anchor throws on leaving";
  } catch (const Mox::ErrnoException& e) {
    EXPECT_STREQ(e.what(), "Failed to release the lock");
    EXPECT_EQ(e.error(), EPERM);
  }
  EXPECT_EQ(held(), 0);
}

TEST(ActivityUnlock, UnreleasableLockIsAProtocolError) {
  try {
    // No section is open, so there is nothing to unlock and the constructor itself throws.
    ActivityUnlockAnchor u;
    FAIL();
  } catch (const Mox::InternalException& e) {
    EXPECT_STREQ(e.what(), "Lock Protocol exception -- unlocking an unreleasable lock");
  }
}

TEST(ActivityUnlock, RunsUnlockedAndLocksAgainAlsoOnException) {
  ActivityLockAnchor a;
  {
    ActivityUnlockAnchor u;
    EXPECT_FALSE(lockedElsewhere());
    EXPECT_EQ(held(), 1);  // the flag is left as it is
  }
  EXPECT_TRUE(lockedElsewhere());
  try {
    // Unwinding has to lock again as well, or the outer anchor would fail when it releases a mutex
    // it no longer owns.
    ActivityUnlockAnchor u;
    throw std::runtime_error("join failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(lockedElsewhere());
}

TEST(ActivityUnlock, LockTakenInsideTheSectionIsReported) {
  ActivityLockAnchor a;
  try {
    ActivityUnlockAnchor u;
    // Leaves this thread owning the mutex before the anchor tries to take it back.
    pthread_mutex_lock(&ActivityLockAnchor::lock().mutex);
  } catch (const Mox::InternalException& e) {
    EXPECT_STREQ(e.what(), "Lock was already grabbed in UnlockAnchor destructor!");
  }
  EXPECT_TRUE(lockedElsewhere());  // still ours; the section below releases it
}

}  // namespace
