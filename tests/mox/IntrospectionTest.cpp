// The registry: registrations as generated units make them (two small hand-written units, one
// nesting the other), the activity test, and the recording registry's report of unbalanced scopes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mox/Entity.h"
#include "mox/Exception.h"
#include "mox/GenericIfBuiltin.h"
#include "mox/Introspection.h"
#include "tests/support/Errors.h"
#include "tests/support/TypeInfo.h"

namespace {

using Mox::IntrospectionReactor;
using Mox::MoxAttr;
using Mox::MoxType;
using Mox::Ptr;
using Mox::RecordingIntrospectionReactor;
using Flags = MoxAttr::MoxAttrIntrospectionFlags;

Ptr<MoxType> counted(MoxType* t) { return Ptr<MoxType>(t); }

// Unit "Leaf": an enumeration and an entity valued in it. Its own test process state: the done
// flag and the caches below are used by the nesting test only.
void registerLeafUnit();
bool leafUnitDone = false;
const Mox::TypeInfo kColourInfo = MoxTest::typeInfo("Test::Colour", "Colour", Mox::TypeKind::enumeration);
const Mox::TypeInfo kLeafInfo = MoxTest::typeInfo("Test::Leaf", "Leaf", Mox::TypeKind::entity, &Mox::Entity::_fwkType);
MoxType* colourType() { return MoxTest::typeObject<kColourInfo, &registerLeafUnit>(); }
MoxType* leafType() { return MoxTest::typeObject<kLeafInfo, &registerLeafUnit>(); }

void registerLeafUnit() {
  Ptr<IntrospectionReactor> r = IntrospectionReactor::registration(leafUnitDone);
  if (!r) return;
  MoxType* entity = Mox::Entity::_fwkType();
  MoxType* colour = colourType();
  MoxType* leaf = leafType();
  r->handleNameSpace("");  // a namespace without a name, opened and closed at once
  r->handleScopeExit();
  r->handleNameSpace("Test");

  r->handleType(counted(colour), nullptr);
  colour->sizeIs(4);
  colour->isValueIs(true);
  colour->isEnumTypeIs(true);
  colour->hasGenericIfSupportIs(true);
  const MoxAttr::AttrFlags enumerator(0x20001, 0x40200400);
  r->defNoninstantiatingAttr(counted(colour), "red", counted(colour), nullptr, enumerator, Flags(), 0);
  r->defNoninstantiatingAttr(counted(colour), "blue", counted(colour), nullptr, enumerator, Flags(), 1);
  colour->valAttrIs(Ptr<MoxAttr>(colour->attr("value")));
  r->handleScopeExit();

  r->handleType(counted(leaf), counted(entity));
  leaf->isEntityIs(true);
  leaf->hasGenericIfSupportIs(true);
  leaf->constructorArgNameQEnq("name");
  leaf->constructorArgTypeQEnq("Mox::Name");
  Mox::registerInheritedAttrs(*r, leaf, entity);
  r->defNoninstantiatingAttr(counted(leaf), "shade", counted(colour), nullptr, {0x220143, 0x400},
                             Flags::isIndependentDomainAttr_(), 258);
  r->handleScopeExit();
  r->handleScopeExit();
}

// Unit "Tree": an entity with a collection of leaves and a function; asks for the leaf's type
// object only inside its own type scope, so the leaf unit registers nested in it.
void registerTreeUnit();
bool treeUnitDone = false;
const Mox::TypeInfo kTreeInfo = MoxTest::typeInfo("Test::Tree", "Tree", Mox::TypeKind::entity, &Mox::Entity::_fwkType);
MoxType* treeType() { return MoxTest::typeObject<kTreeInfo, &registerTreeUnit>(); }

void registerTreeUnit() {
  Ptr<IntrospectionReactor> r = IntrospectionReactor::registration(treeUnitDone);
  if (!r) return;
  MoxType* entity = Mox::Entity::_fwkType();
  MoxType* tree = treeType();
  r->handleNameSpace("Test");
  r->handleType(counted(tree), counted(entity));
  tree->isEntityIs(true);
  tree->hasGenericIfSupportIs(true);
  tree->constructorArgNameQEnq("name");
  tree->constructorArgTypeQEnq("Mox::Name");
  Mox::registerInheritedAttrs(*r, tree, entity);
  Mox::registerMemberCollection(*r, tree, "leaf", leafType(), nullptr, {0x9a20143, 0x400},
                                Flags::hasInternalIndex_() | Flags::isIndependentDomainAttr_(), 258);
  Mox::registerFunction(*r, tree, "grow", nullptr, {0x20001, 0x400}, 259, "count", "U32");
  r->handleScopeExit();
  r->handleScopeExit();
}

class Registry : public ::testing::Test {
 protected:
  Ptr<RecordingIntrospectionReactor> recorder = Mox::makePtr<RecordingIntrospectionReactor>();
  Mox::GlobalIntrospectionReactorScope installed{recorder};
};

TEST_F(Registry, UnitsRegisterOnceAndNestAcrossUnits) {
  MoxType* tree = treeType();
  EXPECT_EQ(recorder->text(),
            "namespace \"Test\"\n"
            "  type Test::Tree base=Mox::Entity\n"
            "    attr Test::Tree.name id=130 value=Mox::Name key=- flags=0x00200109/0x40000400 intro=0x00\n"
            "    attr-exit\n"
            "    attr Test::Tree.parent id=131 value=Mox::Entity key=- flags=0x08220143/0x00000400 intro=0x00\n"
            "    attr-exit\n"
            "    namespace \"\"\n"
            "    exit \"\"\n"
            "    namespace \"Test\"\n"
            "      type Test::Colour base=-\n"
            "        def Test::Colour.red id=0 value=Test::Colour key=- flags=0x00020001/0x40200400 intro=0x00\n"
            "        def Test::Colour.blue id=1 value=Test::Colour key=- flags=0x00020001/0x40200400 intro=0x00\n"
            "      exit Test::Colour value enum genericIf ctor=() val=value\n"
            "      type Test::Leaf base=Mox::Entity\n"
            "        attr Test::Leaf.name id=130 value=Mox::Name key=- flags=0x00200109/0x40000400 intro=0x00\n"
            "        attr-exit\n"
            "        attr Test::Leaf.parent id=131 value=Mox::Entity key=- flags=0x08220143/0x00000400 intro=0x00\n"
            "        attr-exit\n"
            "        def Test::Leaf.shade id=258 value=Test::Colour key=- flags=0x00220143/0x00000400 intro=0x02\n"
            "      exit Test::Leaf entity genericIf ctor=(name:Mox::Name) val=-\n"
            "    exit \"Test\"\n"
            "    attr Test::Tree.leaf id=258 value=Test::Leaf key=- flags=0x09a20143/0x00000400 intro=0x22 "
            "keyAttr=name keyName=name\n"
            "    attr-exit\n"
            "    attr Test::Tree.grow id=259 value=- key=- flags=0x00020001/0x00000400 intro=0x08 args=(count:U32)\n"
            "    attr-exit\n"
            "  exit Test::Tree entity genericIf ctor=(name:Mox::Name) val=-\n"
            "exit \"Test\"\n");
  EXPECT_TRUE(recorder->balanced());

  // What the registrations left in the type objects.
  EXPECT_EQ(tree->attr("leaf")->keyAttr().ptr(), tree->attr("name"));  // the tree's own copy
  EXPECT_EQ(tree->attr("name")->owner(), tree);
  ASSERT_EQ(tree->attributeQ().size(), 4u);
  EXPECT_EQ(tree->attributeQ()[3]->name(), "grow");
  EXPECT_EQ(leafType()->attributeQ().size(), 3u);  // the copies and its own
  EXPECT_EQ(colourType()->valAttr(), colourType()->attr("value"));
  EXPECT_EQ(colourType()->attr("blue")->id(), 1u);
  EXPECT_EQ(colourType()->base(), nullptr);

  // Once done, neither getters nor the routines announce anything again.
  recorder->clear();
  EXPECT_EQ(treeType(), tree);
  registerTreeUnit();
  registerLeafUnit();
  EXPECT_EQ(leafType(), leafType());
  EXPECT_TRUE(recorder->lines().empty());
  int trees = 0;
  for (const auto& d : Mox::Entity::_fwkType()->derivedTypeQ()) trees += d.ptr() == tree;
  EXPECT_EQ(trees, 1);
}

// A unit with one value type, for the activity test alone.
bool valueUnitDone = false;
void registerValueUnit();
const Mox::TypeInfo kValueInfo = MoxTest::typeInfo("Test::Value", "Value", Mox::TypeKind::value);
MoxType* valueType() { return MoxTest::typeObject<kValueInfo, &registerValueUnit>(); }
void registerValueUnit() {
  Ptr<IntrospectionReactor> r = IntrospectionReactor::registration(valueUnitDone);
  if (!r) return;
  MoxType* value = valueType();
  r->handleNameSpace("Test");
  r->handleType(counted(value), nullptr);
  value->isValueIs(true);
  r->defNoninstantiatingAttr(counted(value), "size", nullptr, nullptr, {0x220109, 0x40000400}, Flags(), 2);
  r->handleScopeExit();
  r->handleScopeExit();
}

TEST_F(Registry, AnInactiveRegistryLeavesTheRegistrationToALaterCall) {
  recorder->target()->activeIs(false);
  MoxType* value = valueType();  // made all the same, without a registration
  EXPECT_FALSE(valueUnitDone);
  EXPECT_TRUE(value->attrs().empty());
  recorder->targetIs(nullptr);  // no target: inactive too
  registerValueUnit();
  EXPECT_FALSE(valueUnitDone);
  EXPECT_TRUE(recorder->lines().empty());

  recorder->targetIs(Mox::makePtr<Mox::IntrospectionTarget>(true));
  EXPECT_EQ(valueType(), value);  // the getter does not try again: its object exists
  EXPECT_TRUE(recorder->lines().empty());
  registerValueUnit();  // the unit's own later call does
  EXPECT_TRUE(valueUnitDone);
  EXPECT_EQ(recorder->lines().size(), 5u);
  ASSERT_NE(value->attr("size"), nullptr);
  EXPECT_EQ(value->attributeQ().size(), 1u);
  registerValueUnit();
  EXPECT_EQ(recorder->lines().size(), 5u);
}

// The member-collection route, on type objects of this test's own: a collection that makes its
// members takes their constructor arguments and then their key's place among them, a reference
// set neither, and a derived type's copies keep both.
TEST_F(Registry, ACollectionThatMakesItsMembersFindsTheirKeyFirst) {
  MoxType* entity = Mox::Entity::_fwkType();
  auto owner = Mox::makePtr<MoxType>("Owner", nullptr, entity, MoxType::MoxTypeFlags{});
  auto member = Mox::makePtr<MoxType>("Member", nullptr, entity, MoxType::MoxTypeFlags{});
  auto derived = Mox::makePtr<MoxType>("Derived", nullptr, owner.ptr(), MoxType::MoxTypeFlags{});
  const Flags intro = Flags::hasInternalIndex_() | Flags::isIndependentDomainAttr_();
  Mox::registerInheritedAttrs(*recorder, owner.ptr(), entity);
  Mox::registerMemberCollection(*recorder, owner.ptr(), "made", member.ptr(), Mox::Name::_fwkType(),
                                {0x9a20143, 0x10000400}, intro, 258, {{"name", "Mox::Name"}, {"code", "U8"}});
  Mox::registerMemberCollection(*recorder, owner.ptr(), "refs", member.ptr(), Mox::Name::_fwkType(), {0x9a20143, 0x400},
                                intro, 259);
  Mox::registerInheritedAttrs(*recorder, derived.ptr(), owner.ptr());

  std::vector<std::string> collections;
  for (const auto& line : recorder->lines()) {
    if (line.view().find(".made") != std::string_view::npos || line.view().find(".refs") != std::string_view::npos) {
      collections.push_back(line.str());
    }
  }
  EXPECT_EQ(collections, (std::vector<std::string>{
      "attr Owner.made id=258 value=Member key=Mox::Name flags=0x09a20143/0x10000400 intro=0x22 keyAttr=name "
      "keyName=name args=(name:Mox::Name,code:U8) keyArg=0",
      "attr Owner.refs id=259 value=Member key=Mox::Name flags=0x09a20143/0x00000400 intro=0x22 keyAttr=name "
      "keyName=name",
      "attr Derived.made id=258 value=Member key=Mox::Name flags=0x09a20143/0x10000400 intro=0x22 keyAttr=name "
      "keyName=name args=(name:Mox::Name,code:U8) keyArg=0",
      "attr Derived.refs id=259 value=Member key=Mox::Name flags=0x09a20143/0x00000400 intro=0x22 keyAttr=name "
      "keyName=name"}));
  EXPECT_EQ(derived->attr("made")->keyArgIndex(), std::optional<Mox::U32>(0));
  EXPECT_EQ(derived->attr("made")->keyAttr().ptr(), derived->attr("name"));
  EXPECT_FALSE(owner->attr("refs")->keyArgIndex());
  // Names' own getter gives the builtin's type object.
  EXPECT_EQ(owner->attr("made")->keyType(), Mox::Builtin<Mox::Name>::_fwkType());
}

TEST_F(Registry, UnbalancedScopesAreReported) {
  recorder->handleScopeExit();
  EXPECT_FALSE(recorder->balanced());
  EXPECT_EQ(recorder->lines().back(), "unbalanced: scope exit without an open scope");

  auto open = Mox::makePtr<RecordingIntrospectionReactor>();
  open->handleNameSpace("Ombrix");
  open->handleNameSpace("Ombrix");  // nesting is fine, if it closes
  open->handleScopeExit();
  EXPECT_FALSE(open->balanced());
  open->handleScopeExit();
  EXPECT_TRUE(open->balanced());
  open->handleAttrContextExit();
  EXPECT_EQ(open->lines().back(), "unbalanced: attribute context exit without an open attribute");
  EXPECT_FALSE(open->balanced());

  // The working registry refuses a stray close outright.
  IntrospectionReactor plain;
  EXPECT_EQ(MoxTest::errorText<Mox::InternalException>([&] { plain.handleScopeExit(); }),
            "introspection: scope exit without an open scope");
}

}  // namespace
