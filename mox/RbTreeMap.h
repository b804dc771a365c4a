#pragma once
// Ordered map behind the generated ordered-map collections: entries in ascending key order.
// Same interface as Mox::HashMap, so the generated members are the same for both kinds.

#include <map>
#include <type_traits>

#include "mox/Exception.h"
#include "mox/Ptr.h"
#include "mox/StableIter.h"

namespace Mox {

// Node: an entry class with key() (a MapEntry).
template <class Node>
class RbTreeMap {
 public:
  using Key = typename Node::KeyType;
  using NodeType = Node;
  static const Key& keyOf(const Node& n) noexcept { return n.key(); }

  RbTreeMap() = default;
  explicit RbTreeMap(U32) {}
  RbTreeMap(const RbTreeMap&) = delete;
  RbTreeMap& operator=(const RbTreeMap&) = delete;
  ~RbTreeMap() { discardAll(); }

  U32 count() const noexcept { return static_cast<U32>(tree_.size()); }
  bool empty() const noexcept { return tree_.empty(); }
  U32 version() const noexcept { return version_; }

  Node* find(const Key& k) const {
    auto it = tree_.find(k);
    return it == tree_.end() ? nullptr : it->second;
  }

  // Links n under its key, which must be absent, and takes a reference to it.
  void insert(Node* n) {
    const bool added = tree_.emplace(n->key(), n).second;
    MOX_ASSERT(added);
    n->newRef();
    ++version_;
  }

  Ptr<Node> remove(const Key& k) {
    auto it = tree_.find(k);
    if (it == tree_.end()) return nullptr;
    Node* n = it->second;
    tree_.erase(it);
    ++version_;
    return Ptr<Node>::adopt(n);
  }

  template <class F>
  void deleteAll(F&& after) {
    while (!tree_.empty()) {
      auto it = tree_.begin();
      Node* n = it->second;
      tree_.erase(it);
      ++version_;
      after(Ptr<Node>::adopt(n));
    }
  }

  void discardAll() noexcept {
    Tree old;
    old.swap(tree_);
    ++version_;
    for (auto& [k, n] : old) n->delRef();
  }

  template <bool kConst>
  using Iter = internal::StableIter<RbTreeMap, Node, typename std::map<Key, Node*>::const_iterator, kConst>;
  using IteratorConst = Iter<true>;
  using Iterator = Iter<false>;

 private:
  using Tree = std::map<Key, Node*>;
  using At = typename Tree::const_iterator;

  template <class, class, class, bool>
  friend class internal::StableIter;
  // The iterator's steps; its cursor is the current member's place in the tree.
  Node* nodeAt(At at) const { return at == tree_.end() ? nullptr : at->second; }
  Node* iterFirst(At& at) const { return nodeAt(at = tree_.begin()); }
  Node* iterFrom(const Key& k, At& at) const { return nodeAt(at = tree_.lower_bound(k)); }
  Node* iterNext(const Node&, At& at) const { return nodeAt(++at); }
  Node* iterAfter(const Node& n, At& at) const { return nodeAt(at = tree_.upper_bound(n.key())); }

  Tree tree_;
  U32 version_ = 0;
};

}  // namespace Mox
