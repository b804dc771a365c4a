#include "agent/Watch.h"

#include <map>

#include "agent/ModelJson.h"

namespace ombrix::agent {

using namespace Ombrix;
using Mox::AttributeId;

namespace {

std::string named(const Mox::String8& name, const Mox::Name& ref) {
  if (name.empty()) return ref.str();
  return name.str() + " (" + ref.str() + ")";
}

bool isRoot(const Mox::Entity* e) { return dynamic_cast<const VI*>(e) || dynamic_cast<const VS*>(e); }

// The entity's own part of its path.
std::string leafPath(const Mox::Entity& e) {
  if (dynamic_cast<const VI*>(&e)) return "inventory";
  if (dynamic_cast<const VS*>(&e)) return "vShield";
  if (auto h = dynamic_cast<const EsxHost*>(&e)) return "host " + named(h->hostName(), h->name());
  if (auto v = dynamic_cast<const Vm*>(&e)) return "vm " + named(v->vmName(), v->name());
  if (dynamic_cast<const Vnic*>(&e)) return "nic " + e.name().str();
  if (dynamic_cast<const Pnic*>(&e)) return "pnic " + e.name().str();
  if (auto g = dynamic_cast<const PortGroup*>(&e)) return "port group " + named(g->pgName(), g->name());
  if (auto d = dynamic_cast<const DVS*>(&e)) return "switch " + named(d->dvsName(), d->name());
  if (dynamic_cast<const IntfToEsxMap*>(&e)) return "interface " + e.name().str();
  if (auto s = dynamic_cast<const VxlanSegment*>(&e)) return "segment " + named(s->displayName(), s->name());
  if (auto s = dynamic_cast<const NetworkScope*>(&e)) return "network scope " + named(s->displayName(), s->name());
  if (auto r = dynamic_cast<const VniRange*>(&e)) return "VNI range " + named(r->displayName(), r->name());
  if (auto r = dynamic_cast<const MulticastAddrRange*>(&e)) {
    return "multicast range " + named(r->displayName(), r->name());
  }
  if (auto c = dynamic_cast<const Cluster*>(&e)) return "cluster " + named(c->displayName(), c->name());
  return e.name().str();
}

// The path of a member of owner's collections: the owner's path unless the owner is a root.
std::string memberPath(const Mox::Entity& owner, const Mox::Entity& member) {
  if (isRoot(&owner)) return leafPath(member);
  return entityPath(owner) + " " + leafPath(member);
}

template <class R, class T>
Mox::Ptr<R> attachReactor(const Mox::Ptr<const T>& entity, ChangeWatch* watch) {
  auto r = Mox::makePtr<R>(watch);
  r->isRegisteredNotifieeIs(true);
  r->notifierIs(entity);
  r->isWeakReferenceIs(true);  // the reactor must not keep a removed entity alive
  r->adopt(*entity);
  return r;
}

// Shared part of every reactor: the change line of one attribute and the reactors of the members
// of the entity's collections, by collection id and member name.
template <class Base, class T>
class Reactor : public Base {
 public:
  explicit Reactor(ChangeWatch* watch) : watch_(watch) {}

  // Attaches reactors to the members the entity already has.
  virtual void adopt(const T&) {}

 protected:
  const T* entity() const { return dynamic_cast<const T*>(this->entityNotifier()); }

  void changed(AttributeId id) {
    if (!watch_->printing()) return;
    const T* e = entity();
    if (!e) return;
    AttributeText t = attributeText(*e, id);
    if (!t.name.empty()) watch_->line(entityPath(*e) + " " + t.name + ": " + t.value);
  }

  // A string map of the entity changed under key.
  void keyChanged(AttributeId id, const std::string& key, const Mox::String8& value, bool present) {
    if (!watch_->printing()) return;
    const T* e = entity();
    if (!e) return;
    const AttributeText t = attributeText(*e, id);
    watch_->line(entityPath(*e) + " " + t.name + "[" + JsonWriter::quote(key) + "]" +
                 (present ? ": " + JsonWriter::quote(value.view()) : std::string(" removed")));
  }

