#pragma once
// The iterator of the collection kinds (HashMap, RbTreeMap, LinkQueue): one that survives changes.
// It holds a reference to its current member. While the collection's version is the one it last
// saw it steps to the member's successor; after a change it continues with the first member that
// follows the current member's key, so a member removed meanwhile (the current one included)
// leaves it on a valid place.
//
// C, the collection, gives StableIter friend access to:
//   U32 version() const;
//   Node* iterFirst(Cursor&) const;                  first member, or null
//   Node* iterFrom(const K& k, Cursor&) const;        the member at k, else the first one after it
//   Node* iterNext(const Node& n, Cursor&) const;     n's successor (the collection unchanged)
//   Node* iterAfter(const Node& n, Cursor&) const;    first member after n's key (n may be gone)
// Cursor is whatever the collection needs to remember of the place beside the member.

#include <type_traits>

#include "mox/Ptr.h"

namespace Mox::internal {

// The cursor of a collection whose members say where they stand.
struct NoCursor {};

template <class C, class Node, class Cursor, bool kConst>
class StableIter {
 public:
  using Pointer = std::conditional_t<kConst, const Node*, Node*>;
  using Reference = std::conditional_t<kConst, const Node&, Node&>;

  StableIter() = default;
  explicit StableIter(const C& c) : c_(&c) { reset(); }
  template <class K>
  StableIter(const C& c, const K& k) : c_(&c) {
    startAt(k);
  }

  void reset() { place(c_->iterFirst(cursor_)); }
  // The member with key k, else the first one after k's place, else the end.
  template <class K>
  void startAt(const K& k) {
    place(c_->iterFrom(k, cursor_));
  }
  // At the end the iterator stays where it is.
  void advance() {
    if (!current_) return;
    place(stamp_ == c_->version() ? c_->iterNext(*current_, cursor_) : c_->iterAfter(*current_, cursor_));
  }
  StableIter& operator++() {
    advance();
    return *this;
  }

  Pointer ptr() const noexcept { return current_.ptr(); }
  Pointer operator->() const noexcept { return current_.ptr(); }
  Reference operator*() const noexcept { return *current_; }
  explicit operator bool() const noexcept { return bool(current_); }

 private:
  void place(Node* n) {
    stamp_ = c_->version();
    current_ = Ptr<Node>(n);
  }

  U32 stamp_ = 0;
  const C* c_ = nullptr;
  Cursor cursor_{};
  Ptr<Node> current_;
};

// The deleting iterator of a generated collection: the storage's iterator that also holds the
// owner, so that deleteNotify(member), called for a member that has just left, reaches the owner's
// notification step (kNotify, its xNotify) with the member's key.
template <class Storage, class Owner, auto kNotify>
class OwnerIter : public Storage::Iterator {
  using Node = typename Storage::NodeType;

 public:
  OwnerIter() = default;
  OwnerIter(Owner& owner, const Storage& storage) : Storage::Iterator(storage), owner_(&owner) {}
  // Placed on no member: the delete-all walk's, which only tells, and whose reference keeps the
  // owner (and with it the storage being emptied) alive when a reactor lets the last other go.
  explicit OwnerIter(Owner& owner) : owner_(&owner) {}
  void deleteNotify(const Ptr<Node>& m) { (owner_.ptr()->*kNotify)(Storage::keyOf(*m), m); }

 private:
  Ptr<Owner> owner_;
};

}  // namespace Mox::internal
