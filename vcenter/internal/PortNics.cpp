#include "vcenter/internal/PortNics.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "mox/HashMap.h"

namespace Ombrix::internal {

namespace {

// A NIC by the names of its owner (VM or host) and its own.
struct NicRef {
  Mox::Name owner;
  Mox::Name nic;
  bool uplink = false;
  bool operator==(const NicRef&) const noexcept = default;
};

// The order the inventory's hash maps keep their members in: ascending bit-reversed key hash,
// equal ones by key (mox/HashMap.h). A walk meets the NICs owner by owner in this order.
bool inCollectionOrder(const Mox::Name& a, const Mox::Name& b) noexcept {
  const Mox::U32 ra = Mox::bitReverse(Mox::keyHash(a));
  const Mox::U32 rb = Mox::bitReverse(Mox::keyHash(b));
  return ra < rb || (ra == rb && a < b);
}

bool inWalkOrder(const NicRef& a, const NicRef& b) noexcept {
  if (!(a.owner == b.owner)) return inCollectionOrder(a.owner, b.owner);
  return inCollectionOrder(a.nic, b.nic);
}

Mox::U32 portHash(std::string_view key) noexcept { return Mox::hashBytes(key.data(), key.size()); }

// Entries under the hash of the port key; keys that share a hash share a bucket, and the answers
// are checked against each NIC's key anyway.
class Index {
 public:
  void add(const Mox::String8& key, NicRef ref) {
    if (key.empty()) return;
    auto [from, to] = entries_.equal_range(key.hash());
    for (; from != to; ++from) {
      if (from->second == ref) return;
    }
    entries_.emplace(key.hash(), std::move(ref));
  }
  void remove(const Mox::String8& key, const NicRef& ref) {
    if (key.empty()) return;
    auto [from, to] = entries_.equal_range(key.hash());
    for (; from != to; ++from) {
      if (from->second == ref) {
        entries_.erase(from);
        return;
      }
    }
  }
  void clear() noexcept { entries_.clear(); }

  template <class F>
  void forEach(std::string_view key, F&& visit) const {
    auto [from, to] = entries_.equal_range(portHash(key));
    for (; from != to; ++from) visit(from->second);
  }

