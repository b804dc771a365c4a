// Type objects, their attribute nodes and queues, the type tree and the getters' cache.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "mox/Entity.h"
#include "mox/MoxType.h"
#include "tests/support/Errors.h"
#include "tests/support/TypeInfo.h"

namespace {

using Mox::MoxAttr;
using Mox::MoxType;
using Flags = MoxAttr::MoxAttrIntrospectionFlags;

// The largest accepted value is 0x3f, six low bits set; 0x40 is the first one refused.
TEST(IntrospectionFlags, SixBitsAtMost) {
  struct Case {
    Mox::U32 value;
    const char* error;
  };
  const Case cases[] = {
      {0x00, "no exception"},
      {0x3f, "no exception"},
      {0x40, "MoxAttrIntrospectionFlags::value > 0x3f not allowed"},
      {0xffffffffu, "MoxAttrIntrospectionFlags::value > 0x3f not allowed"},
  };
  for (const Case& c : cases) {
    // The inner check runs only when the constructor accepts the value. For 0x40 the constructor
    // throws first, and rangeError returns the message; when nothing is thrown it returns "no
    // exception".
    EXPECT_EQ(MoxTest::rangeError([&] { EXPECT_EQ(Flags(c.value).value(), c.value); }), c.error) << c.value;
  }
  EXPECT_EQ(Flags::anonymous_().value(), 0x01u);
  EXPECT_EQ(Flags::isIndependentDomainAttr_().value(), 0x02u);
  EXPECT_EQ(Flags::isFunction_().value(), 0x08u);
  EXPECT_EQ(Flags::hasInternalIndex_().value(), 0x20u);
  // 0x20, 0x02 and 0x01 combine to 0x23.
  EXPECT_EQ(Flags::hasInternalIndex_() | Flags::isIndependentDomainAttr_() | Flags::anonymous_(), Flags(0x23));
}

// A type object of its own per test: nothing is shared with the framework's types.
Mox::Ptr<MoxType> plainType(const char* name, MoxType* base = nullptr) {
  // The returned Ptr owns the type object, which therefore ends with the test unless it is marked
  // nondestructing.
  return Mox::makePtr<MoxType>(Mox::String8(name), nullptr, base, MoxType::MoxTypeFlags{});
}

TEST(AttributeNode, OneAttributePerNameAndTheQueueKeepsItsOwn) {
  auto t = plainType("Node");
  const MoxAttr::AttrFlags flags(0x222143, 0x400);
  Mox::Ptr<MoxAttr> first = t->attrIs("socket", t.ptr(), nullptr, nullptr, flags, 258);
  // Entering an attribute in the node and queueing it are separate steps: attrIs makes it findable
  // by name, and only this call puts it in the queue.
  t->attributeQEnq(first);
  EXPECT_EQ(t->attr("socket"), first.ptr());
  EXPECT_EQ(first->owner(), t.ptr());
  EXPECT_EQ(first->flags(), flags);
  EXPECT_EQ(t->attr("Socket"), nullptr);

  // A second attribute of the name replaces the first in the node, not in the queue.
  Mox::Ptr<MoxAttr> second = t->attrIs("socket", nullptr, nullptr, nullptr, flags, 300);
  EXPECT_EQ(t->attr("socket"), second.ptr());
  EXPECT_EQ(t->attrs().size(), 1u);
  ASSERT_EQ(t->attributeQ().size(), 1u);
  EXPECT_EQ(t->attributeQ()[0], first);

  // Deleting returns the attribute that was removed and a second delete returns null. The queue is
  // not touched by either and still holds the first attribute.
  EXPECT_EQ(t->attrDel("socket"), second);
  EXPECT_EQ(t->attr("socket"), nullptr);
  EXPECT_EQ(t->attrDel("socket"), nullptr);
  EXPECT_EQ(t->attributeQ().size(), 1u);
}

TEST(AttributeNode, CopyForADerivedTypeKeepsTheFactsAndTakesTheDerivedKey) {
  auto base = plainType("Base");
  auto derived = plainType("Derived", base.ptr());
  auto member = plainType("Member");
  auto keyType = plainType("Key");
  Mox::Ptr<MoxAttr> baseName = base->attrIs("name", keyType.ptr(), nullptr, nullptr, {0x200109, 0x40000400}, 130);
  // The third argument makes baseName the key attribute of kids, the link that the copy below has
  // to redirect.
  Mox::Ptr<MoxAttr> kids = base->attrIs("kids", member.ptr(), baseName, nullptr, {0x9a20143, 0x400}, 258);
  kids->keyTypeIs(keyType.ptr());
  kids->keyAttrNameIs("name");
  kids->argNameEnq("name");
  kids->argTypeNameEnq("Mox::Name");
  kids->introspectionFlagsIs(Flags(0x22));

  // Copied before kids, so that the derived type already has a "name" attribute of its own when
  // the copy of kids needs one as its key attribute.
  Mox::Ptr<MoxAttr> derivedName = baseName->copyFor(derived);
  Mox::Ptr<MoxAttr> copy = kids->copyFor(derived);
  EXPECT_NE(copy, kids);
  EXPECT_EQ(copy->owner(), derived.ptr());
  EXPECT_EQ(derived->attr("kids"), copy.ptr());
  EXPECT_EQ(base->attr("kids"), kids.ptr());  // the base keeps its own
  EXPECT_EQ(copy->keyAttr(), derivedName);    // the derived type's own "name", not the base's
  EXPECT_EQ(copy->id(), 258u);
  EXPECT_EQ(copy->valueType(), member.ptr());
  EXPECT_EQ(copy->keyType(), keyType.ptr());
  EXPECT_EQ(copy->flags(), MoxAttr::AttrFlags(0x9a20143, 0x400));
  EXPECT_EQ(copy->introspectionFlags(), Flags(0x22));
  EXPECT_EQ(copy->keyAttrName(), "name");
  ASSERT_EQ(copy->argNames().size(), 1u);
  EXPECT_EQ(copy->argTypeNames()[0], "Mox::Name");
  EXPECT_TRUE(derived->attributeQ().empty());  // queueing is the registration's step
}

TEST(AttributeNode, AnEnumerationGetsItsValueAttribute) {
  auto colour = plainType("Colour");
  EXPECT_EQ(colour->attr("value"), nullptr);
  colour->isValueIs(true);
  // Marking the type as an enumeration creates the "value" attribute, with id 1 and the
  // enumeration itself as value type. Before this call the lookup gives null.
  colour->isEnumTypeIs(true);
  MoxAttr* value = colour->attr("value");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->id(), 1u);
  EXPECT_EQ(value->valueType(), colour.ptr());
  // Creating the attribute and recording it as the type's value attribute are two steps; the test
  // does the second by hand.
  colour->valAttrIs(Mox::Ptr<MoxAttr>(value));
  EXPECT_EQ(colour->valAttr(), value);
  colour->isEnumTypeIs(true);  // made once
  EXPECT_EQ(colour->attrs().size(), 1u);
}

