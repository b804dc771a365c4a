#pragma once
// Decoding of vShield Manager XML: one object element of a reply into one free-standing object of
// the vShield model, for each of the five kinds. Nothing here touches the stored model, takes the
// activity lock or reports an error: what an element lacks decodes to the empty text, 0 or the
// address setter's result for the empty text.

#include <pugixml.hpp>

#include <functional>
#include <map>
#include <string>

#include "mox/String.h"
#include "platform/StateDb.h"

namespace Ombrix {

// Kind-specific elements a caller wants from the common-field scan: element name to text. The
// scan fills only the keys the caller entered and never adds one.
using ExtraFields = std::map<std::string, std::string, std::less<>>;

// Scans the direct children of element in document order: "id" and "objectId" give the object
// id, "name" the display name (blanks collapsed), "description" the description, "revision" the
// revision (decimal rule); any other child whose name is a key of extra gives that key's text.
// When a name occurs more than once the last one counts. The outputs start empty and 0.
void extractCommonTypes(const pugi::xml_node& element, Mox::String8& objectId, Mox::String8& displayName,
                        Mox::String8& description, Mox::U32& revision, ExtraFields& extra);

// Each returns a new object, named by the element's object id, that belongs to no VS.
VxlanSegment::Ptr unmarshalVxlanSegment(const pugi::xml_node& virtualWire);
VniRange::Ptr unmarshalVniRange(const pugi::xml_node& segmentRange);
NetworkScope::Ptr unmarshalNetworkScope(const pugi::xml_node& vdnScope);
MulticastAddrRange::Ptr unmarshalMulticastAddrRange(const pugi::xml_node& multicastRange);
Cluster::Ptr unmarshalCluster(const pugi::xml_node& clusterMapping);

// The decimal rule: strtol base 10 (leading white space, a sign, digits up to the first other
// character; none gives 0), clamped to the signed 32-bit range and stored as unsigned, so "-1"
// gives 4294967295.
Mox::U32 decimalValue(const char* text) noexcept;

// The node and its subtree as pugixml prints it, indented one tab per level.
std::string nodeToString(pugi::xml_node node);

}  // namespace Ombrix
