#pragma once
// Decoding one object element into an object the caller may reuse. A reconciliation decodes
// every element of a long list and keeps only the objects that differ from the model: decoding
// the unchanged ones into one reused object saves an object, its maps and their nodes per
// element. The result is the same as unmarshal's, but for the entity name.

#include <pugixml.hpp>

#include "mox/String.h"
#include "platform/StateDb.h"

namespace Ombrix::internal {

// Decodes the element as the kind's unmarshal function does and returns its object id. With into
// empty, into becomes a new object named by that id; otherwise into takes the element's values in
// place (its maps first emptied) and keeps its name, so the caller keeps the id as the key.
Mox::String8 decode(const pugi::xml_node& virtualWire, VxlanSegment::Ptr& into);
Mox::String8 decode(const pugi::xml_node& segmentRange, VniRange::Ptr& into);
Mox::String8 decode(const pugi::xml_node& vdnScope, NetworkScope::Ptr& into);
Mox::String8 decode(const pugi::xml_node& multicastRange, MulticastAddrRange::Ptr& into);
Mox::String8 decode(const pugi::xml_node& clusterMapping, Cluster::Ptr& into);

}  // namespace Ombrix::internal