  // The member `name` of collection `id` was added, replaced or removed; `current` is what the
  // collection holds now.
  template <class R, class M>
  void member(AttributeId id, const Mox::Name& name, const Mox::Ptr<const M>& current) {
    auto& kids = children_[id];
    auto it = kids.find(name.str());
    const T* owner = entity();
    if (current) {
      if (it != kids.end() && it->second->notifierRaw() == current.ptr()) return;
      kids[name.str()] = attachReactor<R, M>(current, watch_);
      if (watch_->printing() && owner) watch_->line("added " + memberPath(*owner, *current));
      return;
    }
    if (it == kids.end()) return;
    Mox::Ptr<const Mox::PtrInterface> gone = it->second->notifier();
    if (watch_->printing() && owner) {
      auto e = dynamic_cast<const Mox::Entity*>(gone.ptr());
      watch_->line("removed " + (e ? memberPath(*owner, *e) : name.str()));
    }
    kids.erase(it);
  }

  template <class R, class It>
  void adoptAll(AttributeId id, It it) {
    using Node = std::remove_cv_t<std::remove_pointer_t<decltype(it.ptr())>>;
    for (; it; ++it) member<R, Node>(id, it->name(), Mox::Ptr<const Node>(it.ptr()));
  }

  ChangeWatch* watch_;

