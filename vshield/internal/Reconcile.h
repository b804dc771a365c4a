#pragma once
// The one template behind the five reconcilers of the vShield model: collect the reply's objects,
// delete the local ones the reply no longer lists, update the local ones older than the reply's,
// create the new ones. Each kind brings its element path, decoder, collection members, own
// setters and trace words through VsKind<Kind>.

#include <pugixml.hpp>

#include <algorithm>
#include <string_view>
#include <vector>

#include "mox/ActivityLock.h"
#include "mox/Trace.h"
#include "platform/StateDb.h"
#include "vshield/DraskelUtils.h"

namespace Ombrix {

// Carries displayName, description and revision from src to dst, in this order.
void copy(VsDataModel::Ptr dst, VsDataModel::PtrConst src);

namespace internal {

MOX_TRACE_HANDLE(reconcileTrace, "Ombrix")

template <class Kind>
struct VsKind;

// A kind's keyed set of ids (port groups of a wire, clusters of a scope), or none.
struct NoSet {};

template <>
struct VsKind<VxlanSegment> {
  static pugi::xml_node first(const pugi::xml_document& d) {
    return d.document_element().child("dataPage").child("virtualWire");
  }
  static constexpr const char* element = "virtualWire";
  static constexpr const char* deleting = "Deleting Vxlan segment: ";
  static constexpr const char* updating = "Updating Vxlan segment: ";
  static constexpr const char* adding = "Added new Vxlan segment: ";
  static constexpr const char* upToDate = "Vxlan segment ";
  static VxlanSegment::Ptr decode(const pugi::xml_node& n) { return unmarshalVxlanSegment(n); }
  static VS::VxlanSegmentIterator iterator(VS& vs) { return vs.vxlanSegmentIterator(); }
  static VxlanSegment::Ptr find(VS& vs, const Mox::Name& k) { return vs.vxlanSegment(k); }
  static void del(VS& vs, const Mox::Name& k) { vs.vxlanSegmentDel(k); }
  static VxlanSegment::Ptr create(VS& vs, const Mox::Name& k, VsDataType t) { return vs.vxlanSegmentIs(k, t); }
  static void setOwn(VxlanSegment& to, const VxlanSegment& from) {
    to.vniIs(from.vni());
    to.multicastIpAddrIs(from.multicastIpAddr());
    to.networkScopeIs(from.networkScope());
  }
  static constexpr bool hasSet = true;
  static auto setIterator(VxlanSegment& o) { return o.dvsPortGroupIterator(); }
  static auto setIteratorConst(const VxlanSegment& o) { return o.dvsPortGroupIteratorConst(); }
  static bool setHas(const VxlanSegment& o, const Mox::String8& id) { return o.dvsPortGroup(id); }
  static void setIs(VxlanSegment& o, const Mox::String8& id, bool v) { o.dvsPortGroupIs(id, v); }
  static void setDel(VxlanSegment& o, const Mox::String8& id) { o.dvsPortGroupDel(id); }
};

template <>
struct VsKind<NetworkScope> {
  static pugi::xml_node first(const pugi::xml_document& d) { return d.document_element().child("vdnScope"); }
  static constexpr const char* element = "vdnScope";
  static constexpr const char* deleting = "Deleting network scope: ";
  static constexpr const char* updating = "Updating network scope: ";
  static constexpr const char* adding = "Added new network scope: ";
  static constexpr const char* upToDate = "Network scope ";
  static NetworkScope::Ptr decode(const pugi::xml_node& n) { return unmarshalNetworkScope(n); }
  static VS::NetworkScopeIterator iterator(VS& vs) { return vs.networkScopeIterator(); }
  static NetworkScope::Ptr find(VS& vs, const Mox::Name& k) { return vs.networkScope(k); }
  static void del(VS& vs, const Mox::Name& k) { vs.networkScopeDel(k); }
  static NetworkScope::Ptr create(VS& vs, const Mox::Name& k, VsDataType t) { return vs.networkScopeIs(k, t); }
  static void setOwn(NetworkScope&, const NetworkScope&) {}
  static constexpr bool hasSet = true;
  static auto setIterator(NetworkScope& o) { return o.clusterIterator(); }
  static auto setIteratorConst(const NetworkScope& o) { return o.clusterIteratorConst(); }
  static bool setHas(const NetworkScope& o, const Mox::String8& id) { return o.cluster(id); }
  static void setIs(NetworkScope& o, const Mox::String8& id, bool v) { o.clusterIs(id, v); }
  static void setDel(NetworkScope& o, const Mox::String8& id) { o.clusterDel(id); }
};

template <>
struct VsKind<Cluster> {
  static pugi::xml_node first(const pugi::xml_document& d) { return d.document_element().child("clusterMapping"); }
  static constexpr const char* element = "clusterMapping";
  static constexpr const char* deleting = "Deleting cluster: ";
  static constexpr const char* updating = "Updating cluster: ";
  static constexpr const char* adding = "Added new cluster: ";
  static constexpr const char* upToDate = "Cluster ";
  static Cluster::Ptr decode(const pugi::xml_node& n) { return unmarshalCluster(n); }
  static VS::ClusterIterator iterator(VS& vs) { return vs.clusterIterator(); }
  static Cluster::Ptr find(VS& vs, const Mox::Name& k) { return vs.cluster(k); }
  static void del(VS& vs, const Mox::Name& k) { vs.clusterDel(k); }
  static Cluster::Ptr create(VS& vs, const Mox::Name& k, VsDataType t) { return vs.clusterIs(k, t); }
  static void setOwn(Cluster& to, const Cluster& from) {
    to.datacenterIs(from.datacenter());
    to.dvsIs(from.dvs());
  }
  static constexpr bool hasSet = false;
};

template <>
struct VsKind<MulticastAddrRange> {
  static pugi::xml_node first(const pugi::xml_document& d) { return d.document_element().child("multicastRange"); }
  static constexpr const char* element = "multicastRange";
  static constexpr const char* deleting = "Deleting multicast range: ";
  static constexpr const char* updating = "Updating Mcast range: ";
  static constexpr const char* adding = "Adding new Mcast range: ";
  static constexpr const char* upToDate = "Mcast range ";
  static MulticastAddrRange::Ptr decode(const pugi::xml_node& n) { return unmarshalMulticastAddrRange(n); }
  static VS::MulticastAddrRangeIterator iterator(VS& vs) { return vs.multicastAddrRangeIterator(); }
  static MulticastAddrRange::Ptr find(VS& vs, const Mox::Name& k) { return vs.multicastAddrRange(k); }
  static void del(VS& vs, const Mox::Name& k) { vs.multicastAddrRangeDel(k); }
  static MulticastAddrRange::Ptr create(VS& vs, const Mox::Name& k, VsDataType t) {
    return vs.multicastAddrRangeIs(k, t);
  }
  static void setOwn(MulticastAddrRange& to, const MulticastAddrRange& from) {
    to.beginIs(from.begin());
    to.endIs(from.end());
  }
  static constexpr bool hasSet = false;
};

template <>
struct VsKind<VniRange> {
  static pugi::xml_node first(const pugi::xml_document& d) { return d.document_element().child("segmentRange"); }
  static constexpr const char* element = "segmentRange";
  static constexpr const char* deleting = "Deleting VNI range: ";
  static constexpr const char* updating = "Updating VNI range: ";
  static constexpr const char* adding = "Added new VNI range: ";
  static constexpr const char* upToDate = "VNI range ";
  static VniRange::Ptr decode(const pugi::xml_node& n) { return unmarshalVniRange(n); }
  static VS::VniRangeIterator iterator(VS& vs) { return vs.vniRangeIterator(); }
  static VniRange::Ptr find(VS& vs, const Mox::Name& k) { return vs.vniRange(k); }
  static void del(VS& vs, const Mox::Name& k) { vs.vniRangeDel(k); }
  static VniRange::Ptr create(VS& vs, const Mox::Name& k, VsDataType t) { return vs.vniRangeIs(k, t); }
  static void setOwn(VniRange& to, const VniRange& from) {
    to.beginIs(from.begin());
    to.endIs(from.end());
  }
  static constexpr bool hasSet = false;
};

// The object elements a reply lists at the kind's path.
template <class Kind>
std::size_t replyObjectCount(const pugi::xml_document& doc) {
  std::size_t n = 0;
  for (pugi::xml_node e = VsKind<Kind>::first(doc); e; e = e.next_sibling(VsKind<Kind>::element)) ++n;
  return n;
}

// One object of a reply: its key, the local object under that key when there is one, and the
// decoded object unless the local one was found up to date.
template <class Kind>
struct ReplyEntry {
  Mox::Name key;
  Mox::Ptr<Kind> object;
  Mox::Ptr<Kind> local;
  bool upToDate = false;
};

// The reply's objects in ascending key order; of two elements with one key the later counts.
// Reads the kind's element path only and changes nothing in the model. With vs given, each
// object is also looked up there and asked isOlderThan right away, without the lock: an
// unchanged object is dropped at once, so that a long unchanged list recycles the memory of one
// object instead of holding all of them. The deletion pass never removes a local object whose
// key the reply lists, so what these lookups found stays valid.
template <class Kind>
std::vector<ReplyEntry<Kind>> collectReply(const pugi::xml_document& doc, VS* vs = nullptr) {
  using K = VsKind<Kind>;
  std::vector<ReplyEntry<Kind>> decoded;
  for (pugi::xml_node n = K::first(doc); n; n = n.next_sibling(K::element)) {
    ReplyEntry<Kind> e;
    e.object = K::decode(n);
    e.key = e.object->name();
    if (vs) {
      e.local = K::find(*vs, e.key);
      if (e.local && !e.local->isOlderThan(Mox::PtrConst<Kind>(e.object))) {
        e.upToDate = true;
        e.object = nullptr;
      }
    }
    decoded.push_back(std::move(e));
  }
  // Sorting small positions moves less than sorting entries. Object ids of one kind share a long
  // prefix ("virtualwire-"), so each position carries the eight bytes after the common prefix as
  // a number, which settles most comparisons without touching the texts. Ids come from XML text
  // and hold no NUL, so padding with zeros keeps the texts' order.
  std::size_t common = decoded.empty() ? 0 : decoded[0].key.size();
  for (const auto& e : decoded) {
    const std::string_view a = decoded[0].key.view(), b = e.key.view();
    std::size_t n = 0;
    while (n < common && n < b.size() && a[n] == b[n]) ++n;
    common = n;
  }
  struct Position {
    Mox::U64 head;
    Mox::U32 index;
  };
  std::vector<Position> order(decoded.size());
  for (Mox::U32 i = 0; i < order.size(); ++i) {
    const std::string_view k = decoded[i].key.view();
    Mox::U64 head = 0;
    for (std::size_t j = 0; j < 8; ++j) head = head << 8 | (common + j < k.size() ? Mox::U8(k[common + j]) : 0);
    order[i] = {head, i};
  }
  std::sort(order.begin(), order.end(), [&](const Position& a, const Position& b) {
    if (a.head != b.head) return a.head < b.head;
    if (auto c = decoded[a.index].key <=> decoded[b.index].key; c != 0) return c < 0;
    return a.index < b.index;  // equal keys stay in document order: the last of a run is the later
  });
  std::vector<ReplyEntry<Kind>> reply;
  reply.reserve(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    auto& e = decoded[order[i].index];
    if (i + 1 < order.size() && e.key == decoded[order[i + 1].index].key) continue;
    reply.push_back(std::move(e));
  }
  return reply;
}

// Makes the local set equal to the reply's, touching only the members that differ. The reply's
// set is scratch: members already present locally are marked false there.
template <class Kind>
void reconcileSet(Kind& local, Kind& reply) {
  using K = VsKind<Kind>;
  for (auto it = K::setIterator(local); it;) {
    const Mox::String8 id = it->key();
    ++it;  // the iterator survives the removal of the member it has left
    if (K::setHas(reply, id)) {
      K::setIs(reply, id, false);
    } else {
      K::setDel(local, id);
    }
  }
  for (auto it = K::setIteratorConst(reply); it; ++it) {
    if (it->value()) K::setIs(local, it->key(), true);
  }
}

template <class Kind>
void reconcile(VS& vs, const pugi::xml_document& doc) {
  using K = VsKind<Kind>;
  auto reply = collectReply<Kind>(doc, &vs);

  // The local objects the reply lists, by address: the deletion pass needs no key search.
  std::vector<const Kind*> listed;
  listed.reserve(reply.size());
  for (const auto& e : reply) {
    if (e.local) listed.push_back(e.local.ptr());
  }
  std::sort(listed.begin(), listed.end());

  {  // every deletion before the first update or creation, in one locked section
    Mox::ActivityLockAnchor lock;
    for (auto it = K::iterator(vs); it;) {
      if (std::binary_search(listed.begin(), listed.end(), static_cast<const Kind*>(it.ptr()))) {
        ++it;
        continue;
      }
      const Mox::Name key = it->name();
      ++it;  // the iterator survives the removal of the member it has left
      MOX_TRACE(reconcileTrace(), 6, K::deleting << key);
      K::del(vs, key);
    }
  }

  for (auto& e : reply) {
    if (e.upToDate) {
      MOX_TRACE(reconcileTrace(), 6, K::upToDate << e.key << " is up to date.");
    } else if (e.local) {
      MOX_TRACE(reconcileTrace(), 6, K::updating << e.key);
      Mox::ActivityLockAnchor lock;
      copy(e.local, e.object);
      K::setOwn(*e.local, *e.object);
      if constexpr (K::hasSet) reconcileSet(*e.local, *e.object);
    } else {
      MOX_TRACE(reconcileTrace(), 6, K::adding << e.key);
      Mox::ActivityLockAnchor lock;
      Mox::Ptr<Kind> created = K::create(vs, e.key, e.object->vsDataType());
      created->displayNameIs(e.object->displayName());
      created->descriptionIs(e.object->description());
      created->revisionIs(e.object->revision());
      K::setOwn(*created, *e.object);
      if constexpr (K::hasSet) {
        for (auto it = K::setIteratorConst(*e.object); it; ++it) K::setIs(*created, it->key(), true);
      }
    }
  }
}

}  // namespace internal
}  // namespace Ombrix
