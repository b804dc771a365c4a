#pragma once
// The notification loop every mutator runs after storing a change: each registered reactor is
// called once, in list order, from a counted snapshot of the list, so reactors may register,
// unregister or drop each other while the loop runs.

#include <cstddef>
#include <type_traits>

#include "mox/ListRaw.h"
#include "mox/Notifiee.h"

namespace Mox {

// Marks a reactor callback in progress with the exception id the caller expects (0: none, every
// exception is reported to the reactor). Expect::current() tells the innermost one on this thread.
class Expect {
 public:
  explicit Expect(U32 id) noexcept : prev_(current_) { current_ = id; }
  ~Expect() { current_ = prev_; }
  Expect(const Expect&) = delete;
  Expect& operator=(const Expect&) = delete;
  static U32 current() noexcept { return current_; }

 private:
  U32 prev_;
  static inline thread_local U32 current_ = 0;
};

// Counted copy of a reactor list. next() releases the previous reactor and returns the next one
// that someone besides the snapshot still holds; one held only by the snapshot is released
// (which destroys it) and skipped.
class SnapshotIterator {
 public:
  using Node = PtrInterface::NotifieeConst;

  explicit SnapshotIterator(const ListRaw& list);
  ~SnapshotIterator();
  SnapshotIterator(const SnapshotIterator&) = delete;
  SnapshotIterator& operator=(const SnapshotIterator&) = delete;

  Node* next() noexcept;
  std::size_t size() const noexcept { return size_; }

 private:
  static constexpr std::size_t kInline = 8;
  Node* inline_[kInline];
  Node** items_;
  std::size_t size_;
  std::size_t pos_ = 0;
  Node* current_ = nullptr;
};

namespace internal {
// Reports a failed callback to its reactor; nothing escapes, not even from the report.
void reportNotificationException(PtrInterface::NotifieeConst& r, AttributeId id) noexcept;
}  // namespace internal

// Calls callback(R&) on every reactor of list that is an R (others are skipped silently). An
// exception from a callback goes to that reactor's onNotificationException(id) and the loop
// goes on. Nothing is allocated when the list is empty.
template <class R, class F>
void notify(const ListRaw& list, AttributeId id, F&& callback) {
  if (list.empty()) return;
  SnapshotIterator it(list);
  while (PtrInterface::NotifieeConst* r = it.next()) {
    R* typed;
    if constexpr (std::is_base_of_v<R, PtrInterface::NotifieeConst>) typed = r;
    else typed = dynamic_cast<R*>(r);
    if (!typed) continue;
    try {
      Expect guard(0);
      callback(*typed);
    } catch (...) {
      internal::reportNotificationException(*r, id);
    }
  }
}

}  // namespace Mox
