#include "vshield/DraskelUtils.h"

#include <bitset>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string_view>

#include "mox/AttributeVisitor.h"
#include "mox/Trace.h"
#include "platform/IpAddr.h"
#include "util/StringUtils.h"
#include "vshield/internal/Decode.h"

namespace Ombrix {

MOX_TRACE_HANDLE(ombrixTrace, "Ombrix")

namespace {

constexpr std::ptrdiff_t kPrefetchAhead = 4096;

bool named(const char* name, const char* want) noexcept { return std::strcmp(name, want) == 0; }

// Most names need no change; the helper's split and join are kept for those that do.
Mox::String8 displayText(const char* text) {
  bool clean = text[0] != ' ';
  std::size_t n = 0;
  for (; text[n] != 0 && clean; ++n) clean = !(text[n] == ' ' && (text[n + 1] == ' ' || text[n + 1] == 0));
  if (clean) return Mox::String8(text);
  return Mox::String8(stripExtraWhiteSpace(text));
}

Pelnix::IpAddr addressValue(const std::string& text) {
  Pelnix::IpAddr a;  // 0.0.0.0 until the setter takes the text
  a.stringValueIs(text);
  return a;
}

// The kind's extra-field map with every key's text empty. One map per thread and kind serves
// every element: the keys stay, so decoding a long list allocates no map nodes.
ExtraFields& emptyExtraFields(std::initializer_list<const char*> keys, ExtraFields& map) {
  if (map.empty()) {
    for (const char* k : keys) map.emplace(k, std::string());
  } else {
    for (auto& [key, text] : map) text.clear();
  }
  return map;
}

// The common fields go to the base's setters in this order for every kind.
void setCommon(VsDataModel& o, const Mox::String8& displayName, const Mox::String8& description, Mox::U32 revision) {
  o.displayNameIs(displayName);
  o.descriptionIs(description);
  o.revisionIs(revision);
}

// The object a decoding fills: the caller's when it passes one, with its maps emptied (every
// other attribute is set by the decoding), else a new one named by the id.
template <class Kind, class Factory>
Kind& target(Mox::Ptr<Kind>& into, const Mox::String8& id, Factory factory, VsDataType type) {
  if (!into) {
    into = factory(Mox::Name(id), type);
    return *into;
  }
  Kind::moxForEachAttribute([&]<class A>(A) {
    if constexpr (A::kind == Mox::AttrKind::stringMap || A::kind == Mox::AttrKind::orderedMap ||
                  A::kind == Mox::AttrKind::numberMap) {
      for (auto it = A::iterator(*into); it;) {
        const typename A::Key key = A::keyOf(*it);
        ++it;  // the iterator survives the removal of the member it has left
        A::del(*into, key);
      }
    } else if constexpr (Mox::isKeyedKind(A::kind)) {
      static_assert(Mox::alwaysFalse<A>, "a keyed attribute that a reused object cannot empty");
    }
  });
  return *into;
}

}  // namespace

Mox::U32 decimalValue(const char* text) noexcept {
  long v = std::strtol(text, nullptr, 10);  // long is 32 bits on some targets, 64 on others
  if (v > 2147483647L) v = 2147483647L;
  if (v < -2147483647L - 1) v = -2147483647L - 1;
  return static_cast<Mox::U32>(static_cast<Mox::S32>(v));
}

void extractCommonTypes(const pugi::xml_node& element, Mox::String8& objectId, Mox::String8& displayName,
                        Mox::String8& description, Mox::U32& revision, ExtraFields& extra) {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  objectId = Mox::String8();
  displayName = Mox::String8();
  description = Mox::String8();
  revision = 0;
  // First letters of the extra keys: most children can be passed over without a search. The few
  // keys a kind enters are searched as a list of views, by length first, not through the map.
  std::bitset<256> wanted;
  struct Wanted {
    std::string_view key;
    std::string* text;
  };
  Wanted few[8];
  std::size_t count = 0;
  for (auto& [key, text] : extra) {
    wanted.set(static_cast<unsigned char>(key.empty() ? 0 : key[0]));
    if (count < std::size(few)) few[count] = {key, &text};
    ++count;  // beyond the list's size, the map is searched
  }
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    const char* name = child.name();
    // The tree of a long list outgrows the caches, and a walk would wait for memory at every
    // node. pugixml lays out nodes and, parsing in place, their texts in document order, so a
    // hint 4 KiB ahead has the following elements' nodes and names arrive in time.
    __builtin_prefetch(reinterpret_cast<const char*>(child.internal_object()) + kPrefetchAhead);
    __builtin_prefetch(name + kPrefetchAhead);
    if (*name == 0) continue;  // text and other nameless nodes
    // The first letter picks the one fixed name a child can be; most children are none of them.
    const char first = name[0];
    if ((first == 'i' && named(name, "id")) || (first == 'o' && named(name, "objectId"))) {
      objectId = child.child_value();
      MOX_TRACE(ombrixTrace(), 6, "Object id: " << objectId);
    } else if (first == 'n' && named(name, "name")) {
      displayName = displayText(child.child_value());
      MOX_TRACE(ombrixTrace(), 6, "Name: " << displayName);
    } else if (first == 'd' && named(name, "description")) {
      description = child.child_value();
      MOX_TRACE(ombrixTrace(), 6, "Description: " << description);
    } else if (first == 'r' && named(name, "revision")) {
      revision = decimalValue(child.child_value());
      MOX_TRACE(ombrixTrace(), 6, "Revision: " << revision);
    } else if (wanted[static_cast<unsigned char>(first)]) {
      const std::string_view n(name);
      if (count > std::size(few)) {
        if (auto it = extra.find(n); it != extra.end()) it->second = child.child_value();
      } else {
        for (std::size_t i = 0; i < count; ++i) {
          if (few[i].key == n) {
            *few[i].text = child.child_value();
            break;
          }
        }
      }
    }
  }
}