 private:
  std::map<AttributeId, std::map<std::string, Mox::Ptr<Mox::PtrInterface::NotifieeConst>>> children_;
};

#define ON(cb, T, kId) \
  void cb() override { changed(T::kId); }
// Book-keeping of the mark-and-sweep refresh, not a change of what is mirrored.
#define QUIET(cb) \
  void cb() override {}

class VnicReactor : public Reactor<Vnic::Notifiee, Vnic> {
 public:
  using Reactor::Reactor;
  ON(onMacAddress, Vnic, kMacAddress) ON(onIpAddrWithMask, Vnic, kIpAddrWithMask) ON(onPortKey, Vnic, kPortKey)
  ON(onDvsName, Vnic, kDvsName) ON(onSwitchId, Vnic, kSwitchId) ON(onLabel, Vnic, kLabel)
  ON(onPortGroup, Vnic, kPortGroup) ON(onVmotionPg, Vnic, kVmotionPg) QUIET(onActive) QUIET(onConfigId)
  ON(onStats, Vnic, kStats) ON(onCounterRefreshTime, Vnic, kCounterRefreshTime)
  ON(onOperStatus, Vnic, kOperStatus) ON(onLinkStatus, Vnic, kLinkStatus) ON(onMtu, Vnic, kMtu)
  ON(onVnicType, Vnic, kVnicType)
};

class PnicReactor : public Reactor<Pnic::Notifiee, Pnic> {
 public:
  using Reactor::Reactor;
  ON(onMacAddress, Pnic, kMacAddress) ON(onUplinkPortKey, Pnic, kUplinkPortKey) ON(onSwitchId, Pnic, kSwitchId)
  ON(onDvsName, Pnic, kDvsName) ON(onLabel, Pnic, kLabel) ON(onUplinkName, Pnic, kUplinkName)
  ON(onDeviceName, Pnic, kDeviceName) ON(onDuplex, Pnic, kDuplex) ON(onSpeed, Pnic, kSpeed) ON(onMtu, Pnic, kMtu)
  ON(onPeerIntf, Pnic, kPeerIntf) ON(onPeerDevId, Pnic, kPeerDevId) ON(onPeerMgmtAddr, Pnic, kPeerMgmtAddr)
  ON(onPeerSysName, Pnic, kPeerSysName) ON(onVendor, Pnic, kVendor) ON(onModel, Pnic, kModel)
  QUIET(onActive) QUIET(onConfigId) ON(onStats, Pnic, kStats)
  ON(onCounterRefreshTime, Pnic, kCounterRefreshTime) ON(onOperStatus, Pnic, kOperStatus)
  ON(onLinkStatus, Pnic, kLinkStatus)
};

class PortGroupReactor : public Reactor<PortGroup::Notifiee, PortGroup> {
 public:
  using Reactor::Reactor;
  ON(onPgName, PortGroup, kPgName) ON(onVlanId, PortGroup, kVlanId) ON(onAccessVlanId, PortGroup, kAccessVlanId)
  ON(onSwitchRef, PortGroup, kSwitchRef) ON(onTrunk, PortGroup, kTrunk)
  ON(onTrunkAllowedVlans, PortGroup, kTrunkAllowedVlans) ON(onSVlanId, PortGroup, kSVlanId)
  ON(onEVlanId, PortGroup, kEVlanId) QUIET(onActive)
};

class DvsReactor : public Reactor<DVS::Notifiee, DVS> {
 public:
  using Reactor::Reactor;
  ON(onUuId, DVS, kUuId) ON(onDvsName, DVS, kDvsName)
};

class IntfReactor : public Reactor<IntfToEsxMap::Notifiee, IntfToEsxMap> {
 public:
  using Reactor::Reactor;
  ON(onLagName, IntfToEsxMap, kLagName) ON(onCleanupIntfStatus, IntfToEsxMap, kCleanupIntfStatus)
  ON(onCleanupAfter, IntfToEsxMap, kCleanupAfter) ON(onHostRef, IntfToEsxMap, kHostRef)
  ON(onVmnicKey, IntfToEsxMap, kVmnicKey) ON(onLinkUp, IntfToEsxMap, kLinkUp)
  ON(onNwInfoRspCnt, IntfToEsxMap, kNwInfoRspCnt) ON(onNwInfoReqCnt, IntfToEsxMap, kNwInfoReqCnt)
};

class VmReactor : public Reactor<Vm::Notifiee, Vm> {
 public:
  using Reactor::Reactor;
  ON(onVmName, Vm, kVmName) ON(onHostRef, Vm, kHostRef) ON(onHostName, Vm, kHostName)
  ON(onFtStatus, Vm, kFtStatus) ON(onVmotionDst, Vm, kVmotionDst) ON(onInVmotion, Vm, kInVmotion)
  ON(onVmotionFailed, Vm, kVmotionFailed) ON(onPowerState, Vm, kPowerState)
  void onVnic(const Mox::Name& n) override {
    if (const Vm* vm = entity()) member<VnicReactor, Vnic>(Vm::kVnic, n, vm->vnic(n));
  }
  void adopt(const Vm& vm) override { adoptAll<VnicReactor>(Vm::kVnic, vm.vnicIteratorConst()); }
};

class HostReactor : public Reactor<EsxHost::Notifiee, EsxHost> {
 public:
  using Reactor::Reactor;
  ON(onHostName, EsxHost, kHostName) ON(onNetworkId, EsxHost, kNetworkId) ON(onDcRef, EsxHost, kDcRef)
  ON(onParentRef, EsxHost, kParentRef) ON(onCpuDescription, EsxHost, kCpuDescription)
  ON(onNumCpus, EsxHost, kNumCpus) ON(onNumCores, EsxHost, kNumCores) ON(onVendor, EsxHost, kVendor)
  ON(onModel, EsxHost, kModel) ON(onServiceTag, EsxHost, kServiceTag) ON(onVm, EsxHost, kVm)
  QUIET(onPnicId)
  void onPnic(const Mox::Name& n) override { child<PnicReactor>(EsxHost::kPnic, n, &EsxHost::pnic); }
  void onPortGroup(const Mox::Name& n) override {
    child<PortGroupReactor>(EsxHost::kPortGroup, n, &EsxHost::portGroup);
  }
  void onVnic(const Mox::Name& n) override { child<VnicReactor>(EsxHost::kVnic, n, &EsxHost::vnic); }
  void onVswitch(const Mox::String8& key) override {
    if (const EsxHost* h = entity()) {
      const Mox::String8 v = h->vswitch(key);
      keyChanged(EsxHost::kVswitch, key.str(), v, !v.empty());
    }
  }
  void adopt(const EsxHost& h) override {
    adoptAll<PnicReactor>(EsxHost::kPnic, h.pnicIteratorConst());
    adoptAll<PortGroupReactor>(EsxHost::kPortGroup, h.portGroupIteratorConst());
    adoptAll<VnicReactor>(EsxHost::kVnic, h.vnicIteratorConst());
  }

