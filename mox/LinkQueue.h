#pragma once
// First-in first-out queue keyed by a rising 32-bit index, behind the generated queues.
//
// Entries are linked in index order, counted from the first entry's index modulo 2^32, so a
// queue may run past 2^32. The metadata pair {head index, next index} is kept here: the head
// index is the first entry's index (the next index when the queue is empty), the next index a
// lower bound for the next index to give out.
//
// Placing an entry at an explicit index (setAt):
// - on an empty queue any index is accepted and becomes the head index;
// - an index whose successor is the head index is refused: the 32-bit index space is used up
//   ("linkqueue index space full");
// - an absent index between head and tail is linked in at its place;
// - an index after the tail is appended, up to the index the next enqueue would get; the next
//   index becomes index + 1; an index beyond that is refused ("linkqueue index out of range").
// A refused entry leaves the queue unchanged. Iterators that re-find their place after a change,
// and the rule that keeps a lowered next index after the tail, compare indexes by signed distance,
// which holds while a queue spans less than 2^31 indexes.

#include <type_traits>

#include "mox/Exception.h"
#include "mox/Ptr.h"
#include "mox/StableIter.h"

namespace Mox {

enum class LinkQueueError : U8 { indexSpaceFull, indexOutOfRange };
[[noreturn]] void throwLinkQueueError(LinkQueueError);

struct LinkQueueMetadata {
  U32 headIndex = 0;
  U32 nextIndex = 0;
  bool operator==(const LinkQueueMetadata&) const = default;
};

// Node: a QueueEntry<V>.
template <class Node>
class LinkQueue {
  using Link = std::remove_pointer_t<decltype(Node::moxNext_)>;

 public:
  using Key = U32;
  using Metadata = LinkQueueMetadata;
  using NodeType = Node;
  static U32 keyOf(const Node& n) noexcept { return n.index(); }

  LinkQueue() = default;
  LinkQueue(const LinkQueue&) = delete;
  LinkQueue& operator=(const LinkQueue&) = delete;
  ~LinkQueue() { discardAll(); }

  U32 count() const noexcept { return count_; }
  bool empty() const noexcept { return head_ == nullptr; }
  U32 version() const noexcept { return version_; }
  Node* head() const noexcept { return head_; }
  Node* tail() const noexcept { return tail_; }

  LinkQueueMetadata metadata() const noexcept { return {headIndex_, nextIndex_}; }
  // Stores the head index, and the next index when it differs. The entries keep their own
  // indexes, so a head index that disagrees with the first entry cannot misplace anything.
  void metadataIs(const LinkQueueMetadata& m) noexcept {
    headIndex_ = m.headIndex;
    if (m.nextIndex != nextIndex_) nextIndex_ = m.nextIndex;
  }

  // The index the next enqueue gets: the next index, raised to the tail's index + 1 when the
  // tail is not before it (a next index set below the entries counts as before the tail too).
  U32 enqueueIndex() const noexcept {
    if (tail_ && tailNotBefore(nextIndex_)) return tail_->index() + 1;
    return nextIndex_;
  }

  // Head and tail first, then a walk from the head.
  Node* find(U32 index) const noexcept {
    if (!head_) return nullptr;
    if (head_->index() == index) return head_;
    if (tail_->index() == index) return tail_;
    const U32 at = offset(index);
    if (at > offset(tail_->index())) return nullptr;
    for (Node* n = next(*head_); n != tail_; n = next(*n)) {
      const U32 o = offset(n->index());
      if (o == at) return n;
      if (o > at) return nullptr;
    }
    return nullptr;
  }

