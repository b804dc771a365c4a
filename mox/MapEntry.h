#pragma once
// Entry objects of the collections whose members are not entities (maps of texts, numbers or
// references, reference sets and queues). A generated entry class T::MoxX derives from one of
// these and adds nothing but its name.

#include "mox/HashMap.h"
#include "mox/Ptr.h"

namespace Mox {

// {key, value} of a hash map or ordered map. The key's hash is computed once, at construction.
// Members are declared key, value, link, so they are released link first, then value, then key.
template <class K, class V>
class MapEntry : public PtrInterface {
 public:
  using KeyType = K;
  using ValueType = V;

  MapEntry(const K& key, const V& value) : key_(key), value_(value), moxHash_(keyHash(key)) {}

  const K& key() const noexcept { return key_; }
  const V& value() const noexcept { return value_; }
  void valueIs(const V& v) { value_ = v; }
  U32 moxHash() const noexcept { return moxHash_; }

  MapEntry* moxNext_ = nullptr;  // chain link, owned by the map holding the entry

 private:
  const K key_;
  V value_;
  const U32 moxHash_;
};

template <class Node, class K>
struct MapEntryTraits {
  using Key = K;
  using Link = MapEntry<K, typename Node::ValueType>;
  static Link*& link(Link& n) noexcept { return n.moxNext_; }
  static const K& key(const Node& n) noexcept { return n.key(); }
  static U32 hashOf(const Node& n) noexcept { return n.moxHash(); }
};

// Hash map of entries of class Node (a MapEntry<K, V>).
template <class Node>
using EntryHashMap = HashMap<Node, MapEntryTraits<Node, typename Node::KeyType>>;

// {index, value} of a link queue.
template <class V>
class QueueEntry : public PtrInterface {
 public:
  using ValueType = V;

  QueueEntry(U32 index, const V& value) : mox_index_(index), value_(value) {}

  U32 index() const noexcept { return mox_index_; }
  const V& value() const noexcept { return value_; }
  void valueIs(const V& v) { value_ = v; }

  QueueEntry* moxNext_ = nullptr;  // queue link, owned by the queue holding the entry

 private:
  const U32 mox_index_;
  V value_;
};

}  // namespace Mox
