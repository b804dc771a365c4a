#pragma once
// Intrusive hash map behind the generated keyed collections.
//
// Members are kept in one global order that depends on the keys alone: ascending bit-reversed
// key hash, equal values by ascending key. With 2^k buckets a member sits in the bucket named by
// the top k bits of its bit-reversed hash and each chain is kept in that order, so visiting the
// buckets from 0 upwards gives the same order whatever the bucket count or insertion history.
// Growing splits each chain in two and shrinking concatenates neighbours, both in linear time.
//
// The chain link lives in the member itself (an entity's moxCollectionLink_, an entry's
// moxNext_), so a member is in at most one map and insertion allocates nothing but the
// occasional bucket array. The map holds one counted reference per member.

#include <memory>
#include <type_traits>
#include <utility>

#include "mox/Exception.h"
#include "mox/Ptr.h"
#include "mox/StableIter.h"

namespace Mox {

constexpr U32 bitReverse(U32 v) noexcept {
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
  return (v >> 16) | (v << 16);
}

// A number key is its own hash; text keys bring their own hash().
template <class K>
U32 keyHash(const K& k) noexcept {
  if constexpr (std::is_integral_v<K> || std::is_enum_v<K>) {
    return static_cast<U32>(k);
  } else {
    return k.hash();
  }
}

// Traits: using Key; using Link (the class the chain link points to, a base of Node);
// static Link*& link(Link&) (the member's chain link); static decltype(auto) key(const Node&);
// static U32 hashOf(const Node&) (the key's hash, may be cached in the member).
template <class Node, class Traits>
class HashMap {
  using Link = typename Traits::Link;

 public:
  using Key = typename Traits::Key;
  using NodeType = Node;
  static decltype(auto) keyOf(const Node& n) noexcept { return Traits::key(n); }

  HashMap() noexcept = default;
  // The size argument is a hint only: the bucket array is allocated on the first insertion so
  // that an empty collection costs nothing.
  explicit HashMap(U32) noexcept {}
  HashMap(const HashMap&) = delete;
  HashMap& operator=(const HashMap&) = delete;
  ~HashMap() { discardAll(); }

  U32 count() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  // Advanced by every insertion and removal; iterators compare it to notice changes.
  U32 version() const noexcept { return version_; }
  U32 bucketCount() const noexcept { return buckets_ ? (U32{1} << log2_) : 0; }

  Node* find(const Key& k) const noexcept {
    if (count_ == 0) return nullptr;
    for (Link* l = buckets_[bucketOf(bitReverse(keyHash(k)))]; l; l = Traits::link(*l)) {
      if (Traits::key(*node(l)) == k) return node(l);
    }
    return nullptr;
  }

  // Links n under its key, which must be absent, and takes a reference to it.
  void insert(Node* n) {
    if (!buckets_) allocate(0);
    else if (count_ >= bucketCount() && log2_ < kMaxLog2) grow();
    const U32 rh = bitReverse(Traits::hashOf(*n));
    Link** at = &buckets_[bucketOf(rh)];
    while (*at && before(*node(*at), rh, Traits::key(*n))) at = &Traits::link(**at);
    // The chain is sorted, so a member with the same key would be right here.
    MOX_ASSERT(!*at || !(Traits::key(*node(*at)) == Traits::key(*n)));
    n->newRef();
    Traits::link(*n) = *at;
    *at = n;
    ++count_;
    ++version_;
  }

  // Unlinks the member with key k and hands over the map's reference (null when absent).
  Ptr<Node> remove(const Key& k) {
    if (count_ == 0) return nullptr;
    for (Link** at = &buckets_[bucketOf(bitReverse(keyHash(k)))]; *at; at = &Traits::link(**at)) {
      if (Traits::key(*node(*at)) == k) return unlinkAt(at, true);
    }
    return nullptr;
  }

  // Removes the members one at a time in map order, calling after(member) once each member has
  // left the map; after() may change the map. Frees the bucket array at the end.
  template <class F>
  void deleteAll(F&& after) {
    U32 from = 0;
    while (count_) {
      while (!buckets_[from]) ++from;
      Ptr<Node> gone = unlinkAt(&buckets_[from], false);
      const U32 seen = version_;
      after(gone);
      // A callback that inserted may have grown the array or filled an earlier bucket.
      if (version_ != seen) from = 0;
    }
    release();
  }

  // Drops every member without telling anyone. The map is empty before the first member is
  // released, so a destructor that runs meanwhile sees a consistent map.
  void discardAll() noexcept {
    std::unique_ptr<Link*[]> old = std::move(buckets_);
    const U32 n = old ? (U32{1} << log2_) : 0;
    count_ = 0;
    log2_ = 0;
    ++version_;
    for (U32 b = 0; b < n; ++b) {
      for (Link* l = old[b]; l;) {
        Link* next = Traits::link(*l);
        Traits::link(*l) = nullptr;
        node(l)->delRef();
        l = next;
      }
    }
  }

