#pragma once
// Hash map of child entities keyed by their names. The chain link is the entity's own
// moxCollectionLink_, so an entity belongs to one collection at a time.

#include "mox/Entity.h"
#include "mox/HashMap.h"

namespace Mox {

template <class Node>
struct EntityLinkTraits {
  using Key = Name;
  using Link = Entity;
  static Link*& link(Link& e) noexcept { return e.moxCollectionLink_; }
  static const Name& key(const Node& n) noexcept { return n.name(); }
  static U32 hashOf(const Node& n) noexcept { return n.name().hash(); }
};

template <class Node>
using EntityHashMap = HashMap<Node, EntityLinkTraits<Node>>;

}  // namespace Mox