 private:
  std::unordered_multimap<Mox::U32, NicRef> entries_;
};

// Tells the registry that its root is gone: weak and out of the root's reactor list, so it is never
// called and keeps nothing alive.
class RootWatch : public VI::NotifieeConst {};

struct Slot {
  Mox::Ptr<RootWatch> watch;
  Index index;
};

std::vector<std::unique_ptr<Slot>>& slots() {
  static std::vector<std::unique_ptr<Slot>> all;
  return all;
}

void indexAll(const VI& vi, Index& index) {
  for (auto vm = vi.vmIteratorConst(); vm; ++vm) {
    for (auto nic = vm->vnicIteratorConst(); nic; ++nic) index.add(nic->portKey(), {vm->name(), nic->name(), false});
  }
  for (auto host = vi.esxHostIteratorConst(); host; ++host) {
    for (auto nic = host->pnicIteratorConst(); nic; ++nic) {
      index.add(nic->uplinkPortKey(), {host->name(), nic->name(), true});
    }
  }
}

// The index of vi, made by one walk the first time vi is asked for.
Index& indexOf(const VI& vi) {
  auto& all = slots();
  std::erase_if(all, [](const std::unique_ptr<Slot>& s) { return s->watch->notifierRaw() == nullptr; });
  for (const auto& s : all) {
    if (s->watch->notifierRaw() == &vi) return s->index;
  }
  auto slot = std::make_unique<Slot>();
  slot->watch = Mox::makePtr<RootWatch>();
  slot->watch->isWeakReferenceIs(true);
  slot->watch->notifierIs(Mox::PtrConst<VI>(&vi));
  indexAll(vi, slot->index);
  all.push_back(std::move(slot));
  return all.back()->index;
}

// The root and owner of a NIC in the inventory, null when it is in none.
template <class Owner, class Nic>
std::pair<const VI*, const Owner*> placeOf(const Nic& nic) {
  const auto* owner = dynamic_cast<const Owner*>(nic.parent());
  const auto* vi = owner != nullptr ? dynamic_cast<const VI*>(owner->parent()) : nullptr;
  return {vi, owner};
}

// Moves nic's entry from its key before to the one it has now (added again when it was missing).
template <class Owner, class Nic>
void noteKey(const Nic& nic, const Mox::String8& before, const Mox::String8& now, bool uplink) {
  auto [vi, owner] = placeOf<Owner>(nic);
  if (vi == nullptr) return;
  Index& index = indexOf(*vi);
  NicRef ref{owner->name(), nic.name(), uplink};
  if (!(before == now)) index.remove(before, ref);
  index.add(now, std::move(ref));
}

template <class Owner, class Nic>
void forgetNic(const Nic& nic, const Mox::String8& key, bool uplink) {
  auto [vi, owner] = placeOf<Owner>(nic);
  if (vi != nullptr) indexOf(*vi).remove(key, {owner->name(), nic.name(), uplink});
}

}  // namespace

void vnicPortKeyIs(Vnic& nic, const Mox::String8& key) {
  const Mox::String8 before = nic.portKey();
  nic.portKeyIs(key);
  noteKey<Vm>(nic, before, nic.portKey(), false);
}

void pnicUplinkPortKeyIs(Pnic& nic, const Mox::String8& key) {
  const Mox::String8 before = nic.uplinkPortKey();
  nic.uplinkPortKeyIs(key);
  noteKey<EsxHost>(nic, before, nic.uplinkPortKey(), true);
}

void portNicsForget(const Vnic& nic) { forgetNic<Vm>(nic, nic.portKey(), false); }

void portNicsForget(const Pnic& nic) { forgetNic<EsxHost>(nic, nic.uplinkPortKey(), true); }

void portNicsForget(const Vm& vm) {
  const auto* vi = dynamic_cast<const VI*>(vm.parent());
  if (vi == nullptr) return;
  Index& index = indexOf(*vi);
  for (auto nic = vm.vnicIteratorConst(); nic; ++nic) index.remove(nic->portKey(), {vm.name(), nic->name(), false});
}

void portNicsForget(const EsxHost& host) {
  const auto* vi = dynamic_cast<const VI*>(host.parent());
  if (vi == nullptr) return;
  Index& index = indexOf(*vi);
  for (auto nic = host.pnicIteratorConst(); nic; ++nic) {
    index.remove(nic->uplinkPortKey(), {host.name(), nic->name(), true});
  }
}

void portNicsClear(const VI& vi) { indexOf(vi).clear(); }

PortNicsFound portNics(const VI& vi, std::string_view key) {
  PortNicsFound found;
  if (key.empty()) return found;
  std::vector<NicRef> vnics;
  std::vector<NicRef> uplinks;
  indexOf(vi).forEach(key, [&](const NicRef& ref) { (ref.uplink ? uplinks : vnics).push_back(ref); });
  std::sort(vnics.begin(), vnics.end(), inWalkOrder);
  std::sort(uplinks.begin(), uplinks.end(), inWalkOrder);
  // The entities are the root's own; the caller's view of the root decides what it may change.
  VI& root = const_cast<VI&>(vi);
  for (const NicRef& ref : vnics) {
    const Vm::Ptr vm = root.vm(ref.owner);
    Vnic::Ptr nic = vm ? vm->vnic(ref.nic) : nullptr;
    if (nic && nic->portKey().view() == key) found.vnics.push_back(std::move(nic));
  }
  for (const NicRef& ref : uplinks) {
    const EsxHost::Ptr host = root.esxHost(ref.owner);
    Pnic::Ptr nic = host ? host->pnic(ref.nic) : nullptr;
    if (nic && nic->uplinkPortKey().view() == key) found.uplinks.push_back(std::move(nic));
  }
  return found;
}

}  // namespace Ombrix::internal