  // First member in map order, or null; *bucket receives its bucket (-1 for none).
  Node* first(S32* bucket) const noexcept { return firstFrom(0, bucket); }

  // Successor of member n in map order, following the chain.
  Node* successor(const Node& n, S32* bucket) const noexcept {
    if (Link* l = Traits::link(const_cast<Node&>(n))) return node(l);
    return firstFrom(static_cast<U32>(*bucket) + 1, bucket);
  }

  // First member at (inclusive) or strictly after the place of key k in map order, whether or
  // not k is present.
  Node* seek(const Key& k, bool inclusive, S32* bucket) const noexcept {
    if (count_ == 0) {
      *bucket = -1;
      return nullptr;
    }
    const U32 rh = bitReverse(keyHash(k));
    const U32 b = bucketOf(rh);
    for (Link* l = buckets_[b]; l; l = Traits::link(*l)) {
      if (inclusive ? !before(*node(l), rh, k) : after(*node(l), rh, k)) {
        *bucket = static_cast<S32>(b);
        return node(l);
      }
    }
    return firstFrom(b + 1, bucket);
  }

  template <bool kConst>
  using Iter = internal::StableIter<HashMap, Node, S32, kConst>;
  using IteratorConst = Iter<true>;
  using Iterator = Iter<false>;

 private:
  template <class, class, class, bool>
  friend class internal::StableIter;
  // The iterator's steps; its cursor is the current member's bucket.
  Node* iterFirst(S32& bucket) const noexcept { return first(&bucket); }
  Node* iterFrom(const Key& k, S32& bucket) const noexcept { return seek(k, true, &bucket); }
  Node* iterNext(const Node& n, S32& bucket) const noexcept { return successor(n, &bucket); }
  Node* iterAfter(const Node& n, S32& bucket) const noexcept { return seek(Traits::key(n), false, &bucket); }

  static constexpr U8 kMaxLog2 = 30;
  static constexpr U8 kMinShrinkLog2 = 3;

  static Node* node(Link* l) noexcept { return static_cast<Node*>(l); }
  U32 bucketOf(U32 rh) const noexcept { return log2_ ? rh >> (32 - log2_) : 0; }
  // Is n strictly before / after the place (rh, k)?
  static bool before(const Node& n, U32 rh, const Key& k) noexcept {
    const U32 nrh = bitReverse(Traits::hashOf(n));
    return nrh < rh || (nrh == rh && Traits::key(n) < k);
  }
  static bool after(const Node& n, U32 rh, const Key& k) noexcept {
    const U32 nrh = bitReverse(Traits::hashOf(n));
    return nrh > rh || (nrh == rh && k < Traits::key(n));
  }

  Node* firstFrom(U32 b, S32* bucket) const noexcept {
    const U32 n = bucketCount();
    for (; b < n; ++b) {
      if (buckets_[b]) {
        *bucket = static_cast<S32>(b);
        return node(buckets_[b]);
      }
    }
    *bucket = -1;
    return nullptr;
  }

  Ptr<Node> unlinkAt(Link** at, bool mayShrink) {
    Link* l = *at;
    *at = Traits::link(*l);
    Traits::link(*l) = nullptr;
    --count_;
    ++version_;
    if (mayShrink && log2_ > kMinShrinkLog2 && count_ < (bucketCount() >> 2)) shrink();
    return Ptr<Node>::adopt(node(l));
  }

  void allocate(U8 log2) {
    buckets_.reset(new Link*[U32{1} << log2]());
    log2_ = log2;
  }
  void release() noexcept {
    buckets_.reset();
    log2_ = 0;
  }

  // Bucket b of 2^k splits into 2b and 2b+1 of 2^(k+1); its chain is sorted, so the members
  // whose next bit is 0 come first.
  void grow() {
    const U32 n = bucketCount();
    std::unique_ptr<Link*[]> next(new Link*[n * 2]());
    const U32 bit = U32{1} << (31 - log2_);
    for (U32 b = 0; b < n; ++b) {
      Link* head = buckets_[b];
      Link** cut = &head;
      while (*cut && !(bitReverse(Traits::hashOf(*node(*cut))) & bit)) cut = &Traits::link(**cut);
      next[2 * b + 1] = *cut;
      *cut = nullptr;
      next[2 * b] = head;
    }
    buckets_ = std::move(next);
    ++log2_;
  }

  // Buckets 2b and 2b+1 are neighbours in map order: concatenating them keeps the order.
  void shrink() {
    const U32 n = bucketCount() / 2;
    std::unique_ptr<Link*[]> next(new Link*[n]());
    for (U32 b = 0; b < n; ++b) {
      Link* head = buckets_[2 * b];
      Link** end = &head;
      while (*end) end = &Traits::link(**end);
      *end = buckets_[2 * b + 1];
      next[b] = head;
    }
    buckets_ = std::move(next);
    --log2_;
  }

  std::unique_ptr<Link*[]> buckets_;
  U32 count_ = 0;
  U32 version_ = 0;
  U8 log2_ = 0;
};

}  // namespace Mox
