#include "agent/ModelJson.h"

#include <algorithm>
#include <type_traits>
#include <vector>

#include "mox/MoxType.h"
#include "mox/Type.h"
#include "webservice/WebServiceTypes.h"  // the responses the inventory holds

namespace ombrix::agent {

namespace {

using Mox::AttributeId;

// -- Values --------------------------------------------------------------------------------------

void put(JsonWriter& w, bool v) { w.value(v); }
void put(JsonWriter& w, double v) { w.value(v); }
void put(JsonWriter& w, const Mox::String8& v) { w.value(v.view()); }
void put(JsonWriter& w, const Pelnix::IpAddr& v) { w.value(v.stringValue().view()); }
void put(JsonWriter& w, const Pelnix::IpAddrWithMask& v) { w.value(v.stringValue().view()); }

void put(JsonWriter& w, const Interface::IntfStatistics& s) {
  w.beginObject();
#define OMBRIX_AGENT_COUNTER(name, Name) \
  w.key(#name);                          \
  w.value(static_cast<std::uint64_t>(s.name()));
  INTERFACE_INTF_STATISTICS_COUNTERS(OMBRIX_AGENT_COUNTER)
#undef OMBRIX_AGENT_COUNTER
  w.endObject();
}

template <class V>
  requires std::is_integral_v<V> && (!std::is_same_v<V, bool>)
void put(JsonWriter& w, V v) {
  if constexpr (std::is_signed_v<V>) w.value(static_cast<std::int64_t>(v));
  else w.value(static_cast<std::uint64_t>(v));
}

template <class E>
  requires std::is_enum_v<E>
void put(JsonWriter& w, E v) {
  w.value(stringValue(v).view());  // found by argument-dependent lookup, Ombrix:: or Interface::
}

// A counted reference to another entity: its name.
template <class T>
void put(JsonWriter& w, const Mox::Ptr<T>& p) {
  if (p) w.value(p->name().string().view());
  else w.null();
}

template <class T>
void writeEntity(JsonWriter& w, const T& e);

// A collection as an object keyed by member name or map key, sorted by key.
template <class It>
void putMembers(JsonWriter& w, It it) {
  using Node = std::remove_cv_t<std::remove_pointer_t<decltype(it.ptr())>>;
  std::vector<const Node*> members;
  for (; it; ++it) members.push_back(it.ptr());
  auto keyText = [](const Node* n) -> std::string {
    if constexpr (std::is_base_of_v<Mox::Entity, Node>) {
      return n->name().str();
    } else if constexpr (std::is_integral_v<typename Node::KeyType>) {
      return std::to_string(n->key());
    } else {
      return n->key().str();
    }
  };
  std::vector<std::pair<std::string, const Node*>> sorted;
  sorted.reserve(members.size());
  for (const Node* n : members) sorted.emplace_back(keyText(n), n);
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  w.beginObject();
  for (const auto& [key, n] : sorted) {
    w.key(key);
    if constexpr (std::is_base_of_v<Mox::Entity, Node>) writeEntity(w, *n);
    else put(w, n->value());
  }
  w.endObject();
}

// -- Printers per type ---------------------------------------------------------------------------

template <class T>
struct Field {
  AttributeId id;
  void (*write)(JsonWriter&, const T&);
};

#define OMBRIX_FIELD(T, kId, getter) \
  Field<T> { T::kId, [](JsonWriter& w, const T& e) { put(w, e.getter()); } }
#define OMBRIX_MEMBERS(T, kId, iterator) \
  Field<T> { T::kId, [](JsonWriter& w, const T& e) { putMembers(w, e.iterator()); } }

template <class T>
struct Fields;

using namespace Ombrix;

template <>
struct Fields<Vnic> {
  static inline const std::vector<Field<Vnic>> list = {
      OMBRIX_FIELD(Vnic, kMacAddress, macAddress),   OMBRIX_FIELD(Vnic, kIpAddrWithMask, ipAddrWithMask),
      OMBRIX_FIELD(Vnic, kPortKey, portKey),         OMBRIX_FIELD(Vnic, kDvsName, dvsName),
      OMBRIX_FIELD(Vnic, kSwitchId, switchId),       OMBRIX_FIELD(Vnic, kLabel, label),
      OMBRIX_FIELD(Vnic, kPortGroup, portGroup),     OMBRIX_FIELD(Vnic, kVmotionPg, vmotionPg),
      OMBRIX_FIELD(Vnic, kActive, active),           OMBRIX_FIELD(Vnic, kConfigId, configId),
      OMBRIX_FIELD(Vnic, kStats, stats),             OMBRIX_FIELD(Vnic, kCounterRefreshTime, counterRefreshTime),
      OMBRIX_FIELD(Vnic, kOperStatus, operStatus),   OMBRIX_FIELD(Vnic, kLinkStatus, linkStatus),
      OMBRIX_FIELD(Vnic, kMtu, mtu),                 OMBRIX_FIELD(Vnic, kVnicType, vnicType),
  };
};

template <>
struct Fields<Vm> {
  static inline const std::vector<Field<Vm>> list = {
      OMBRIX_FIELD(Vm, kVmName, vmName),         OMBRIX_FIELD(Vm, kHostRef, hostRef),
      OMBRIX_FIELD(Vm, kHostName, hostName),     OMBRIX_FIELD(Vm, kFtStatus, ftStatus),
      OMBRIX_FIELD(Vm, kVmotionDst, vmotionDst), OMBRIX_FIELD(Vm, kInVmotion, inVmotion),
      OMBRIX_FIELD(Vm, kVmotionFailed, vmotionFailed), OMBRIX_FIELD(Vm, kPowerState, powerState),
      OMBRIX_MEMBERS(Vm, kVnic, vnicIteratorConst),
  };
};

template <>
struct Fields<Pnic> {
  static inline const std::vector<Field<Pnic>> list = {
      OMBRIX_FIELD(Pnic, kPnicId, pnicId),           OMBRIX_FIELD(Pnic, kMacAddress, macAddress),
      OMBRIX_FIELD(Pnic, kUplinkPortKey, uplinkPortKey), OMBRIX_FIELD(Pnic, kSwitchId, switchId),
      OMBRIX_FIELD(Pnic, kDvsName, dvsName),         OMBRIX_FIELD(Pnic, kLabel, label),
      OMBRIX_FIELD(Pnic, kUplinkName, uplinkName),   OMBRIX_FIELD(Pnic, kDeviceName, deviceName),
      OMBRIX_FIELD(Pnic, kDuplex, duplex),           OMBRIX_FIELD(Pnic, kSpeed, speed),
      OMBRIX_FIELD(Pnic, kMtu, mtu),                 OMBRIX_FIELD(Pnic, kPeerIntf, peerIntf),
      OMBRIX_FIELD(Pnic, kPeerDevId, peerDevId),     OMBRIX_FIELD(Pnic, kPeerMgmtAddr, peerMgmtAddr),
      OMBRIX_FIELD(Pnic, kPeerSysName, peerSysName), OMBRIX_FIELD(Pnic, kVendor, vendor),
      OMBRIX_FIELD(Pnic, kModel, model),             OMBRIX_FIELD(Pnic, kActive, active),
      OMBRIX_FIELD(Pnic, kConfigId, configId),       OMBRIX_FIELD(Pnic, kStats, stats),
      OMBRIX_FIELD(Pnic, kCounterRefreshTime, counterRefreshTime),
      OMBRIX_FIELD(Pnic, kOperStatus, operStatus),   OMBRIX_FIELD(Pnic, kLinkStatus, linkStatus),
  };
};

template <>
struct Fields<PortGroup> {
  static inline const std::vector<Field<PortGroup>> list = {
      OMBRIX_FIELD(PortGroup, kPgName, pgName),       OMBRIX_FIELD(PortGroup, kVlanId, vlanId),
      OMBRIX_FIELD(PortGroup, kAccessVlanId, accessVlanId), OMBRIX_FIELD(PortGroup, kSwitchRef, switchRef),
      OMBRIX_FIELD(PortGroup, kTrunk, trunk),         OMBRIX_FIELD(PortGroup, kTrunkAllowedVlans, trunkAllowedVlans),
      OMBRIX_FIELD(PortGroup, kSVlanId, sVlanId),     OMBRIX_FIELD(PortGroup, kEVlanId, eVlanId),
      OMBRIX_FIELD(PortGroup, kActive, active),
  };
};

template <>
struct Fields<EsxHost> {
  static inline const std::vector<Field<EsxHost>> list = {
      OMBRIX_FIELD(EsxHost, kHostId, hostId),       OMBRIX_FIELD(EsxHost, kHostName, hostName),
      OMBRIX_FIELD(EsxHost, kNetworkId, networkId), OMBRIX_FIELD(EsxHost, kDcRef, dcRef),
      OMBRIX_FIELD(EsxHost, kParentRef, parentRef), OMBRIX_FIELD(EsxHost, kCpuDescription, cpuDescription),
      OMBRIX_FIELD(EsxHost, kNumCpus, numCpus),     OMBRIX_FIELD(EsxHost, kNumCores, numCores),
      OMBRIX_FIELD(EsxHost, kVendor, vendor),       OMBRIX_FIELD(EsxHost, kModel, model),
      OMBRIX_FIELD(EsxHost, kServiceTag, serviceTag),
      OMBRIX_MEMBERS(EsxHost, kPnic, pnicIteratorConst),
      OMBRIX_MEMBERS(EsxHost, kPortGroup, portGroupIteratorConst),
      OMBRIX_MEMBERS(EsxHost, kVnic, vnicIteratorConst),
      OMBRIX_MEMBERS(EsxHost, kVswitch, vswitchIteratorConst),
      OMBRIX_FIELD(EsxHost, kVm, vm),               OMBRIX_FIELD(EsxHost, kPnicId, pnicId),
  };
};

template <>
struct Fields<IntfToEsxMap> {
  static inline const std::vector<Field<IntfToEsxMap>> list = {
      OMBRIX_FIELD(IntfToEsxMap, kLagName, lagName),
      OMBRIX_FIELD(IntfToEsxMap, kCleanupIntfStatus, cleanupIntfStatus),
      OMBRIX_FIELD(IntfToEsxMap, kCleanupAfter, cleanupAfter),
      OMBRIX_FIELD(IntfToEsxMap, kHostRef, hostRef),
      OMBRIX_FIELD(IntfToEsxMap, kVmnicKey, vmnicKey),
      OMBRIX_FIELD(IntfToEsxMap, kLinkUp, linkUp),
      OMBRIX_FIELD(IntfToEsxMap, kNwInfoRspCnt, nwInfoRspCnt),
      OMBRIX_FIELD(IntfToEsxMap, kNwInfoReqCnt, nwInfoReqCnt),
  };
};

template <>
struct Fields<DVS> {
  static inline const std::vector<Field<DVS>> list = {
      OMBRIX_FIELD(DVS, kUuId, uuId),
      OMBRIX_FIELD(DVS, kDvsName, dvsName),
  };
};

template <>
struct Fields<VI> {
  static inline const std::vector<Field<VI>> list = {
      OMBRIX_FIELD(VI, kConnected, connected),
      OMBRIX_FIELD(VI, kSwitchId, switchId),
      OMBRIX_FIELD(VI, kDvsName, dvsName),
      OMBRIX_MEMBERS(VI, kPortGroup, portGroupIteratorConst),
      OMBRIX_MEMBERS(VI, kDvs, dvsIteratorConst),
      OMBRIX_MEMBERS(VI, kDcRefTodcName, dcRefTodcNameIteratorConst),
      OMBRIX_MEMBERS(VI, kHostFolderTodcRef, hostFolderTodcRefIteratorConst),
      OMBRIX_MEMBERS(VI, kCompResToHostFolder, compResToHostFolderIteratorConst),
      OMBRIX_MEMBERS(VI, kVm, vmIteratorConst),
      OMBRIX_MEMBERS(VI, kEsxHost, esxHostIteratorConst),
      OMBRIX_MEMBERS(VI, kModifiedVms, modifiedVmsIteratorConst),
      OMBRIX_MEMBERS(VI, kModifiedHosts, modifiedHostsIteratorConst),
      OMBRIX_MEMBERS(VI, kNewPort, newPortIteratorConst),
      OMBRIX_MEMBERS(VI, kShutDownPorts, shutDownPortsIteratorConst),
      OMBRIX_MEMBERS(VI, kIntfToEsxMap, intfToEsxMapIteratorConst),
      OMBRIX_FIELD(VI, kPortKey, portKey),
      OMBRIX_FIELD(VI, kLinkUpEvent, linkUpEvent),
      OMBRIX_FIELD(VI, kLinkDownEvent, linkDownEvent),
      OMBRIX_FIELD(VI, kInitialWaitForUpdate, initialWaitForUpdate),
      OMBRIX_FIELD(VI, kInitialSync, initialSync),
      OMBRIX_MEMBERS(VI, kResponsesWithCallback, responsesWithCallbackIteratorConst),
  };
};

// The vShield kinds share the fields of their base.
#define OMBRIX_VS_BASE_FIELDS(T)                                                            \
  OMBRIX_FIELD(T, kVsDataType, vsDataType), OMBRIX_FIELD(T, kDisplayName, displayName),    \
      OMBRIX_FIELD(T, kDescription, description), OMBRIX_FIELD(T, kRevision, revision)

template <>
struct Fields<VxlanSegment> {
  static inline const std::vector<Field<VxlanSegment>> list = {
      OMBRIX_VS_BASE_FIELDS(VxlanSegment),
      OMBRIX_FIELD(VxlanSegment, kVni, vni),
      OMBRIX_FIELD(VxlanSegment, kMulticastIpAddr, multicastIpAddr),
      OMBRIX_FIELD(VxlanSegment, kNetworkScope, networkScope),
      OMBRIX_MEMBERS(VxlanSegment, kDvsPortGroup, dvsPortGroupIteratorConst),
  };
};

template <>
struct Fields<NetworkScope> {
  static inline const std::vector<Field<NetworkScope>> list = {
      OMBRIX_VS_BASE_FIELDS(NetworkScope),
      OMBRIX_MEMBERS(NetworkScope, kCluster, clusterIteratorConst),
  };
};

template <>
struct Fields<VniRange> {
  static inline const std::vector<Field<VniRange>> list = {
      OMBRIX_VS_BASE_FIELDS(VniRange),
      OMBRIX_FIELD(VniRange, kBegin, begin),
      OMBRIX_FIELD(VniRange, kEnd, end),
  };
};

template <>
struct Fields<MulticastAddrRange> {
  static inline const std::vector<Field<MulticastAddrRange>> list = {
      OMBRIX_VS_BASE_FIELDS(MulticastAddrRange),
      OMBRIX_FIELD(MulticastAddrRange, kBegin, begin),
      OMBRIX_FIELD(MulticastAddrRange, kEnd, end),
  };
};

template <>
struct Fields<Cluster> {
  static inline const std::vector<Field<Cluster>> list = {
      OMBRIX_VS_BASE_FIELDS(Cluster),
      OMBRIX_FIELD(Cluster, kDatacenter, datacenter),
      OMBRIX_FIELD(Cluster, kDvs, dvs),
  };
};

template <>
struct Fields<VS> {
  static inline const std::vector<Field<VS>> list = {
      OMBRIX_MEMBERS(VS, kVxlanSegment, vxlanSegmentIteratorConst),
      OMBRIX_MEMBERS(VS, kNetworkScope, networkScopeIteratorConst),
      OMBRIX_MEMBERS(VS, kVniRange, vniRangeIteratorConst),
      OMBRIX_MEMBERS(VS, kMulticastAddrRange, multicastAddrRangeIteratorConst),
      OMBRIX_MEMBERS(VS, kCluster, clusterIteratorConst),
  };
};

#undef OMBRIX_VS_BASE_FIELDS
#undef OMBRIX_MEMBERS
#undef OMBRIX_FIELD

template <class T>
const Field<T>* findField(AttributeId id) {
  for (const Field<T>& f : Fields<T>::list) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

bool printable(const Mox::AttrInfo& a) {
  switch (a.kind) {
    case Mox::AttrKind::function:
    case Mox::AttrKind::framework:
    case Mox::AttrKind::queueMetadata:
    case Mox::AttrKind::opaque:
      return false;
    default:
      return a.id != 0;
  }
}

// The printable attributes of T and its bases, bases first, in declaration order.
template <class T>
const std::vector<const Mox::AttrInfo*>& printableAttrs() {
  static const std::vector<const Mox::AttrInfo*> attrs = [] {
    std::vector<const Mox::Type*> chain;
    for (const Mox::MoxType* t = T::_fwkType(); t; t = t->base()) {
      if (t->descriptor()) chain.push_back(t->descriptor());  // the framework's bases have none
    }
    std::vector<const Mox::AttrInfo*> out;
    for (auto t = chain.rbegin(); t != chain.rend(); ++t) {
      const Mox::TypeInfo& info = (*t)->info();
      for (Mox::U32 i = 0; i < info.attrCount; ++i) {
        if (printable(info.attrs[i])) out.push_back(&info.attrs[i]);
      }
    }
    return out;
  }();
  return attrs;
}

template <class T>
void writeEntity(JsonWriter& w, const T& e) {
  w.beginObject();
  for (const Mox::AttrInfo* a : printableAttrs<T>()) {
    const Field<T>* f = findField<T>(a->id);
    if (!f) continue;
    w.key(a->name);
    if (a->flags & Mox::kAttrSecret) w.value(Mox::kSecretText);
    else f->write(w, e);
  }
  w.endObject();
}

}  // namespace

void writeJson(JsonWriter& w, const VI& vi) { writeEntity(w, vi); }
void writeJson(JsonWriter& w, const VS& vs) { writeEntity(w, vs); }

template <class T>
AttributeText attributeText(const T& entity, Mox::AttributeId id) {
  for (const Mox::AttrInfo* a : printableAttrs<T>()) {
    if (a->id != id) continue;
    const Field<T>* f = findField<T>(id);
    if (!f) break;
    JsonWriter w(-1);
    f->write(w, entity);
    return {a->name, w.take()};
  }
  return {};
}

template <class T>
std::string missingPrinters() {
  std::string missing;
  for (const Mox::AttrInfo* a : printableAttrs<T>()) {
    if (!findField<T>(a->id)) missing += (missing.empty() ? "" : " ") + std::string(a->name);
  }
  return missing;
}

#define OMBRIX_AGENT_INSTANTIATE(T)                                            \
  template AttributeText attributeText<T>(const T&, Mox::AttributeId); \
  template std::string missingPrinters<T>();
OMBRIX_AGENT_INSTANTIATE(VI)
OMBRIX_AGENT_INSTANTIATE(EsxHost)
OMBRIX_AGENT_INSTANTIATE(Vm)
OMBRIX_AGENT_INSTANTIATE(Vnic)
OMBRIX_AGENT_INSTANTIATE(Pnic)
OMBRIX_AGENT_INSTANTIATE(PortGroup)
OMBRIX_AGENT_INSTANTIATE(DVS)
OMBRIX_AGENT_INSTANTIATE(IntfToEsxMap)
OMBRIX_AGENT_INSTANTIATE(VS)
OMBRIX_AGENT_INSTANTIATE(VxlanSegment)
OMBRIX_AGENT_INSTANTIATE(NetworkScope)
OMBRIX_AGENT_INSTANTIATE(VniRange)
OMBRIX_AGENT_INSTANTIATE(MulticastAddrRange)
OMBRIX_AGENT_INSTANTIATE(Cluster)
#undef OMBRIX_AGENT_INSTANTIATE

}  // namespace ombrix::agent
