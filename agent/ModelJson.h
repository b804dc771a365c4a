#pragma once
// The mirrored models as JSON: every entity is an object whose keys are the attribute names of
// its type descriptor, in declaration order (a base type's attributes first); a collection is an
// object keyed by member name (or map key), members sorted by key. Values: texts and numbers as
// they are, enumerations by enumerator name, addresses as text, counters as an object of the
// twelve counters, a reference to another entity as that entity's name (null when unset).
//
// The callers hold the activity lock while they read a model that the library is changing.

#include <string>

#include "agent/Json.h"
#include "inventory/Inventory.h"
#include "platform/StateDb.h"

namespace ombrix::agent {

void writeJson(JsonWriter& w, const Ombrix::VI& vi);
void writeJson(JsonWriter& w, const Ombrix::VS& vs);

// One attribute of an entity: its name in the type descriptor (empty when the id is not one of
// the type's printable attributes) and its value as compact JSON.
struct AttributeText {
  std::string name;
  std::string value;
};
// For the inventory and vShield model entity types.
template <class T>
AttributeText attributeText(const T& entity, Mox::AttributeId id);

// Printable attributes of T (with its bases') that have no printer: empty when every attribute of
// the descriptor is covered. For the completeness test.
template <class T>
std::string missingPrinters();

}  // namespace ombrix::agent
