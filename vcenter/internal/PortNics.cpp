#include "vcenter/internal/PortNics.h"

#include <algorithm>

#include "mox/HashMap.h"

namespace Ombrix::internal {

namespace {

// The order the inventory's hash maps keep their members in: ascending bit-reversed key hash,
// equal ones by key (mox/HashMap.h).
bool inCollectionOrder(const Mox::Name& a, const Mox::Name& b) noexcept {
  const Mox::U32 ra = Mox::bitReverse(Mox::keyHash(a));
  const Mox::U32 rb = Mox::bitReverse(Mox::keyHash(b));
  return ra < rb || (ra == rb && a < b);
}

// A walk meets the NICs owner by owner, each owner's NICs in its collection's order.
bool inWalkOrder(const Mox::Entity* a, const Mox::Entity* b) noexcept {
  const Mox::Name& ownerA = a->parent()->name();
  const Mox::Name& ownerB = b->parent()->name();
  if (!(ownerA == ownerB)) return inCollectionOrder(ownerA, ownerB);
  return inCollectionOrder(a->name(), b->name());
}

// Whether nic is a member of the collection nicsId of an entity in the collection ownersId of vi.
// The ids tell the collections apart: a Vnic of a VM from a host's own VMkernel NIC, a VM of the
// root from a host.
bool inRoot(const Mox::Entity& nic, Mox::AttributeId nicsId, const VI& vi, Mox::AttributeId ownersId) noexcept {
  const Mox::Entity* owner = nic.parent();
  return owner != nullptr && nic.parentAttrId() == nicsId && owner->parent() == &vi && owner->parentAttrId() == ownersId;
}

template <class Nic>
std::vector<Mox::Ptr<Nic>> walkOrdered(std::vector<const Mox::Entity*>& nics) {
  std::sort(nics.begin(), nics.end(), [](const Mox::Entity* a, const Mox::Entity* b) { return inWalkOrder(a, b); });
  std::vector<Mox::Ptr<Nic>> out;
  out.reserve(nics.size());
  // The entities are the root's own; the caller's view of the root decides what it may change.
  for (const Mox::Entity* nic : nics) out.emplace_back(const_cast<Nic*>(static_cast<const Nic*>(nic)));
  return out;
}

}  // namespace

PortNicsFound portNics(const VI& vi, std::string_view key) {
  PortNicsFound found;
  if (key.empty()) return found;
  // Only what the index's lock must cover is done under it: the test of each NIC's place.
  std::vector<const Mox::Entity*> vnics;
  Vnic::moxForEachWithPortKey(key, [&](const Vnic& nic) {
    if (inRoot(nic, Vm::kVnic, vi, VI::kVm)) vnics.push_back(&nic);
  });
  std::vector<const Mox::Entity*> uplinks;
  Pnic::moxForEachWithUplinkPortKey(key, [&](const Pnic& nic) {
    if (inRoot(nic, EsxHost::kPnic, vi, VI::kEsxHost)) uplinks.push_back(&nic);
  });
  found.vnics = walkOrdered<Vnic>(vnics);
  found.uplinks = walkOrdered<Pnic>(uplinks);
  return found;
}

}  // namespace Ombrix::internal