TEST(TypeTree, FullNamesTellApartTypesOfOneShortName) {
  // Named types live for the process, as every type object does.
  auto soapId = plainType("Id");
  auto restId = plainType("Id");
  // Keeps both objects alive after the Ptrs of this test let go. The test takes no name out of the
  // tree again, so later lookups can still reach them.
  soapId->isNondestructingIs(true);
  restId->isNondestructingIs(true);
  EXPECT_EQ(MoxType::typeNode("TypeTreeTest::Soap::Id"), nullptr);
  EXPECT_EQ(MoxType::typeNodeIs(soapId.ptr(), "TypeTreeTest::Soap::Id"), soapId.ptr());
  MoxType::typeNodeIs(restId.ptr(), "TypeTreeTest::Rest::Id");
  EXPECT_EQ(MoxType::typeNode("TypeTreeTest::Soap::Id"), soapId.ptr());
  EXPECT_EQ(MoxType::typeNode("TypeTreeTest::Rest::Id"), restId.ptr());
  EXPECT_EQ(soapId->fullName(), "TypeTreeTest::Soap::Id");
  EXPECT_EQ(restId->qualifiedName(), "TypeTreeTest::Rest::Id");

  // Naming again under its own name changes nothing; nothing is renamed or taken over.
  MoxType::typeNodeIs(soapId.ptr(), "TypeTreeTest::Soap::Id");
  // Two different refusals follow: a name that belongs to another type, and a second name for a
  // type that has one. Both must leave the tree as it was, which the last two lookups confirm.
  EXPECT_EQ(MoxTest::nameInUseError([&] { MoxType::typeNodeIs(restId.ptr(), "TypeTreeTest::Soap::Id"); }),
            "type name in use: TypeTreeTest::Soap::Id");
  EXPECT_EQ(MoxTest::nameInUseError([&] { MoxType::typeNodeIs(soapId.ptr(), "TypeTreeTest::Other"); }),
            "type already named TypeTreeTest::Soap::Id: TypeTreeTest::Other");
  EXPECT_EQ(MoxType::typeNode("TypeTreeTest::Soap::Id"), soapId.ptr());
  EXPECT_EQ(MoxType::typeNode("TypeTreeTest::Other"), nullptr);
}

