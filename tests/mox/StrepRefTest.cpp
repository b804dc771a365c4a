// Text forms of object references: written with type and name, read for their type only.

#include "mox/StrepRef.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "mox/Entity.h"
#include "mox/GenericIf.h"

namespace {

Mox::MoxType* const entityRoot = Mox::Entity::_fwkType();
Mox::MoxType tinyType("Tiny", nullptr, entityRoot, {});
Mox::MoxType derivedType("Derived", nullptr, &tinyType, {});
Mox::MoxType otherType("Other", nullptr, entityRoot, {});

class Tiny : public Mox::Entity {
 public:
  using Entity::Entity;
};

class StrepRef : public ::testing::Test {
 protected:
  // The type tree is how the reader tells derived types; naming a type again changes nothing.
  static void SetUpTestSuite() {
    Mox::MoxType::typeNodeIs(&tinyType, "Mox::Tiny");
    Mox::MoxType::typeNodeIs(&derivedType, "Mox::Derived");
    Mox::MoxType::typeNodeIs(&otherType, "Mox::Other");
  }

  // Reads text against expected; returns what the reader left unread.
  static std::string readAs(const Mox::String8& text, const Mox::MoxType* expected) {
    Mox::StrepPos pos = text.begin();
    EXPECT_EQ(Mox::sequenceToValueOfPtr(pos, text.end(), static_cast<Mox::Entity**>(nullptr), expected), nullptr);
    return std::string(pos, text.end());
  }
  static std::string conversionError(const Mox::String8& text, const Mox::MoxType* expected) {
    try {
      readAs(text, expected);
    } catch (const Mox::RangeException& e) {
      return e.what();
    }
    return "no error";
  }
};

TEST_F(StrepRef, WritesTypeAndNameAndNoneForNull) {
  EXPECT_EQ(Mox::valueToStrepOfRawPtr(static_cast<const Mox::Entity*>(nullptr)), "None");
  EXPECT_EQ(Mox::valueToStrepOfRawPtr(static_cast<const Mox::PtrInterface*>(nullptr)), "None");
  auto t = Mox::makePtr<Tiny>(Mox::Name("it's"));
  Mox::String8 text = Mox::valueToStrepOfRawPtr(t.ptr());
  EXPECT_TRUE(text.view().starts_with("Ref('Mox::")) << text;
  EXPECT_TRUE(text.view().ends_with(", 'it\\'s')")) << text;
  // The same through the plain-object overload, and it reads back as an entity reference.
  EXPECT_EQ(Mox::valueToStrepOfRawPtr(static_cast<const Mox::PtrInterface*>(t.ptr())), text);
  EXPECT_EQ(readAs(text, entityRoot), "");
}

TEST_F(StrepRef, ReadsAReferenceAndLeavesThePositionAfterIt) {
  struct {
    const char* text;
    const Mox::MoxType* expected;
    const char* rest;
  } cases[] = {
      {"None, 1", &tinyType, ", 1"},
      {"Ref('Mox::Tiny', 't1')}", &tinyType, "}"},
      {" Ref ( 'Mox::Tiny' , 't1' ) x", &tinyType, " x"},
      {"Ref('Mox::Derived', 'd')", &tinyType, ""},  // derived types pass
      {"Ref('Mox::Other', 'o')", entityRoot, ""},  // the root takes every entity
      {"Ref('Mox::Tiny')", &tinyType, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(readAs(c.text, c.expected), c.rest) << c.text;
}

TEST_F(StrepRef, AReferenceToAnotherTypeCannotConvert) {
  EXPECT_EQ(conversionError("Ref('Mox::Other', 'o')", &tinyType), "cannot convert 'Ref('Mox::Other', 'o')' to Mox::Tiny");
  EXPECT_EQ(conversionError("Ref('Mox::Tiny', 't')", &derivedType),
            "cannot convert 'Ref('Mox::Tiny', 't')' to Mox::Derived");
  // A type the tree does not know is no derived type.
  EXPECT_NE(conversionError("Ref('Mox::Unknown', 'u')", &tinyType), "no error");
}

TEST_F(StrepRef, AddressLikeTextNeverBecomesAPointer) {
  auto live = Mox::makePtr<Tiny>(Mox::Name("t1"));
  char hex[32], dec[32];
  std::snprintf(hex, sizeof hex, "%p", static_cast<void*>(live.ptr()));
  std::snprintf(dec, sizeof dec, "%llu", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(live.ptr())));
  std::string inRef = std::string("Ref(") + hex + ")";
  std::string nameIsAddress = std::string("Ref('Mox::Tiny', ") + hex + ")";
  for (const std::string& text : {std::string(hex), std::string(dec), inRef, nameIsAddress, std::string("")}) {
    EXPECT_EQ(conversionError(Mox::String8(text), &tinyType).rfind("cannot convert '", 0), 0u) << text;
  }
  // The plain-object reader and the name-based entry refuse the same way.
  Mox::String8 text(hex);
  Mox::StrepPos pos = text.begin();
  EXPECT_THROW(Mox::sequenceToValueOfPtr(pos, text.end(), static_cast<Mox::PtrInterface**>(nullptr), "Mox::PtrInterface"),
               Mox::RangeException);
  // A well-formed reference to the live object's own name still gives no object.
  Mox::String8 ref = Mox::valueToStrepOfRawPtr(live.ptr());
  pos = ref.begin();
  EXPECT_EQ(Mox::sequenceToValueOfPtr(pos, ref.end(), static_cast<Mox::Entity**>(nullptr), "Mox::Entity"), nullptr);
}

// The types of a unit that registers nothing are not in the tree; a reference to one still stands
// where its base type is asked for, as it does for its own type.
TEST_F(StrepRef, ATypeTheTreeDoesNotNamePassesForItsBase) {
  // Each type object's getter enters it in its base's queue of derived types, which owns it.
  auto mid = Mox::Ptr<Mox::MoxType>::adopt(new Mox::MoxType("Mid", nullptr, &tinyType, {}));
  tinyType.derivedTypeQEnq(mid);
  auto unnamed = Mox::Ptr<Mox::MoxType>::adopt(new Mox::MoxType("Unnamed", nullptr, mid.ptr(), {}));
  mid->derivedTypeQEnq(unnamed);
  EXPECT_EQ(readAs("Ref('Unnamed', 'u')", unnamed.ptr()), "");
  EXPECT_EQ(readAs("Ref('Unnamed', 'u')", mid.ptr()), "");
  EXPECT_EQ(readAs("Ref('Unnamed', 'u')", &tinyType), "");
  EXPECT_EQ(conversionError("Ref('Unnamed', 'u')", &otherType), "cannot convert 'Ref('Unnamed', 'u')' to Mox::Other");
}

TEST_F(StrepRef, NameBasedReaderTellsDerivedTypesThroughTheTypeTree) {
  auto read = [](const char* text, const char* expected) {
    Mox::String8 s(text);
    Mox::StrepPos pos = s.begin();
    return Mox::sequenceToValueOfPtr(pos, s.end(), static_cast<Mox::Entity**>(nullptr), expected);
  };
  EXPECT_EQ(read("Ref('Mox::Derived', 'd')", "Mox::Tiny"), nullptr);
  EXPECT_EQ(read("Ref('Mox::Other', 'o')", "Mox::Entity"), nullptr);
  EXPECT_THROW(read("Ref('Mox::Other', 'o')", "Mox::Tiny"), Mox::RangeException);
  EXPECT_THROW(read("Ref('Mox::Tiny', 't')", "Mox::Unknown"), Mox::RangeException);
}

}  // namespace
