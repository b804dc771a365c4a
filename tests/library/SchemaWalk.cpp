/*
 * Reads the recorder's text for a unit back into attribute records and holds them against the
 * unit's descriptors. The check parses the stream once, then takes each described attribute of
 * each type, gathers the records with the same owner and name, works out how many there must be,
 * and passes the last one on to the flag rules. All of it depends on the recorder being the global
 * registry: with another one installed the record list is empty and the check stops at its first
 * assertion.
 */
#include "tests/library/SchemaWalk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "mox/MoxType.h"

namespace OmbrixTest {

Mox::RecordingIntrospectionReactor* recorder() {
  return dynamic_cast<Mox::RecordingIntrospectionReactor*>(Mox::IntrospectionReactor::global().ptr());
}

std::vector<RecordedAttr> recordedAttrs(const char* unit) {
  std::vector<RecordedAttr> out;
  Mox::RecordingIntrospectionReactor* r = recorder();
  if (!r) return out;
  std::stringstream text(r->unitText(Mox::String8(unit)).str());
  for (std::string line; std::getline(text, line);) {
    std::size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) continue;
    std::string rest = line.substr(at);
    if (rest.rfind("def ", 0) == 0) {
      rest = rest.substr(4);
    } else if (rest.rfind("attr ", 0) == 0) {
      rest = rest.substr(5);
    } else {
      continue;
    }
    // "<owner>.<name> id=<id> value=... flags=0x%08x/0x%08x ..."
    std::string qualified = rest.substr(0, rest.find(' '));
    // Splits at the last dot: "A::B.size" gives the owner "A::B" and the name "size".
    std::size_t dot = qualified.rfind('.');
    RecordedAttr a{qualified.substr(0, dot), qualified.substr(dot + 1), 0, 0, 0};
    unsigned id = 0, w0 = 0, w1 = 0;
    // A number that cannot be read fails the test but not the parse: the record is still added,
    // with zero in that field.
    EXPECT_EQ(std::sscanf(rest.c_str() + rest.find(" id="), " id=%u", &id), 1) << line;
    EXPECT_EQ(std::sscanf(rest.c_str() + rest.find(" flags="), " flags=0x%x/0x%x", &w0, &w1), 2) << line;
    a.id = id;
    a.word0 = w0;
    a.word1 = w1;
    out.push_back(a);
  }
  return out;
}

namespace {

bool isCollection(Mox::AttrKind k) {
  using K = Mox::AttrKind;
  return k == K::entityCollection || k == K::stringMap || k == K::numberMap || k == K::orderedMap ||
         k == K::referenceSet || k == K::queue;
}

// The bits that the attribute's kind and schema flags decide: each mask wholly set or wholly clear.
void expectFlagRules(const Mox::AttrInfo& a, bool valueType, const RecordedAttr& got) {
  using K = Mox::AttrKind;
  const bool data = a.kind != K::function && a.kind != K::framework;
  // In a value type every data attribute counts as a constructor parameter, whatever its kind.
  const bool ctor = a.kind == K::ctorParam || (valueType && data);
  // An override does not count as virtual here, so its 0x2000 bit must be clear.
  const bool virtualOp = (a.flags & Mox::kAttrVirtual) && !(a.flags & Mox::kAttrOverride);
  const bool refersToObjects = a.kind == K::entityCollection || a.kind == K::numberMap ||
                               a.kind == K::referenceSet || a.kind == K::reference;
  struct Rule {
    const char* what;
    Mox::U32 word, mask;
    bool set;
  } const rules[] = {
      {"every attribute", got.word0, 0x1, true},
      {"declared by the type", got.word0, 0x20000, a.kind != K::framework},
      {"own data attribute", got.word0, 0x100, data},
      {"constructor parameter", got.word0, 0x8, ctor},
      {"constructor parameter (second word)", got.word1, 0x40000000, ctor},
      {"virtual operation", got.word0, 0x2000, virtualOp},
      {"keyed collection", got.word0, 0x1800000, isCollection(a.kind)},
      {"queue", got.word0, 0x4000000, a.kind == K::queue},
      {"makes its members", got.word1, 0x10000000, a.kind == K::entityCollection},
  };
  for (const Rule& r : rules) {
    // For a mask of two bits, half set is wrong either way: 0x1800000 against a word with only
    // 0x800000 gives 0x800000, which is neither the mask nor 0.
    EXPECT_EQ(r.word & r.mask, r.set ? r.mask : 0u)
        << got.owner << "." << got.name << ": " << r.what << std::hex << " flags 0x" << got.word0 << "/0x" << got.word1;
  }
  // Checked in one direction only. For a kind in neither this list nor the next, such as a queue,
  // the bit may be either.
  if (refersToObjects) {
    EXPECT_TRUE(got.word0 & 0x8000000) << got.owner << "." << got.name << ": refers to objects";
  }
  // Maps from text hold texts, numbers or values, never objects.
  if (a.kind == K::stringMap || a.kind == K::orderedMap) {
    EXPECT_FALSE(got.word0 & 0x8000000) << got.owner << "." << got.name << ": holds no objects";
  }
}

}  // namespace

void expectRegisteredAsDescribed(const Mox::UnitInfo& unit) {
  const std::vector<RecordedAttr> recorded = recordedAttrs(unit.name);
  ASSERT_FALSE(recorded.empty()) << unit.name << " registered nothing";
  for (Mox::U32 i = 0; i < unit.typeCount; ++i) {
    Mox::MoxType* t = unit.types[i]();
    const Mox::Type* d = t->descriptor();
    ASSERT_NE(d, nullptr);
    const std::string owner = t->qualifiedName().str();
    const Mox::TypeInfo& info = d->info();
    // A value type over a builtin registers nothing itself: the builtin's "value" is its copy.
    const bool overBuiltin = t->isValue() && t->base() != nullptr;
    for (Mox::U32 k = 0; k < info.attrCount; ++k) {
      const Mox::AttrInfo& a = info.attrs[k];
      SCOPED_TRACE(owner + "." + a.name);
      std::vector<const RecordedAttr*> lines;
      for (const RecordedAttr& r : recorded) {
        if (r.owner == owner && r.name == a.name) lines.push_back(&r);
      }
      // Counts the base's attributes of this name, since each is recorded again under this type as
      // owner. With one such copy, an attribute the type registers itself needs two lines, and a
      // value over a builtin needs one.
      std::size_t copies = 0;
      if (t->base()) {
        for (const auto& b : t->base()->attributeQ()) copies += b->name().view() == a.name;
      }
      if (!(a.flags & Mox::kAttrRegistered)) {
        EXPECT_EQ(lines.size(), copies) << "not registered, yet recorded as the type's own";
        continue;
      }
      ASSERT_EQ(lines.size(), copies + (overBuiltin ? 0 : 1)) << "registered once after its copies";
      if (overBuiltin) continue;
      // Copies come first in the stream, so the last line is the type's own. The assertion above
      // guarantees that there is one.
      const RecordedAttr& own = *lines.back();
      EXPECT_EQ(own.id, a.id);
      expectFlagRules(a, info.kind == Mox::TypeKind::value, own);
    }
  }
}

}  // namespace OmbrixTest
