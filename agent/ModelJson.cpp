/*
 * Supplies the part of the JSON printer that needs no templates: writeJson sends the two root
 * entities into writeEntityJson, and each put overload writes one value after the key the caller
 * has set. printedInDescriptor takes the other route, listing attributes from run-time
 * descriptors, so that missingPrinters can compare them with what the visitor reached.
 */
#include "agent/ModelJson.h"

#include "mox/MoxType.h"
#include "mox/Type.h"

namespace ombrix::agent {

void writeJson(JsonWriter& w, const Ombrix::VI& vi) { writeEntityJson(w, vi); }
void writeJson(JsonWriter& w, const Ombrix::VS& vs) { writeEntityJson(w, vs); }

namespace internal {

void put(JsonWriter& w, bool v) { w.value(v); }
void put(JsonWriter& w, double v) { w.value(v); }
void put(JsonWriter& w, const Mox::String8& v) { w.value(v.view()); }
void put(JsonWriter& w, const Pelnix::IpAddr& v) { w.value(v.stringValue().view()); }
void put(JsonWriter& w, const Pelnix::IpAddrWithMask& v) { w.value(v.stringValue().view()); }

void put(JsonWriter& w, const Interface::IntfStatistics& s) {
  w.beginObject();
// The cast picks the unsigned 64-bit overload of value; a narrower integer would fit several
// overloads equally well and not compile.
#define OMBRIX_AGENT_COUNTER(name, Name) \
  w.key(#name);                          \
  w.value(static_cast<std::uint64_t>(s.name()));
  INTERFACE_INTF_STATISTICS_COUNTERS(OMBRIX_AGENT_COUNTER)
#undef OMBRIX_AGENT_COUNTER
  w.endObject();
}

namespace {

bool printed(const Mox::AttrInfo& a) {
  switch (a.kind) {
    case Mox::AttrKind::function:
    case Mox::AttrKind::framework:
    case Mox::AttrKind::queueMetadata:
    case Mox::AttrKind::opaque:
      return false;
    default:
      // Id 0 is left out whatever the kind.
      return a.id != 0;
  }
}

}  // namespace

std::vector<std::pair<Mox::AttributeId, std::string>> printedInDescriptor(const Mox::MoxType* type) {
  std::vector<const Mox::Type*> chain;
  for (const Mox::MoxType* t = type; t; t = t->base()) {
    if (t->descriptor()) chain.push_back(t->descriptor());  // the framework's bases have none
  }
  std::vector<std::pair<Mox::AttributeId, std::string>> out;
  // The chain was gathered from the derived type upwards, so walking it backwards lists base
  // attributes first.
  for (auto t = chain.rbegin(); t != chain.rend(); ++t) {
    const Mox::TypeInfo& info = (*t)->info();
    for (Mox::U32 i = 0; i < info.attrCount; ++i) {
      if (printed(info.attrs[i])) out.emplace_back(info.attrs[i].id, info.attrs[i].name);
    }
  }
  return out;
}

}  // namespace internal
}  // namespace ombrix::agent
