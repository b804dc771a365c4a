#pragma once
// Intrusive list of the reactors registered on one notifier. Reactors are linked through their
// own moxNextReactor_ field, so registering and unregistering never allocate.

#include "mox/Ptr.h"

namespace Mox {

class ListRaw {
 public:
  using Node = PtrInterface::NotifieeConst;

  ListRaw() noexcept = default;
  ListRaw(const ListRaw&) = delete;
  ListRaw& operator=(const ListRaw&) = delete;

  Node* head() const noexcept { return head_; }
  Node* tail() const noexcept { return tail_; }
  U32 count() const noexcept { return count_; }
  // Goes up by one on every append, unlink and clear.
  U32 changeCount() const noexcept { return changeCount_; }
  bool empty() const noexcept { return head_ == nullptr; }

  // Links r at the tail (its link is cleared first).
  void append(const Node* r) noexcept;
  // Searches from the head; repairs head, tail and the predecessor's link. False when absent.
  bool unlink(const Node* r) noexcept;
  // Unlinks every reactor without calling any of them; they lose their notifier, which is going away.
  void clear() noexcept;

 private:
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  U32 count_ = 0;
  U32 changeCount_ = 0;
};

}  // namespace Mox
