// A process whose registry is inactive while the static initialisers run (MOX_INTROSPECTION_INACTIVE
// is set by CTest for this program only). One hand-written unit with the start-up a generated unit
// has: its static initialiser names its types, each through its getter, then runs the registration.
#include <gtest/gtest.h>

#include <cstdlib>

#include "mox/Entity.h"
#include "mox/Introspection.h"
#include "tests/support/TypeInfo.h"

namespace {

using Mox::MoxType;

void registerUnit();
bool unitDone = false;
int registrationCalls = 0;

const Mox::TypeInfo kRequestInfo =
    MoxTest::typeInfo("Load::Request", "Request", Mox::TypeKind::entity, &Mox::Entity::_fwkType);
const Mox::TypeInfo kKindInfo = MoxTest::typeInfo("Load::Kind", "Kind", Mox::TypeKind::enumeration);

MoxType* requestType() { return MoxTest::typeObject<kRequestInfo, &registerUnit>(); }
MoxType* kindType() { return MoxTest::typeObject<kKindInfo, &registerUnit>(); }

void registerUnit() {
  ++registrationCalls;
  Mox::Ptr<Mox::IntrospectionReactor> r = Mox::IntrospectionReactor::registration(unitDone);
  if (!r) return;
  MoxType* request = requestType();
  MoxType* kind = kindType();
  r->handleNameSpace("Load");
  r->handleType(Mox::Ptr<MoxType>(request), Mox::Ptr<MoxType>(Mox::Entity::_fwkType()));
  Mox::registerInheritedAttrs(*r, request, Mox::Entity::_fwkType());
  r->handleScopeExit();
  r->handleType(Mox::Ptr<MoxType>(kind), nullptr);
  kind->isEnumTypeIs(true);
  r->handleScopeExit();
  r->handleScopeExit();
}

const bool unitStarted = [] {
  MoxType::typeNodeIs(requestType(), "Load::Request");
  MoxType::typeNodeIs(kindType(), "Load::Kind");
  registerUnit();
  return true;
}();

TEST(InactiveAtLoad, TypesExistAndAreNamedButStayUnregistered) {
  ASSERT_NE(std::getenv("MOX_INTROSPECTION_INACTIVE"), nullptr) << "run through ctest: it sets the environment";
  ASSERT_TRUE(unitStarted);
  EXPECT_FALSE(Mox::IntrospectionReactor::global()->isActive());
  EXPECT_FALSE(unitDone);
  EXPECT_EQ(registrationCalls, 3);  // the two getters' first calls and the initialiser's
  EXPECT_EQ(MoxType::typeNode("Load::Request"), requestType());
  EXPECT_EQ(MoxType::typeNode("Load::Kind"), kindType());
  EXPECT_TRUE(requestType()->attrs().empty());
  EXPECT_TRUE(requestType()->attributeQ().empty());
  EXPECT_EQ(kindType()->attr("value"), nullptr);

  // Later getter calls find their objects and try nothing, also once the registry is active.
  Mox::IntrospectionReactor::global()->target()->activeIs(true);
  EXPECT_EQ(MoxType::typeNode("Load::Request"), requestType());
  kindType();
  EXPECT_EQ(registrationCalls, 3);
  EXPECT_FALSE(unitDone);
  EXPECT_TRUE(requestType()->attrs().empty());
}

}  // namespace
