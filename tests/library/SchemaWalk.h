#pragma once
// Walks a registered unit's descriptors against what the recording registry heard while the unit
// registered at load: the check that no registered attribute is lost, doubled or misflagged.

#include <string>
#include <vector>

#include "mox/Introspection.h"
#include "mox/Type.h"

namespace OmbrixTest {

// The process's registry as the recorder that MOX_INTROSPECTION_RECORD installs; null otherwise.
Mox::RecordingIntrospectionReactor* recorder();

// One attribute line of a unit's recorded stream ("def" or "attr").
struct RecordedAttr {
  std::string owner;  // full type name
  std::string name;
  Mox::AttributeId id;
  Mox::U32 word0, word1;
};

// The attribute lines of the unit's own stream, in order (the units it ran nested are not in it).
std::vector<RecordedAttr> recordedAttrs(const char* unit);

// Every attribute that the unit's descriptors mark registered stands in the stream once as its
// type's own, after the copies its base's queue gives, with its id and with the flag bits that
// its kind and schema flags decide; an attribute with an id that is not registered is absent.
void expectRegisteredAsDescribed(const Mox::UnitInfo& unit);

}  // namespace OmbrixTest