 private:
  template <class R, class M>
  void child(AttributeId id, const Mox::Name& n, Mox::Ptr<const M> (EsxHost::*lookup)(const Mox::Name&) const) {
    if (const EsxHost* h = entity()) member<R, M>(id, n, (h->*lookup)(n));
  }
};

class ViReactor : public Reactor<VI::Notifiee, VI> {
 public:
  using Reactor::Reactor;
  ON(onConnected, VI, kConnected) ON(onSwitchId, VI, kSwitchId) ON(onDvsName, VI, kDvsName)
  ON(onPortKey, VI, kPortKey) ON(onLinkUpEvent, VI, kLinkUpEvent) ON(onLinkDownEvent, VI, kLinkDownEvent)
  ON(onInitialWaitForUpdate, VI, kInitialWaitForUpdate) ON(onInitialSync, VI, kInitialSync)
  void onPortGroup(const Mox::Name& n) override { child<PortGroupReactor>(VI::kPortGroup, n, &VI::portGroup); }
  void onDvs(const Mox::Name& n) override { child<DvsReactor>(VI::kDvs, n, &VI::dvs); }
  void onVm(const Mox::Name& n) override { child<VmReactor>(VI::kVm, n, &VI::vm); }
  void onEsxHost(const Mox::Name& n) override { child<HostReactor>(VI::kEsxHost, n, &VI::esxHost); }
  void onIntfToEsxMap(const Mox::Name& n) override {
    child<IntfReactor>(VI::kIntfToEsxMap, n, &VI::intfToEsxMap);
  }
  void onDcRefTodcName(const Mox::String8& k) override { map(VI::kDcRefTodcName, k, &VI::dcRefTodcName); }
  void onHostFolderTodcRef(const Mox::String8& k) override {
    map(VI::kHostFolderTodcRef, k, &VI::hostFolderTodcRef);
  }
  void onCompResToHostFolder(const Mox::String8& k) override {
    map(VI::kCompResToHostFolder, k, &VI::compResToHostFolder);
  }
  void onModifiedHosts(const Mox::String8& k) override { map(VI::kModifiedHosts, k, &VI::modifiedHosts); }
  void onNewPort(const Mox::String8& k) override { map(VI::kNewPort, k, &VI::newPort); }
  void onShutDownPorts(const Mox::String8& k) override { map(VI::kShutDownPorts, k, &VI::shutDownPorts); }
  // modifiedVms only grows: every VM that ever changed. It says nothing a VM line does not.
  void onModifiedVms(const Mox::String8&) override {}
  void onResponsesWithCallback(Mox::U32 socket) override {
    if (!watch_->printing()) return;
    if (const VI* vi = entity()) {
      auto it = vi->responsesWithCallbackIteratorConst();
      bool present = false;
      for (; it; ++it) present = present || it->key() == socket;
      watch_->line("inventory responsesWithCallback[" + std::to_string(socket) + "]" +
                   (present ? ": answer stored" : " removed"));
    }
  }
  void adopt(const VI& vi) override {
    adoptAll<PortGroupReactor>(VI::kPortGroup, vi.portGroupIteratorConst());
    adoptAll<DvsReactor>(VI::kDvs, vi.dvsIteratorConst());
    adoptAll<VmReactor>(VI::kVm, vi.vmIteratorConst());
    adoptAll<HostReactor>(VI::kEsxHost, vi.esxHostIteratorConst());
    adoptAll<IntfReactor>(VI::kIntfToEsxMap, vi.intfToEsxMapIteratorConst());
  }