// Each kind's decoding; its unmarshal function is the decoding into a new object.
namespace internal {

Mox::String8 decode(const pugi::xml_node& virtualWire, VxlanSegment::Ptr& into) {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  thread_local ExtraFields map;
  ExtraFields& extra = emptyExtraFields({"vdnId", "multicastAddr", "vdnScopeId"}, map);
  Mox::String8 id, displayName, description;
  Mox::U32 revision;
  extractCommonTypes(virtualWire, id, displayName, description, revision, extra);
  VxlanSegment& o = target(into, id, vxlanSegmentFactory, vsVxlanSegment);
  setCommon(o, displayName, description, revision);
  o.vniIs(decimalValue(extra.find("vdnId")->second.c_str()));
  o.multicastIpAddrIs(addressValue(extra.find("multicastAddr")->second));
  o.networkScopeIs(Mox::String8(extra.find("vdnScopeId")->second));
  for (pugi::xml_node ctx = virtualWire.child("vdsContextWithBacking"); ctx;
       ctx = ctx.next_sibling("vdsContextWithBacking")) {
    Mox::String8 portGroup(ctx.child_value("backingValue"));
    MOX_TRACE(ombrixTrace(), 6, "Port group: " << portGroup);
    o.dvsPortGroupIs(portGroup, true);
  }
  return id;
}

Mox::String8 decode(const pugi::xml_node& segmentRange, VniRange::Ptr& into) {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  thread_local ExtraFields map;
  ExtraFields& extra = emptyExtraFields({"begin", "end"}, map);
  Mox::String8 id, displayName, description;
  Mox::U32 revision;
  extractCommonTypes(segmentRange, id, displayName, description, revision, extra);
  VniRange& o = target(into, id, vniRangeFactory, vsVniRange);
  setCommon(o, displayName, description, revision);
  o.beginIs(decimalValue(extra.find("begin")->second.c_str()));
  o.endIs(decimalValue(extra.find("end")->second.c_str()));
  return id;
}

Mox::String8 decode(const pugi::xml_node& vdnScope, NetworkScope::Ptr& into) {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  ExtraFields extra;
  const pugi::xml_node clusters = vdnScope.child("clusters");
  Mox::String8 id, displayName, description;
  Mox::U32 revision;
  extractCommonTypes(vdnScope, id, displayName, description, revision, extra);
  NetworkScope& o = target(into, id, networkScopeFactory, vsNetworkScope);
  setCommon(o, displayName, description, revision);
  for (pugi::xml_node entry = clusters.child("cluster"); entry; entry = entry.next_sibling("cluster")) {
    Mox::String8 cluster(entry.child("cluster").child_value("objectId"));
    MOX_TRACE(ombrixTrace(), 6, "Cluster: " << cluster);
    o.clusterIs(cluster, true);
  }
  return id;
}

Mox::String8 decode(const pugi::xml_node& multicastRange, MulticastAddrRange::Ptr& into) {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  thread_local ExtraFields map;
  ExtraFields& extra = emptyExtraFields({"begin", "end"}, map);
  Mox::String8 id, displayName, description;
  Mox::U32 revision;
  extractCommonTypes(multicastRange, id, displayName, description, revision, extra);
  MulticastAddrRange& o = target(into, id, multicastAddrRangeFactory, vsMulticastAddrRange);
  setCommon(o, displayName, description, revision);
  const Pelnix::IpAddr begin = addressValue(extra.find("begin")->second);
  const Pelnix::IpAddr end = addressValue(extra.find("end")->second);
  o.beginIs(begin);
  o.endIs(end);
  return id;
}

Mox::String8 decode(const pugi::xml_node& clusterMapping, Cluster::Ptr& into) {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  ExtraFields extra;
  const pugi::xml_node cluster = clusterMapping.child("cluster");
  const pugi::xml_node spec = clusterMapping.child("clusterMappingSpec");
  Mox::String8 id, displayName, description;
  Mox::U32 revision;
  extractCommonTypes(cluster, id, displayName, description, revision, extra);
  Cluster& o = target(into, id, clusterFactory, vsCluster);
  setCommon(o, displayName, description, revision);
  Mox::String8 datacenter(cluster.child("scope").child_value("id"));
  MOX_TRACE(ombrixTrace(), 6, "Datacenter: " << datacenter);
  o.datacenterIs(datacenter);
  Mox::String8 dvs(spec.child("switch").child_value("objectId"));
  MOX_TRACE(ombrixTrace(), 6, "DVS: " << dvs);
  o.dvsIs(dvs);
  return id;
}

}  // namespace internal

namespace {

template <class Kind>
Mox::Ptr<Kind> unmarshal(const pugi::xml_node& element) {
  Mox::Ptr<Kind> o;
  internal::decode(element, o);
  return o;
}

}  // namespace

VxlanSegment::Ptr unmarshalVxlanSegment(const pugi::xml_node& virtualWire) {
  return unmarshal<VxlanSegment>(virtualWire);
}
VniRange::Ptr unmarshalVniRange(const pugi::xml_node& segmentRange) {
  return unmarshal<VniRange>(segmentRange);
}
NetworkScope::Ptr unmarshalNetworkScope(const pugi::xml_node& vdnScope) {
  return unmarshal<NetworkScope>(vdnScope);
}
MulticastAddrRange::Ptr unmarshalMulticastAddrRange(const pugi::xml_node& multicastRange) {
  return unmarshal<MulticastAddrRange>(multicastRange);
}
Cluster::Ptr unmarshalCluster(const pugi::xml_node& clusterMapping) {
  return unmarshal<Cluster>(clusterMapping);
}

std::string nodeToString(pugi::xml_node node) {
  std::ostringstream out;
  node.print(out, "\t", pugi::format_indent, pugi::encoding_auto, 0);
  return out.str();
}

}  // namespace Ombrix