TEST(FrameworkTypes, EntityAndPtrInterface) {
  MoxType* entity = Mox::Entity::_fwkType();
  MoxType* root = Mox::PtrInterface::_fwkType();
  EXPECT_EQ(entity, Mox::Entity::_fwkType());
  EXPECT_EQ(entity->base(), root);
  EXPECT_EQ(root->base(), nullptr);
  EXPECT_TRUE(entity->isNondestructing());
  EXPECT_TRUE(root->isNondestructing());
  EXPECT_EQ(MoxType::typeNode("Mox::Entity"), entity);
  EXPECT_EQ(MoxType::typeNode("Mox::PtrInterface"), root);
  int seen = 0;
  // Adds one for each entry that is this very object, so a sum of 1 shows that Entity was entered
  // once, however often its type was asked for.
  for (const auto& d : root->derivedTypeQ()) seen += d.ptr() == entity;
  EXPECT_EQ(seen, 1);

  // The framework attributes every entity type's registration copies.
  ASSERT_EQ(entity->attributeQ().size(), 2u);
  EXPECT_EQ(entity->attributeQ()[0]->name(), "name");
  EXPECT_EQ(entity->attr("name")->id(), Mox::kNameAttrId);
  EXPECT_EQ(entity->attr("parent")->id(), Mox::kParentAttrId);

  auto e = Mox::makePtr<Mox::Entity>(Mox::Name("e"));
  // The type comes from the object itself, and a null object has a null type.
  EXPECT_EQ(MoxType::typeOf(e.ptr()), entity);
  EXPECT_EQ(MoxType::typeOf(nullptr), nullptr);
}

// A type-object class whose constructor can be made to fail, as an allocation can.
bool failConstruction = false;
// The MoxType part is complete before this body can throw. A failed construction therefore also
// tests that nothing the base constructor did leaves a trace in the base type's queue of derived
// types.
struct Flaky : MoxType {
  template <class... Args>
  explicit Flaky(Args&&... args) : MoxType(std::forward<Args>(args)...) {
    if (failConstruction) throw std::runtime_error("no memory");
  }
};

const Mox::TypeInfo kFlakyInfo =
    MoxTest::typeInfo("CacheTest::Flaky", "Flaky", Mox::TypeKind::entity, &Mox::Entity::_fwkType);

// Counts the entries for t in Entity's queue of derived types: 0 means never entered, and 2 would
// mean entered twice.
int entityDerivedCount(const MoxType* t) {
  int n = 0;
  for (const auto& d : Mox::Entity::_fwkType()->derivedTypeQ()) n += d.ptr() == t;
  return n;
}

TEST(TypeObjectCache, MadeOnceAndAFailedConstructionIsTriedAgain) {
  // Static because the type object is never destroyed and points at the descriptor inside this
  // cache, so the cache must outlast the test. With constinit the build fails if the cache would
  // need initialization at run time.
  static constinit Mox::TypeObjectCache cache(kFlakyInfo);
  const std::size_t derivedBefore = Mox::Entity::_fwkType()->derivedTypeQ().size();
  failConstruction = true;
  EXPECT_THROW(cache.get<Flaky>(), std::runtime_error);
  failConstruction = false;
  EXPECT_EQ(Mox::Entity::_fwkType()->derivedTypeQ().size(), derivedBefore);  // nothing entered

  // The same cache recovers after the failure: this call constructs the object, and the next one
  // returns the same pointer.
  MoxType* t = cache.get<Flaky>();
  EXPECT_EQ(cache.get<Flaky>(), t);
  EXPECT_NE(dynamic_cast<Flaky*>(t), nullptr);
  EXPECT_EQ(t->name(), "Flaky");
  EXPECT_EQ(t->qualifiedName(), "CacheTest::Flaky");
  EXPECT_EQ(t->descriptor(), &cache.descriptor());
  EXPECT_EQ(t->base(), Mox::Entity::_fwkType());
  EXPECT_EQ(t->enclosing(), nullptr);
  EXPECT_EQ(t->typeFlags().value, 0u);
  EXPECT_TRUE(t->isNondestructing());
  EXPECT_EQ(entityDerivedCount(t), 1);
}

}  // namespace
