// The framework's default generic operations of type objects, for types that give none of their
// own, and the static entries that wrap any object.

#include <gtest/gtest.h>

#include "mox/Dir.h"
#include "mox/GenericIf.h"
#include "mox/GenericIfBuiltin.h"
#include "mox/MoxType.h"
#include "mox/StrepRef.h"

namespace {

using Mox::GenericIf;
using Mox::Ptr;

// Neither class below declares a type entry of its own, so nothing links them to these two
// objects. The base decides the wrapper: tinyType derives from Entity's type and reads text into
// an entity wrapper, while plainType has no base and gives an object wrapper.
Mox::MoxType tinyType("Tiny", nullptr, Mox::Entity::_fwkType(), {});
Mox::MoxType plainType("Plain", nullptr, nullptr, {});
// Named as a unit's start-up names its types; reference texts carry these names.
const bool named = (Mox::MoxType::typeNodeIs(&tinyType, "Mox::Tiny"),
                    Mox::MoxType::typeNodeIs(&plainType, "Mox::Plain"), true);

class Tiny : public Mox::Entity {
 public:
  using Entity::Entity;
};
class Plain : public Mox::PtrInterface {};

// Null has two meanings here: g is no entity wrapper, or it is one that wraps nothing. Tests that
// must tell them apart check g itself as well.
const Mox::Entity* presented(const Ptr<GenericIf>& g) {
  auto* e = dynamic_cast<Mox::GenericIfEntity*>(g.ptr());
  return e ? e->wrappedConst() : nullptr;
}

TEST(MoxTypeGeneric, UnsupportedOperationsRaiseWithTheTypeName) {
  Mox::Dir dir(Mox::Name("dir"));
  GenericIf::List args;
  // A real wrapper around an empty list, so that the second call below is refused for a valid
  // argument and not just for null.
  auto list = GenericIf::List::_fwkType()->genericIf(static_cast<const void*>(&args), false);
  const std::function<void()> calls[] = {
      [] { tinyType.genericIf(static_cast<const void*>(nullptr), false); },
      [&] { tinyType.genericIf(list.ptr(), false); },
      [&] { tinyType.newEntity(Mox::Name("x"), &dir); },
      [] { Mox::Builtin<Mox::U32>::_fwkType()->genericIf_(nullptr, false); },
  };
  for (const auto& call : calls) {
    try {
      call();
      // Reached only if the call returned normally. It records the failure without leaving the
      // loop, so the remaining calls are still tried; an exception of another type would escape
      // and end the test.
      ADD_FAILURE() << "no error";
    } catch (const Mox::OpNotSupportedException& e) {
      EXPECT_TRUE(std::string(e.what()) == "Tiny" || std::string(e.what()) == "U32") << e.what();
    }
  }
}

TEST(MoxTypeGeneric, TextOfAReferenceGivesAWrapperOfNothing) {
  for (bool isConst : {false, true}) {
    // No entity called t1 exists in this test. Reading the text still succeeds and gives a wrapper
    // that keeps the type and constness but presents no object.
    auto g = tinyType.genericIf(Mox::String8("Ref('Mox::Tiny', 't1')"), isConst);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(presented(g), nullptr);
    EXPECT_EQ(g->isConst(), isConst);
    EXPECT_EQ(g->type(), &tinyType);
  }
  EXPECT_EQ(presented(tinyType.genericIf(Mox::String8("None"), false)), nullptr);
  try {
    tinyType.genericIf(Mox::String8("None x"), false);
    FAIL();
  } catch (const Mox::RangeException& e) {
    // None fills columns 0 to 3, so the leftover text starts at column 4, with the space.
    EXPECT_STREQ(e.what(), "junk at column 4 deserializing None x");
  }
  // A plain object type reads the same form into an object wrapper.
  auto p = plainType.genericIf(Mox::String8("Ref('Mox::Plain')"), false);
  EXPECT_NE(dynamic_cast<Mox::GenericIfPtrInterface*>(p.ptr()), nullptr);
}

TEST(MoxTypeGeneric, WrappingAnObjectOfUnknownTypeObservesNothing) {
  auto t = Mox::makePtr<Tiny>(Mox::Name("t1"));
  auto g = tinyType.genericIf_(t.ptr(), true);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(presented(g), nullptr);
  EXPECT_TRUE(g->isConst());
  auto n = tinyType.genericIf_(nullptr, false);
  EXPECT_EQ(presented(n), nullptr);
  // g is still alive here, so a count of 1 shows that the wrapper took no reference to t.
  EXPECT_EQ(t->references(), 1u);
}

TEST(MoxTypeGeneric, StaticEntryWrapsAnyObject) {
  // A null object gives a null result in both overloads, not a wrapper of nothing.
  EXPECT_EQ(Mox::MoxType::genericIf(static_cast<Mox::PtrInterface*>(nullptr), false), nullptr);
  EXPECT_EQ(Mox::MoxType::genericIf(static_cast<const Mox::PtrInterface*>(nullptr)), nullptr);

  auto t = Mox::makePtr<Tiny>(Mox::Name("t1"));
  auto w = Mox::MoxType::genericIf(t.ptr(), false);
  EXPECT_EQ(presented(w), t.ptr());
  EXPECT_FALSE(w->isConst());
  // The cast selects the overload for const objects, which takes no flag and gives a const
  // wrapper.
  auto c = Mox::MoxType::genericIf(static_cast<const Mox::PtrInterface*>(t.ptr()));
  EXPECT_EQ(presented(c), t.ptr());
  EXPECT_TRUE(c->isConst());
  EXPECT_NE(c.ptr(), w.ptr());  // nothing is cached
  EXPECT_EQ(w->strRep(), Mox::valueToStrepOfRawPtr(t.ptr()));

  auto p = Mox::makePtr<Plain>();
  // Plain is not an Entity, so it arrives in the object wrapper. The flag makes that wrapper const
  // although the pointer passed in is not.
  auto pw = Mox::MoxType::genericIf(p.ptr(), true);
  auto* object = dynamic_cast<Mox::GenericIfPtrInterface*>(pw.ptr());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->wrappedConst(), p.ptr());
  EXPECT_TRUE(pw->isConst());
}

TEST(MoxTypeGeneric, FrameworkTypeObjectsAreMadeOnceAndNeverDestroyed) {
  for (Mox::MoxType* t : {Mox::Builtin<bool>::_fwkType(), Mox::Builtin<Mox::String8>::_fwkType(),
                          Mox::Builtin<void*>::_fwkType(), GenericIf::List::_fwkType(),
                          Mox::ActivityConfig::_fwkType()}) {
    EXPECT_TRUE(t->isNondestructing()) << t->name();
    { Ptr<Mox::MoxType> hold(t); }  // a reference taken and dropped leaves it alive
    // Reads the object after hold has let go, which is valid only because a nondestructing object
    // outlives its last release.
    EXPECT_FALSE(t->name().empty());
  }
  EXPECT_EQ(Mox::Builtin<bool>::_fwkType(), Mox::Builtin<bool>::_fwkType());
  EXPECT_NE(Mox::Builtin<Mox::String8>::_fwkType()->attr(Mox::Name("value")), nullptr);
  EXPECT_EQ(Mox::Builtin<Mox::String8>::_fwkType()->attr(Mox::Name("value"))->id(), Mox::kStringValueAttrId);
}

}  // namespace
