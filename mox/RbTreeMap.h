#pragma once
// Ordered map behind the generated ordered-map collections: entries in ascending key order.
// Same interface as Mox::HashMap, so the generated members are the same for both kinds.

#include <map>
#include <type_traits>

#include "mox/Exception.h"
#include "mox/Ptr.h"

namespace Mox {

// Node: an entry class with key() (a MapEntry).
template <class Node>
class RbTreeMap {
 public:
  using Key = typename Node::KeyType;
  using NodeType = Node;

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
  class Iter {
   public:
    using Pointer = std::conditional_t<kConst, const Node*, Node*>;
    using Reference = std::conditional_t<kConst, const Node&, Node&>;

    Iter() = default;
    explicit Iter(const RbTreeMap& m) : map_(&m) { reset(); }
    Iter(const RbTreeMap& m, const Key& k) : map_(&m) { startAt(k); }

    void reset() { place(map_->tree_.begin()); }
    void startAt(const Key& k) { place(map_->tree_.lower_bound(k)); }
    void advance() {
      if (!current_) return;
      if (stamp_ == map_->version()) place(std::next(at_));
      else place(map_->tree_.upper_bound(current_->key()));
    }
    Iter& operator++() {
      advance();
      return *this;
    }

    Pointer ptr() const noexcept { return current_.ptr(); }
    Pointer operator->() const noexcept { return current_.ptr(); }
    Reference operator*() const noexcept { return *current_; }
    explicit operator bool() const noexcept { return bool(current_); }

   private:
    using At = typename std::map<Key, Node*>::const_iterator;
    void place(At at) {
      stamp_ = map_->version();
      at_ = at;
      current_ = Ptr<Node>(at == map_->tree_.end() ? nullptr : at->second);
    }

    U32 stamp_ = 0;
    const RbTreeMap* map_ = nullptr;
    At at_{};
    Ptr<Node> current_;
  };
  using IteratorConst = Iter<true>;
  using Iterator = Iter<false>;

 private:
  using Tree = std::map<Key, Node*>;
  Tree tree_;
  U32 version_ = 0;
};

}  // namespace Mox
