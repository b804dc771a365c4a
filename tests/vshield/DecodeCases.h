#pragma once
// The decoding cases of the edge fixtures, as the text of each object they must give. The decoder
// test reads the fixture files directly; the state-machine test fetches them from the fake
// manager and reads the reconciled model, so both hold the same rules.

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/StateDb.h"

namespace Ombrix::test {

// Object key to its text form.
using Described = std::map<std::string, std::string>;

template <class It>
std::string setText(It it) {
  std::vector<std::string> members;
  for (; it; ++it) {
    const std::string key = it->key().empty() ? "\"\"" : it->key().str();  // the empty id shows
    members.push_back(key + (it->value() ? "" : "=false"));
  }
  std::sort(members.begin(), members.end());
  std::string out = "{";
  for (std::size_t i = 0; i < members.size(); ++i) out += (i ? "," : "") + members[i];
  return out + "}";
}

inline std::string commonText(const VsDataModel& o) {
  std::ostringstream s;
  s << o.displayName() << "|" << o.description() << "|" << o.revision();
  return s.str();
}
inline std::string describe(const VniRange& o) {
  return commonText(o) + "|" + std::to_string(o.begin()) + "-" + std::to_string(o.end());
}
inline std::string describe(const MulticastAddrRange& o) {
  std::ostringstream s;
  s << commonText(o) << "|" << o.begin() << "-" << o.end();
  return s.str();
}
inline std::string describe(const VxlanSegment& o) {
  std::ostringstream s;
  s << commonText(o) << "|" << o.vni() << "|" << o.multicastIpAddr() << "|" << o.networkScope() << "|"
    << setText(o.dvsPortGroupIteratorConst());
  return s.str();
}
inline std::string describe(const NetworkScope& o) { return commonText(o) + "|" + setText(o.clusterIteratorConst()); }
inline std::string describe(const Cluster& o) {
  return commonText(o) + "|" + o.datacenter().str() + "|" + o.dvs().str();
}

struct FixtureCases {
  const char* file;  // in tests/fixtures/vshield
  VsDataType kind;
  Described expected;  // every object the reply must give, and nothing else
};

inline const std::vector<FixtureCases>& decodeCases() {
  static const std::vector<FixtureCases> cases = {
      {"edge-common-fields.xml",
       vsVniRange,
       {
           {"dup", "second||0|2-20"},          // the later of two elements with one id
           {"id-later", "||0|3-3"},            // objectId, then id: the id
           {"oid-later", "||0|4-4"},           // id, then objectId: the objectId
           {"name-blanks", "Web tier||0|0-0"}, // blanks collapsed, ends trimmed
           {"name-tab", "Web\ttier\n2||0|0-0"},
           {"name-blank-only", "||0|0-0"},
           {" padded-id ", "|  keep  |0|0-0"},  // only the display name is stripped
           {"case", "||0|0-0"},                 // ID, Name, ns:name are not common fields
           {"rev-12abc", "||12|0-0"},
           {"rev-abc", "||0|0-0"},
           {"rev-0x10", "||0|0-0"},
           {"rev-space7", "||7|0-0"},
           {"rev-plus7", "||7|0-0"},
           {"rev-minus1", "||4294967295|0-0"},
           {"rev-big", "||2147483647|0-0"},
           {"rev-two", "||5|0-0"},
           {"no-begin", "||0|0-7000"},  // vdnId is no field of a VNI range
           {"", "||0|0-0"},             // no children at all
       }},
      {"edge-addresses.xml",
       vsMulticastAddrRange,
       {
           {"good", "||0|239.0.0.0-239.0.0.255"},
           {"short", "||0|0.0.0.0-239.0.0.255"},
           {"words", "||0|0.0.0.0-0.0.0.0"},
           {"empty", "||0|0.0.0.0-239.0.0.1"},
           {"missing-end", "||0|239.0.0.1-0.0.0.0"},
           {"octet-256", "||0|0.0.0.0-239.0.1.0"},
           {"blanks", "||0|239.0.0.1-239.0.0.2"},
           {"ipv6", "||0|0.0.0.0-0.0.0.0"},
       }},
      {"edge-virtual-wires.xml",
       vsVxlanSegment,
       {
           {"backing-aba", "||0|5001|239.0.0.1|vdnscope-1|{A,B}"},
           {"backing-missing", "||0|5002|0.0.0.0||{\"\"}"},
           {"no-backing", "||0|0|0.0.0.0||{}"},
           {"vni-digits", "||0|5004|0.0.0.0||{}"},
           {"dup-wire", "||0|5006|0.0.0.0||{dvportgroup-66}"},
           {"backing-deep", "||0|0|0.0.0.0||{\"\"}"},  // backingValue must be a direct child
       }},
      {"edge-network-scopes.xml",
       vsNetworkScope,
       {
           {"no-clusters", "no clusters||0|{}"},
           {"empty-entries", "||0|{\"\"}"},
           {"dup-cluster", "||0|{domain-c7}"},
           {"two-lists", "||0|{domain-c7}"},
       }},
      {"edge-clusters.xml",
       vsCluster,
       {
           {"c7", "cluster seven||2|datacenter-2|dvs-51"},
           {"", "||0||dvs-52"},  // objectId under clusterMapping is not read
           {"c9", "||0||"},
       }},
  };
  return cases;
}

}  // namespace Ombrix::test