  // Links n (an absent index) at its place and takes a reference, or throws as described above.
  void setAt(Node* n) {
    const U32 index = n->index();
    if (!head_) {
      n->moxNext_ = nullptr;
      head_ = tail_ = n;
      headIndex_ = index;
      nextIndex_ = index + 1;
    } else {
      if (index + 1 == head_->index()) throwLinkQueueError(LinkQueueError::indexSpaceFull);
      const U32 at = offset(index);
      MOX_ASSERT(at != 0 && at != offset(tail_->index()));  // an absent index
      if (at > offset(tail_->index())) {
        if (at > offset(enqueueIndex())) throwLinkQueueError(LinkQueueError::indexOutOfRange);
        n->moxNext_ = nullptr;
        tail_->moxNext_ = n;
        tail_ = n;
        nextIndex_ = index + 1;
      } else {
        Node* prev = head_;
        while (offset(next(*prev)->index()) < at) prev = next(*prev);
        MOX_ASSERT(next(*prev)->index() != index);
        n->moxNext_ = prev->moxNext_;
        prev->moxNext_ = n;
      }
    }
    n->newRef();
    ++count_;
    ++version_;
  }

  // Unlinks the head and hands over the queue's reference (null when empty).
  Ptr<Node> removeHead() noexcept {
    Node* n = head_;
    if (!n) return nullptr;
    head_ = next(*n);
    n->moxNext_ = nullptr;
    if (!head_) {
      tail_ = nullptr;
      headIndex_ = nextIndex_;
    } else {
      headIndex_ = head_->index();
      if (tailNotBefore(nextIndex_)) nextIndex_ = tail_->index() + 1;
    }
    --count_;
    ++version_;
    return Ptr<Node>::adopt(n);
  }

  // Unlinks the entry at index (null when absent). Removing the tail gives its index out again.
  Ptr<Node> remove(U32 index) noexcept {
    if (!head_) return nullptr;
    if (head_->index() == index) return removeHead();
    Node* prev = head_;
    while (next(*prev) && next(*prev)->index() != index) prev = next(*prev);
    Node* n = next(*prev);
    if (!n) return nullptr;
    prev->moxNext_ = n->moxNext_;
    n->moxNext_ = nullptr;
    if (n == tail_) {
      tail_ = prev;
      nextIndex_ = prev->index() + 1;
    }
    --count_;
    ++version_;
    return Ptr<Node>::adopt(n);
  }

  template <class F>
  void deleteAll(F&& after) {
    while (head_) after(removeHead());
  }

  void discardAll() noexcept {
    Node* n = head_;
    head_ = tail_ = nullptr;
    count_ = 0;
    ++version_;
    while (n) {
      Node* following = next(*n);
      n->moxNext_ = nullptr;
      n->delRef();
      n = following;
    }
  }

  // Its cursor is empty: the current member's index says where it stands.
  template <bool kConst>
  using Iter = internal::StableIter<LinkQueue, Node, internal::NoCursor, kConst>;
  using IteratorConst = Iter<true>;
  using Iterator = Iter<false>;

 private:
  template <class, class, class, bool>
  friend class internal::StableIter;
  Node* iterFirst(internal::NoCursor&) const noexcept { return head_; }
  Node* iterFrom(U32 index, internal::NoCursor&) const noexcept { return firstFrom(index, true); }
  Node* iterNext(const Node& n, internal::NoCursor&) const noexcept { return next(n); }
  Node* iterAfter(const Node& n, internal::NoCursor&) const noexcept { return firstFrom(n.index(), false); }

  static Node* next(const Node& n) noexcept { return static_cast<Node*>(n.moxNext_); }
  // Place of an index in queue order: its distance from the first entry.
  U32 offset(U32 index) const noexcept { return index - head_->index(); }
  // Signed distance from a to b: positive when b comes after a.
  static S32 distance(U32 a, U32 b) noexcept { return static_cast<S32>(b - a); }
  // Whether the tail's index is at or after index. Measured from the head, an index lowered below
  // the first entry would look far beyond the tail, so this is a signed distance from the tail.
  bool tailNotBefore(U32 index) const noexcept { return distance(index, tail_->index()) >= 0; }

  Node* firstFrom(U32 index, bool inclusive) const noexcept {
    for (Node* n = head_; n; n = next(*n)) {
      const S32 d = distance(index, n->index());
      if (d > 0 || (inclusive && d == 0)) return n;
    }
    return nullptr;
  }

  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  U32 count_ = 0;
  U32 version_ = 0;
  U32 headIndex_ = 0;
  U32 nextIndex_ = 0;
};

}  // namespace Mox
