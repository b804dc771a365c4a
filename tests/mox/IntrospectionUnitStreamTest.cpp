// The recorder's streams per named unit: each unit's lines indented from where its routine started,
// a unit run nested inside another standing there as one line.
#include <gtest/gtest.h>

#include "mox/Entity.h"
#include "mox/Introspection.h"
#include "tests/support/TypeInfo.h"

namespace {

using Mox::MoxType;
using Mox::Ptr;

// Unit "Inner": one enumeration. Unit "Outer": an entity that asks for Inner's type object only
// inside its own type scope, so Inner registers nested there.
void registerInner();
void registerOuter();
bool innerDone = false;
bool outerDone = false;
const Mox::TypeInfo kKindInfo = MoxTest::typeInfo("Test::Kind", "Kind", Mox::TypeKind::enumeration);
const Mox::TypeInfo kHolderInfo =
    MoxTest::typeInfo("Test::Holder", "Holder", Mox::TypeKind::entity, &Mox::Entity::_fwkType);
MoxType* kindType() { return MoxTest::typeObject<kKindInfo, &registerInner>(); }
MoxType* holderType() { return MoxTest::typeObject<kHolderInfo, &registerOuter>(); }

void registerInner() {
  const Mox::UnitRegistration r = Mox::IntrospectionReactor::registration(innerDone, "Inner");
  if (!r) return;
  MoxType* kind = kindType();
  r->handleNameSpace("Test");
  r->handleType(Ptr<MoxType>(kind), nullptr);
  r->handleScopeExit();
  r->handleScopeExit();
}

void registerOuter() {
  const Mox::UnitRegistration r = Mox::IntrospectionReactor::registration(outerDone, "Outer");
  if (!r) return;
  MoxType* holder = holderType();
  r->handleNameSpace("Test");
  r->handleType(Ptr<MoxType>(holder), Ptr<MoxType>(Mox::Entity::_fwkType()));
  r->defNoninstantiatingAttr(Ptr<MoxType>(holder), "kind", Ptr<MoxType>(kindType()), nullptr, {0x220143, 0x400},
                             Mox::MoxAttr::MoxAttrIntrospectionFlags(), 258);
  r->handleScopeExit();
  r->handleScopeExit();
}

TEST(UnitStreams, NestedUnitGoesToItsOwnStreamAndLeavesOneLine) {
  auto recorder = Mox::makePtr<Mox::RecordingIntrospectionReactor>();
  Mox::GlobalIntrospectionReactorScope installed(recorder);
  holderType();

  EXPECT_EQ(recorder->unitText("Outer"),
            "namespace \"Test\"\n"
            "  type Test::Holder base=Mox::Entity\n"
            "    nested Inner\n"
            "    def Test::Holder.kind id=258 value=Test::Kind key=- flags=0x00220143/0x00000400 intro=0x00\n"
            "  exit Test::Holder ctor=() val=-\n"
            "exit \"Test\"\n");
  EXPECT_EQ(recorder->unitText("Inner"),
            "namespace \"Test\"\n"
            "  type Test::Kind base=-\n"
            "  exit Test::Kind ctor=() val=-\n"
            "exit \"Test\"\n");
  EXPECT_EQ(recorder->units(), (std::vector<Mox::String8>{"Outer", "Inner"}));
  // The whole text still holds every line, nested where it ran.
  EXPECT_NE(recorder->text().str().find("      type Test::Kind base=-\n"), std::string::npos);
  EXPECT_TRUE(recorder->balanced());

  // Done: no routine runs again, so no stream grows.
  recorder->clear();
  registerOuter();
  registerInner();
  EXPECT_TRUE(recorder->units().empty());
}

}  // namespace
