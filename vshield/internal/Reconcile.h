#pragma once
// The one template behind the five reconcilers of the vShield model: collect the reply's objects,
// delete the local ones the reply no longer lists, update the local ones older than the reply's,
// create the new ones. Each kind brings its element path, collection members and trace words
// through VsKind<Kind> and its decoder as an overload of internal::decode; what an update carries
// comes from the kind's attribute visitor.

#include <pugixml.hpp>

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <vector>

#include "mox/ActivityLock.h"
#include "mox/AttributeVisitor.h"
#include "mox/Trace.h"
#include "platform/StateDb.h"
#include "vshield/DraskelUtils.h"
#include "vshield/internal/Decode.h"

namespace Ombrix {

// Carries the common fields of VsDataModel (displayName, description, revision) from src to dst,
// in declaration order.
void copy(VsDataModel::Ptr dst, VsDataModel::PtrConst src);

namespace internal {

MOX_TRACE_HANDLE(reconcileTrace, "Ombrix")

template <class Kind>
struct VsKind;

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
  static VS::VxlanSegmentIterator iterator(VS& vs) { return vs.vxlanSegmentIterator(); }
  static VxlanSegment::Ptr find(VS& vs, const Mox::Name& k) { return vs.vxlanSegment(k); }
  static void del(VS& vs, const Mox::Name& k) { vs.vxlanSegmentDel(k); }
  static VxlanSegment::Ptr create(VS& vs, const Mox::Name& k, VsDataType t) { return vs.vxlanSegmentIs(k, t); }
};

template <>
struct VsKind<NetworkScope> {
  static pugi::xml_node first(const pugi::xml_document& d) { return d.document_element().child("vdnScope"); }
  static constexpr const char* element = "vdnScope";
  static constexpr const char* deleting = "Deleting network scope: ";
  static constexpr const char* updating = "Updating network scope: ";
  static constexpr const char* adding = "Added new network scope: ";
  static constexpr const char* upToDate = "Network scope ";
  static VS::NetworkScopeIterator iterator(VS& vs) { return vs.networkScopeIterator(); }
  static NetworkScope::Ptr find(VS& vs, const Mox::Name& k) { return vs.networkScope(k); }
  static void del(VS& vs, const Mox::Name& k) { vs.networkScopeDel(k); }
  static NetworkScope::Ptr create(VS& vs, const Mox::Name& k, VsDataType t) { return vs.networkScopeIs(k, t); }
};

template <>
struct VsKind<Cluster> {
  static pugi::xml_node first(const pugi::xml_document& d) { return d.document_element().child("clusterMapping"); }
  static constexpr const char* element = "clusterMapping";
  static constexpr const char* deleting = "Deleting cluster: ";
  static constexpr const char* updating = "Updating cluster: ";
  static constexpr const char* adding = "Added new cluster: ";
  static constexpr const char* upToDate = "Cluster ";
  static VS::ClusterIterator iterator(VS& vs) { return vs.clusterIterator(); }
  static Cluster::Ptr find(VS& vs, const Mox::Name& k) { return vs.cluster(k); }
  static void del(VS& vs, const Mox::Name& k) { vs.clusterDel(k); }
  static Cluster::Ptr create(VS& vs, const Mox::Name& k, VsDataType t) { return vs.clusterIs(k, t); }
};

template <>
struct VsKind<MulticastAddrRange> {
  static pugi::xml_node first(const pugi::xml_document& d) { return d.document_element().child("multicastRange"); }
  static constexpr const char* element = "multicastRange";
  static constexpr const char* deleting = "Deleting multicast range: ";
  static constexpr const char* updating = "Updating Mcast range: ";
  static constexpr const char* adding = "Adding new Mcast range: ";
  static constexpr const char* upToDate = "Mcast range ";
  static VS::MulticastAddrRangeIterator iterator(VS& vs) { return vs.multicastAddrRangeIterator(); }
  static MulticastAddrRange::Ptr find(VS& vs, const Mox::Name& k) { return vs.multicastAddrRange(k); }
  static void del(VS& vs, const Mox::Name& k) { vs.multicastAddrRangeDel(k); }
  static MulticastAddrRange::Ptr create(VS& vs, const Mox::Name& k, VsDataType t) {
    return vs.multicastAddrRangeIs(k, t);
  }
};

template <>
struct VsKind<VniRange> {
  static pugi::xml_node first(const pugi::xml_document& d) { return d.document_element().child("segmentRange"); }
  static constexpr const char* element = "segmentRange";
  static constexpr const char* deleting = "Deleting VNI range: ";
  static constexpr const char* updating = "Updating VNI range: ";
  static constexpr const char* adding = "Added new VNI range: ";
  static constexpr const char* upToDate = "VNI range ";
  static VS::VniRangeIterator iterator(VS& vs) { return vs.vniRangeIterator(); }
  static VniRange::Ptr find(VS& vs, const Mox::Name& k) { return vs.vniRange(k); }
  static void del(VS& vs, const Mox::Name& k) { vs.vniRangeDel(k); }
  static VniRange::Ptr create(VS& vs, const Mox::Name& k, VsDataType t) { return vs.vniRangeIs(k, t); }
};

// The object elements a reply lists at the kind's path.
template <class Kind>
std::size_t replyObjectCount(const pugi::xml_document& doc) {
  std::size_t n = 0;
  for (pugi::xml_node e = VsKind<Kind>::first(doc); e; e = e.next_sibling(VsKind<Kind>::element)) ++n;
  return n;
}

// One object of a reply: its key, the element, the local object under that key when the reply
// was read, and the decoded object unless that local one was found up to date. The key is the
// element's object id; the decoded object's own name may be another element's (it can be a
// reused one), so only the key names it. The model may change between the reading and the
// deletions (another writer of VS), so the local object found while reading is only where a
// lookup after the deletions starts.
template <class Kind>
struct ReplyEntry {
  Mox::Name key;
  pugi::xml_node element;
  Mox::Ptr<Kind> object;
  Mox::Ptr<Kind> local;
  bool upToDate = false;
};

// The reply's objects in ascending key order; of two elements with one key the later counts.
// Reads the kind's element path only and changes nothing in the model. With vs given, each
// object is also looked up there and asked isOlderThan right away, without the lock: an
// unchanged object is dropped at once, and the next element is decoded into it, so that a long
// unchanged list builds one object instead of one per element. What these lookups found is
// checked again after the deletions (currentLocal).
template <class Kind>
std::vector<ReplyEntry<Kind>> collectReply(const pugi::xml_document& doc, VS* vs = nullptr) {
  using K = VsKind<Kind>;
  std::vector<ReplyEntry<Kind>> decoded;
  Mox::Ptr<Kind> spare;  // an unchanged element's object, to decode the next one into
  for (pugi::xml_node n = K::first(doc); n; n = n.next_sibling(K::element)) {
    ReplyEntry<Kind> e;
    e.element = n;
    e.key = Mox::Name(decode(n, spare));
    if (vs) {
      e.local = K::find(*vs, e.key);
      // The model's key is the same text: sharing it frees the element's copy at once, for the
      // next element's id to take again, instead of cutting one new text per known element out
      // of memory the previous reply's tree left cold.
      if (e.local) e.key = e.local->name();
      if (e.local && !e.local->isOlderThan(Mox::PtrConst<Kind>(spare))) {
        e.upToDate = true;
        decoded.push_back(std::move(e));
        continue;
      }
    }
    e.object = std::move(spare);
    spare = nullptr;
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

// Makes dst's entries of map A equal to src's, touching only those that differ: an entry src
// lacks leaves dst, the others are set, and the setter skips a value dst already holds. For a set
// of ids stored as true (port groups of a wire, clusters of a scope) a member in both is left alone.
template <class A>
void copyEntries(typename A::Owner& dst, const typename A::Owner& src) {
  for (auto it = A::iterator(dst); it;) {
    const typename A::Key key = A::keyOf(*it);
    ++it;  // the iterator survives the removal of the member it has left
    if (!A::find(src, key)) A::del(dst, key);
  }
  for (auto it = A::iteratorConst(src); it; ++it) A::set(dst, A::keyOf(*it), it->value());
}

// Carries the attributes that Of declares (a kind's own, or VsDataModel's common fields) from src
// to dst in declaration order: values through their setters, maps entry by entry. The data kind,
// a constructor parameter, stays. A new attribute of the schema is carried with no edit here.
template <class Of, class Kind>
void copyAttributes(Kind& dst, const Kind& src) {
  Kind::moxForEachAttribute([&]<class A>(A) {
    if constexpr (std::is_same_v<typename A::Owner, Of> && A::kind != Mox::AttrKind::ctorParam) {
      using K = Mox::AttrKind;
      if constexpr (A::kind == K::plain || A::kind == K::reference) {
        A::set(dst, A::get(src));
      } else if constexpr (A::kind == K::stringMap || A::kind == K::orderedMap || A::kind == K::numberMap) {
        copyEntries<A>(dst, src);
      } else {
        static_assert(Mox::alwaysFalse<A>, "an attribute kind that a reply cannot carry");
      }
    }
  });
}

// The local object under e's key after the deletions. One found while the reply was read that
// is still in vs is what a lookup of its key gives, and its age test stands. Otherwise the key is
// looked up again (another writer may have deleted, replaced or made the object), and an object
// found then is asked isOlderThan, with the element decoded once more if its object was dropped
// as up to date.
template <class Kind>
const Mox::Ptr<Kind>& currentLocal(VS& vs, ReplyEntry<Kind>& e) {
  if (e.local && e.local->parent() == &vs) return e.local;
  Mox::Ptr<Kind> local = VsKind<Kind>::find(vs, e.key);
  if (!local && !e.local) return e.local;
  e.local = std::move(local);
  if (!e.object) decode(e.element, e.object);
  e.upToDate = e.local && !e.local->isOlderThan(Mox::PtrConst<Kind>(e.object));
  return e.local;
}

// Whether the reply, in ascending key order, lists key.
template <class Kind>
bool listed(const std::vector<ReplyEntry<Kind>>& reply, const Mox::Name& key) {
  auto at = std::lower_bound(reply.begin(), reply.end(), key,
                             [](const ReplyEntry<Kind>& e, const Mox::Name& k) { return e.key < k; });
  return at != reply.end() && at->key == key;
}

template <class Kind>
void reconcile(VS& vs, const pugi::xml_document& doc) {
  using K = VsKind<Kind>;
  auto reply = collectReply<Kind>(doc, &vs);

  // The local objects found while the reply was read, by address: most members of vs are one of
  // them, and those need no key search. Any other member, also one another writer has made since,
  // stays when the reply lists its key.
  std::vector<const Kind*> found;
  found.reserve(reply.size());
  for (const auto& e : reply) {
    if (e.local) found.push_back(e.local.ptr());
  }
  std::sort(found.begin(), found.end());

  {  // every deletion before the first update or creation, in one locked section
    Mox::ActivityLockAnchor lock;
    for (auto it = K::iterator(vs); it;) {
      if (std::binary_search(found.begin(), found.end(), static_cast<const Kind*>(it.ptr())) ||
          listed(reply, it->name())) {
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
    const Mox::Ptr<Kind>& local = currentLocal(vs, e);
    if (local && e.upToDate) {
      MOX_TRACE(reconcileTrace(), 6, K::upToDate << e.key << " is up to date.");
    } else if (local) {
      MOX_TRACE(reconcileTrace(), 6, K::updating << e.key);
      Mox::ActivityLockAnchor lock;
      copy(local, e.object);
      copyAttributes<Kind>(*local, *e.object);
    } else {
      MOX_TRACE(reconcileTrace(), 6, K::adding << e.key);
      Mox::ActivityLockAnchor lock;
      Mox::Ptr<Kind> created = K::create(vs, e.key, e.object->vsDataType());
      copyAttributes<VsDataModel>(*created, *e.object);  // what copy carries, without its trace
      copyAttributes<Kind>(*created, *e.object);
    }
  }
}

}  // namespace internal
}  // namespace Ombrix