 private:
  template <class R, class M>
  void child(AttributeId id, const Mox::Name& n, Mox::Ptr<const M> (VI::*lookup)(const Mox::Name&) const) {
    if (const VI* vi = entity()) member<R, M>(id, n, (vi->*lookup)(n));
  }
  void map(AttributeId id, const Mox::String8& key, Mox::String8 (VI::*lookup)(const Mox::String8&) const) {
    if (const VI* vi = entity()) {
      const Mox::String8 v = (vi->*lookup)(key);
      keyChanged(id, key.str(), v, !v.empty());
    }
  }
};

// The five vShield kinds: the fields of their base, then their own.
#define VS_BASE(T) ON(onDisplayName, T, kDisplayName) ON(onDescription, T, kDescription) ON(onRevision, T, kRevision)

class SegmentReactor : public Reactor<VxlanSegment::Notifiee, VxlanSegment> {
 public:
  using Reactor::Reactor;
  VS_BASE(VxlanSegment)
  ON(onVni, VxlanSegment, kVni) ON(onMulticastIpAddr, VxlanSegment, kMulticastIpAddr)
  ON(onNetworkScope, VxlanSegment, kNetworkScope)
  void onDvsPortGroup(const Mox::String8& key) override {
    if (const VxlanSegment* s = entity()) {
      bool present = false;
      for (auto it = s->dvsPortGroupIteratorConst(); it; ++it) present = present || it->key() == key;
      keyChanged(VxlanSegment::kDvsPortGroup, key.str(), "true", present);
    }
  }
};

class ScopeReactor : public Reactor<NetworkScope::Notifiee, NetworkScope> {
 public:
  using Reactor::Reactor;
  VS_BASE(NetworkScope)
  void onCluster(const Mox::String8& key) override {
    if (const NetworkScope* s = entity()) {
      bool present = false;
      for (auto it = s->clusterIteratorConst(); it; ++it) present = present || it->key() == key;
      keyChanged(NetworkScope::kCluster, key.str(), "true", present);
    }
  }
};

class VniRangeReactor : public Reactor<VniRange::Notifiee, VniRange> {
 public:
  using Reactor::Reactor;
  VS_BASE(VniRange)
  ON(onBegin, VniRange, kBegin) ON(onEnd, VniRange, kEnd)
};

class McastRangeReactor : public Reactor<MulticastAddrRange::Notifiee, MulticastAddrRange> {
 public:
  using Reactor::Reactor;
  VS_BASE(MulticastAddrRange)
  ON(onBegin, MulticastAddrRange, kBegin) ON(onEnd, MulticastAddrRange, kEnd)
};

class ClusterReactor : public Reactor<Cluster::Notifiee, Cluster> {
 public:
  using Reactor::Reactor;
  VS_BASE(Cluster)
  ON(onDatacenter, Cluster, kDatacenter) ON(onDvs, Cluster, kDvs)
};

#undef VS_BASE

class VsReactor : public Reactor<VS::Notifiee, VS> {
 public:
  using Reactor::Reactor;
  void onVxlanSegment(const Mox::Name& n) override {
    child<SegmentReactor>(VS::kVxlanSegment, n, &VS::vxlanSegment);
  }
  void onNetworkScope(const Mox::Name& n) override {
    child<ScopeReactor>(VS::kNetworkScope, n, &VS::networkScope);
  }
  void onVniRange(const Mox::Name& n) override { child<VniRangeReactor>(VS::kVniRange, n, &VS::vniRange); }
  void onMulticastAddrRange(const Mox::Name& n) override {
    child<McastRangeReactor>(VS::kMulticastAddrRange, n, &VS::multicastAddrRange);
  }
  void onCluster(const Mox::Name& n) override { child<ClusterReactor>(VS::kCluster, n, &VS::cluster); }
  void adopt(const VS& vs) override {
    adoptAll<SegmentReactor>(VS::kVxlanSegment, vs.vxlanSegmentIteratorConst());
    adoptAll<ScopeReactor>(VS::kNetworkScope, vs.networkScopeIteratorConst());
    adoptAll<VniRangeReactor>(VS::kVniRange, vs.vniRangeIteratorConst());
    adoptAll<McastRangeReactor>(VS::kMulticastAddrRange, vs.multicastAddrRangeIteratorConst());
    adoptAll<ClusterReactor>(VS::kCluster, vs.clusterIteratorConst());
  }

 private:
  template <class R, class M>
  void child(AttributeId id, const Mox::Name& n, Mox::Ptr<const M> (VS::*lookup)(const Mox::Name&) const) {
    if (const VS* vs = entity()) member<R, M>(id, n, (vs->*lookup)(n));
  }
};

#undef ON
#undef QUIET

}  // namespace

std::string entityPath(const Mox::Entity& e) {
  const Mox::Entity* parent = e.parent();
  if (!parent || isRoot(parent)) return leafPath(e);
  return entityPath(*parent) + " " + leafPath(e);
}

struct ChangeWatch::Roots {
  std::vector<Mox::Ptr<Mox::PtrInterface::NotifieeConst>> reactors;
};

ChangeWatch::ChangeWatch(Sink sink) : sink_(std::move(sink)), roots_(std::make_unique<Roots>()) {}

ChangeWatch::~ChangeWatch() = default;

void ChangeWatch::watch(const VI::Ptr& vi) {
  roots_->reactors.push_back(attachReactor<ViReactor, VI>(VI::PtrConst(vi), this));
}
void ChangeWatch::watch(const VS::Ptr& vs) {
  roots_->reactors.push_back(attachReactor<VsReactor, VS>(VS::PtrConst(vs), this));
}

void ChangeWatch::line(const std::string& text) const {
  if (sink_) sink_(text);
}

}  // namespace ombrix::agent
