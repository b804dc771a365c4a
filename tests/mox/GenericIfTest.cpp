// The generic interface runtime on its own, with small hand-written types standing in for
// generated code: a tiny entity with one collection, its wrapper level and its type objects.

#include "mox/GenericIf.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>
#include <vector>

#include "mox/GenericIfBuiltin.h"

namespace {

using Mox::GenericIf;
using Mox::Ptr;
using Op = GenericIf::AttributeOp;

// ---- the six raisers

struct RaiserCase {
  const char* what;
  std::function<void()> raise;
  // A reference is enough, as the objects that typeid yields live until the program ends.
  const std::type_info& kind;
  const char* text;
};

TEST(GenericIfRaisers, EachRaisesItsKindWithTheText) {
  const RaiserCase cases[] = {
      {"type", [] { GenericIf::throwTypeException("RestRequest"); }, typeid(Mox::TypeException), "RestRequest"},
      {"const", [] { GenericIf::throwConstException("attempting to modify a const instance"); },
       typeid(Mox::ConstException), "attempting to modify a const instance"},
      {"bad index", [] { GenericIf::throwBadIndexAttrException("socket"); }, typeid(Mox::BadIndexAttrException),
       "socket"},
      {"not supported", [] { GenericIf::throwOpNotSupportedException("toEndPoint", 128, false); },
       typeid(Mox::OpNotSupportedException), "toEndPoint"},
      {"unknown argument", [] { GenericIf::throwUnknownArgException("RestRequest"); },
       typeid(Mox::UnknownArgException), "RestRequest"},
      {"unknown attribute", [] { GenericIf::throwUnknownAttrException("RestRequestType"); },
       typeid(Mox::UnknownAttrException), "RestRequestType"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.raise();
      // Records the failure without leaving the loop, so the remaining raisers are still checked.
      ADD_FAILURE() << "returned";
    } catch (const Mox::Exception& e) {
      // Caught by reference to the base, so typeid gives the type actually thrown. Comparing it
      // exactly also refuses a class derived from the expected one.
      EXPECT_EQ(typeid(e), c.kind);
      EXPECT_STREQ(e.what(), c.text);
      // None of them is a range error: callers that catch text-reading errors do not swallow them.
      EXPECT_EQ(dynamic_cast<const Mox::RangeException*>(&e), nullptr);
    }
  }
}

TEST(GenericIfRaisers, OpNotSupportedCarriesTheOperationAndFlag) {
  try {
    GenericIf::throwOpNotSupportedException("arg", 130, true);
  } catch (const Mox::OpNotSupportedException& e) {
    EXPECT_EQ(e.opId(), 130);
    EXPECT_TRUE(e.flag());
  }
}

// ---- builtin values

template <class T>
T valueOf(const Ptr<GenericIf>& g) {
  // Returns a copy, so the result stays valid when the wrapper passed in is a temporary. The
  // pointer lookup checks the type first and throws a TypeException if the wrapper holds something
  // other than T.
  return *g->voidPtrAs<T>(Mox::Builtin<T>::_fwkType());
}

TEST(GenericIfBuiltin, WrapsReadsPrintsAndParsesEachBuiltin) {
  Mox::U32 u = 42;
  auto g = Mox::genericIfOfValue(u, true);
  EXPECT_TRUE(g->isConst());
  EXPECT_EQ(valueOf<Mox::U32>(g), 42u);
  EXPECT_EQ(g->strRep(), "42");
  // Type objects are compared by address, so a type must yield the same object on each call.
  EXPECT_EQ(g->type(), Mox::Builtin<Mox::U32>::_fwkType());

  // Given a String8, genericIf parses text instead of wrapping it: the quotes belong to the
  // notation and are not part of the value.
  EXPECT_EQ(valueOf<Mox::String8>(Mox::Builtin<Mox::String8>::_fwkType()->genericIf(Mox::String8("'a b'"), false)),
            "a b");
  EXPECT_EQ(valueOf<bool>(Mox::Builtin<bool>::_fwkType()->genericIf(Mox::String8("True"), false)), true);
  EXPECT_EQ(valueOf<Mox::U8>(Mox::Builtin<Mox::U8>::_fwkType()->genericIf(Mox::String8("255"), false)), 255);
  EXPECT_EQ(valueOf<Mox::Name>(Mox::Builtin<Mox::Name>::_fwkType()->genericIf(Mox::String8("'vm1'"), false)),
            Mox::Name("vm1"));
  // One more than a U8 can hold: it is refused, not wrapped round to 0.
  EXPECT_THROW(Mox::Builtin<Mox::U8>::_fwkType()->genericIf(Mox::String8("256"), false), Mox::RangeException);
  // A null value is the type's default.
  EXPECT_EQ(valueOf<double>(Mox::Builtin<double>::_fwkType()->genericIf(static_cast<const void*>(nullptr), false)),
            0.0);
}

TEST(GenericIfBuiltin, TextWithJunkAfterTheValueIsRefused) {
  try {
    Mox::Builtin<Mox::U32>::_fwkType()->genericIf(Mox::String8("12 x"), false);
    FAIL();
  } catch (const Mox::RangeException& e) {
    // Columns count from zero: "12" fills columns 0 and 1, so the unread rest starts at 2. The
    // message repeats the whole input.
    EXPECT_STREQ(e.what(), "junk at column 2 deserializing 12 x");
  }
}

TEST(GenericIfBuiltin, TypeCheckAcceptsOnlyItsOwnType) {
  auto g = Mox::genericIfOfValue(Mox::U32(7), false);
  EXPECT_NO_THROW(g->voidPtrAs<Mox::U32>(Mox::Builtin<Mox::U32>::_fwkType()));
  try {
    // There is no widening or narrowing between number types, even though 7 would fit in a U16.
    // The exception names the type that is held, not the one asked for.
    g->voidPtrAs<Mox::U16>(Mox::Builtin<Mox::U16>::_fwkType());
    FAIL();
  } catch (const Mox::TypeException& e) {
    EXPECT_STREQ(e.what(), "U32");
  }
  EXPECT_THROW(g->voidPtrIs(nullptr), Mox::TypeException);
}

TEST(GenericIfBuiltin, ComparisonsAndTheDefaultTest) {
  auto a = Mox::genericIfOfValue(Mox::String8("x"), true);
  auto same = Mox::genericIfOfValue(Mox::String8("x"), false);
  auto other = Mox::genericIfOfValue(Mox::String8("y"), false);
  auto empty = Mox::genericIfOfValue(Mox::String8(), false);
  // The comparisons need an operand, while opNot takes none and is true when the value is its
  // type's default, here the empty string.
  struct {
    Ptr<GenericIf> self;
    Op::OpId op;
    Ptr<GenericIf> operand;
    bool result;
  } cases[] = {
      {a, Op::opEq, same, true}, {a, Op::opEq, other, false}, {a, Op::opNe, other, true},
      {a, Op::opNe, same, false}, {a, Op::opNot, nullptr, false}, {empty, Op::opNot, nullptr, true},
  };
  for (const auto& c : cases) {
    // Attribute id 0 addresses the wrapped value itself and not one of its attributes.
    auto r = c.self->attributeOp(Op(0, c.op), c.operand, nullptr);
    EXPECT_EQ(valueOf<bool>(r), c.result) << c.op;
    // The result inherits the const flag of the wrapper it was asked of, not that of the operand:
    // comparing the const a with the writable same gives a const bool.
    EXPECT_EQ(r->isConst(), c.self->isConst());
  }
  try {
    // A missing operand is an error, not a comparison that comes out false; the text names the
    // operand.
    a->attributeOp(Op(0, Op::opEq), nullptr, nullptr);
    FAIL();
  } catch (const Mox::TypeException& e) {
    EXPECT_STREQ(e.what(), "moxOpArg");
  }
  // An operand of another type is refused by the operand itself.
  EXPECT_THROW(a->attributeOp(Op(0, Op::opEq), Mox::genericIfOfValue(true, false), nullptr), Mox::TypeException);
}

TEST(GenericIfBuiltin, StringValueAttributeHasId4AndIsReadOnly) {
  auto s = Mox::genericIfOfValue(Mox::String8("abc"), false);
  EXPECT_EQ(s->attributeId("value"), Mox::kStringValueAttrId);
  EXPECT_EQ(s->attributeString(Mox::kStringValueAttrId), "value");
  EXPECT_EQ(valueOf<Mox::String8>(s->attributeOp(Op(4, Op::opGet), nullptr, nullptr)), "abc");
  // The wrapper is writable, so it is the attribute that refuses the change, not the const check.
  EXPECT_THROW(s->attributeOp(Op(4, Op::opSet), nullptr, s), Mox::OpNotSupportedException);
  // A key makes no sense for an attribute that is not a collection, even when it is only read.
  EXPECT_THROW(s->attributeOp(Op(4, Op::opGet), s, nullptr), Mox::BadIndexAttrException);
  // Names are matched with their case. The next line shows that the attribute belongs to strings
  // and is unknown on a bool.
  EXPECT_THROW(s->attributeId("Value"), Mox::UnknownAttrException);
  EXPECT_THROW(Mox::genericIfOfValue(true, false)->attributeId("value"), Mox::UnknownAttrException);
}

TEST(GenericIfBuiltin, ConstWrapperRefusesEveryChangingOperationFirst) {
  auto c = Mox::genericIfOfValue(Mox::String8("abc"), true);
  // Operations 128 to 255 count as changing; both ends and two values between them are tried.
  for (Op::OpId op : {128, 129, 200, 255}) {
    // Also for ids nothing knows: the const check comes before the id.
    for (Mox::AttributeId id : {0u, 4u, 999u}) {
      try {
        c->attributeOp(Op(id, op), nullptr, nullptr);
        ADD_FAILURE() << id << " " << op;
      } catch (const Mox::ConstException& e) {
        EXPECT_STREQ(e.what(), "attempting to modify a const instance");
      }
    }
  }
  // Just outside the changing range: the attribute's own answer.
  EXPECT_THROW(c->attributeOp(Op(999, 256), nullptr, nullptr), Mox::UnknownAttrException);
  // Id 999 is unknown, so getting that answer instead of a ConstException proves that the const
  // check let operations 127 and 256 through.
  EXPECT_THROW(c->attributeOp(Op(999, 127), nullptr, nullptr), Mox::UnknownAttrException);
}

TEST(GenericIfBuiltin, CloneHoldsItsOwnCopy) {
  auto g = Mox::genericIfOfValue(Mox::U16(3), true);
  auto c = g->clone();
  EXPECT_NE(c.ptr(), g.ptr());
  EXPECT_TRUE(c->isConst());
  // The typed setter does not go through attributeOp, where the const flag is checked, so it can
  // change even a const clone. That makes it possible to see whether the two wrappers share a
  // value.
  static_cast<Mox::GenericIfBuiltin<Mox::U16>*>(c.ptr())->valueIs(9);
  EXPECT_EQ(valueOf<Mox::U16>(g), 3);
  EXPECT_EQ(valueOf<Mox::U16>(c), 9);
}

// A null wrapper stands for "no result" here, both for a null value and for the text None. The
// text is still read to its end, so anything after None is refused.
TEST(GenericIfBuiltin, NoResultTypeGivesNothing) {
  auto* t = Mox::Builtin<void*>::_fwkType();
  EXPECT_EQ(t->genericIf(static_cast<const void*>(nullptr), false), nullptr);
  EXPECT_EQ(t->genericIf(Mox::String8("None"), false), nullptr);
  EXPECT_THROW(t->genericIf(Mox::String8("None x"), false), Mox::RangeException);
}

// ---- argument lists

Ptr<GenericIf> listOf(GenericIf::List l) {
  // Passes the address of a local parameter. The tests read the list after this function has
  // returned, so they rely on the wrapper holding its own copy.
  return GenericIf::List::_fwkType()->genericIf(static_cast<const void*>(&l), false);
}

TEST(GenericIfList, ReaderTakesArgumentsInOrderAndLeavesTheListAlone) {
  auto args = listOf({Mox::genericIfOfValue(Mox::Name("n1"), false), nullptr, Mox::genericIfOfValue(true, false)});
  GenericIf::List::Reader r(args);
  EXPECT_EQ(r.value<Mox::Name>("name", Mox::Builtin<Mox::Name>::_fwkType()), Mox::Name("n1"));
  // A null element is a valid reference and comes back as nullptr, whereas value() refuses one.
  EXPECT_EQ(r.reference<Mox::Entity>("parent", Mox::Builtin<Mox::Name>::_fwkType()), nullptr);
  EXPECT_EQ(r.value<bool>("flag", Mox::Builtin<bool>::_fwkType()), true);
  // Passes because all three arguments have been taken; one left over would throw.
  EXPECT_NO_THROW(r.done("Tiny"));
  // The reader moves a position of its own and removes nothing, so the same list can be read
  // again.
  EXPECT_EQ(args->voidPtrAs<GenericIf::List>(GenericIf::List::_fwkType())->count(), 3u);
  EXPECT_EQ(args->strRep(), "['n1', None, True]");
}

TEST(GenericIfList, ReaderErrors) {
  auto* nameType = Mox::Builtin<Mox::Name>::_fwkType();
  // Catches a TypeException alone, so an exception of another kind escapes and fails the test.
  auto expectType = [](const std::function<void()>& f, const char* text) {
    try {
      f();
      ADD_FAILURE() << text;
    } catch (const Mox::TypeException& e) {
      EXPECT_STREQ(e.what(), text);
    }
  };
  // No list, or a value that is no list.
  expectType([] { GenericIf::List::Reader r(nullptr); }, "Mox::GenericIf::List_");
  expectType([] { GenericIf::List::Reader r(Mox::genericIfOfValue(Mox::Name("n"), false)); },
             "Mox::GenericIf::List_");
  // Missing, empty and mistyped arguments; the mistyped one names the element's own type.
  expectType([&] { GenericIf::List::Reader(listOf({})).value<Mox::Name>("name", nameType); }, "name");
  expectType([&] { GenericIf::List::Reader(listOf({nullptr})).value<Mox::Name>("name", nameType); }, "name");
  expectType(
      [&] { GenericIf::List::Reader(listOf({Mox::genericIfOfValue(true, false)})).value<Mox::Name>("name", nameType); },
      "bool");
  // Holds one argument that is never taken, so done() must throw; its text is the name passed to
  // done().
  GenericIf::List::Reader extra(listOf({Mox::genericIfOfValue(true, false)}));
  try {
    extra.done("Tiny");
    FAIL();
  } catch (const Mox::UnknownArgException& e) {
    EXPECT_STREQ(e.what(), "Tiny");
  }
}

// ---- a tiny entity, its type objects and a generated-like wrapper level

// Stand-ins for a generated type and another one, below the framework's Entity.
Mox::MoxType* const entityRootType = Mox::Entity::_fwkType();
// Takes entityRootType as its base and so has to be defined after it: objects at namespace scope
// in one file are initialized in the order of their definitions.
Mox::MoxType tinyType("Tiny", nullptr, entityRootType, {});
// Shares Tiny's root but is not on its base chain, which makes it the type that checks on a Tiny
// have to refuse.
Mox::MoxType otherType("Other", nullptr, entityRootType, {});

class Tiny : public Mox::Entity {
 public:
  using Entity::Entity;
  std::vector<Mox::U32> ports;
};

// Iterator over Tiny::ports as generated collections iterate: tests true on an entry, steps by ++.
struct PortIter {
  // May be null, which means nothing to iterate. The bool test checks this before it asks for the
  // size.
  const std::vector<Mox::U32>* v = nullptr;
  std::size_t i = 0;
  explicit operator bool() const { return v && i < v->size(); }
  // Steps without a bound of its own; whoever drives the iterator has to test it before going on
  // or reading an entry.
  PortIter& operator++() {
    ++i;
    return *this;
  }
};

// The one id that TinyWrapper answers itself; its three overrides compare against it before they
// do anything else.
constexpr Mox::AttributeId kPortsId = 258;

// What a generated level does: answers its own collection id, hands the rest to the framework.
class TinyWrapper : public Mox::GenericIfEntity {
 public:
  // Hands tinyType to the base, so type checks accept Tiny and its bases.
  TinyWrapper(Ptr<Tiny> const& t, bool isConst) : GenericIfEntity(t, isConst, &tinyType) {}
  using GenericIfEntity::attributeIterator_iterObj;

  AttributeIteratorConst attributeIteratorConst(Mox::AttributeId id) const override {
    if (id != kPortsId) return GenericIfEntity::attributeIteratorConst(id);
    // Null for a wrapper of nothing. The cast keeps it null, and the iterator then gets no vector
    // and starts at its end.
    auto const* t = static_cast<Tiny const*>(wrappedConst());
    // The handle takes a counted pointer to this wrapper, and the wrapper holds the entity, so the
    // vector the state points into outlives the callers' own references.
    return AttributeIteratorConst(Ptr<GenericIf const>(this), id,
                                  AttributeIteratorStateOf<PortIter>::make(PortIter{t ? &t->ports : nullptr, 0}));
  }
  Ptr<GenericIf> attributeIterator_iterObj(AttributeIteratorConst const& it) override {
    // The id comes first, because the state is known to hold a PortIter for this id alone. The end
    // test must also precede the access below, where the vector may be null or the index past its
    // last entry.
    if (it.attributeId() != kPortsId || !it.nonNull()) return GenericIfEntity::attributeIterator_iterObj(it);
    PortIter const& p = it.stateAs<PortIter>()->iterator();
    // The element takes the wrapper's const flag, whereas a key is always const, as the next
    // method shows.
    return Mox::genericIfOfValue((*p.v)[p.i], isConst());
  }
  Ptr<GenericIf const> attributeIterator_iterKey(AttributeIteratorConst const& it) const override {
    if (it.attributeId() != kPortsId || !it.nonNull()) return GenericIfEntity::attributeIterator_iterKey(it);
    // The key of a port is its position, so the ports 10, 20 and 30 have the keys 0, 1 and 2.
    return Mox::genericIfOfValue(static_cast<Mox::U32>(it.stateAs<PortIter>()->iterator().i), true);
  }
};

class GenericIfIteration : public ::testing::Test {
 protected:
  void SetUp() override {
    tiny->ports = {10, 20, 30};
    // Taken once the entity and its wrapper exist, so the comparison covers what a test adds. The
    // handles local to a test are already gone when TearDown compares.
    baseline = Mox::MoxMemPool::blocksInUse();
  }
  void TearDown() override { EXPECT_EQ(Mox::MoxMemPool::blocksInUse(), baseline) << "iteration states leaked"; }

  // Takes the handle by value, so walking to the end does not move the caller's own.
  std::vector<Mox::U32> walk(GenericIf::AttributeIteratorConst it) {
    std::vector<Mox::U32> seen;
    // obj() gives a pointer to const while valueOf wants a plain one. The cast is used for reading
    // only, and the counted pointer built around it keeps the element alive for the call.
    for (; it.nonNull(); it.inc()) seen.push_back(valueOf<Mox::U32>(Ptr<GenericIf>(const_cast<GenericIf*>(it.obj().ptr()))));
    return seen;
  }

  Ptr<Tiny> tiny = Mox::makePtr<Tiny>(Mox::Name("t1"));
  // Its initializer uses tiny, so it has to be declared after it.
  Ptr<GenericIf> wrapper = GenericIf::newGenericIf<TinyWrapper>(tiny, false);
  long baseline = 0;
};

TEST_F(GenericIfIteration, WalksKeysAndElementsInOrder) {
  auto it = wrapper->attributeIteratorConst(kPortsId);
  std::vector<Mox::U32> keys;
  for (; it.nonNull(); it.inc()) {
    auto key = it.key();
    EXPECT_TRUE(key->isConst());
    keys.push_back(*key->voidPtrAs<Mox::U32>(Mox::Builtin<Mox::U32>::_fwkType()));
  }
  EXPECT_EQ(keys, (std::vector<Mox::U32>{0, 1, 2}));
  // Past the last entry both key and element are null, so a caller can ask without testing first.
  EXPECT_EQ(it.key(), nullptr);
  EXPECT_EQ(it.obj(), nullptr);
  it.inc();  // at the end it stays there
  EXPECT_FALSE(it.nonNull());
  EXPECT_EQ(walk(wrapper->attributeIteratorConst(kPortsId)), (std::vector<Mox::U32>{10, 20, 30}));
}

TEST_F(GenericIfIteration, CopiesCloneTheStateAndAreFreedOnce) {
  auto it = wrapper->attributeIteratorConst(kPortsId);
  it.inc();
  // Counts the one state that it owns; the numbers below are relative to this.
  long one = Mox::MoxMemPool::blocksInUse();
  {
    GenericIf::AttributeIteratorConst copy = it;
    EXPECT_NE(copy.state(), it.state());
    EXPECT_EQ(Mox::MoxMemPool::blocksInUse(), one + 1);
    // The copy starts at index 1 like the original, so two steps take it to 3, the end. It keeps
    // its state there and still counts as a block.
    copy.inc();
    copy.inc();
    // Stepping the copy leaves the original where it was.
    EXPECT_EQ(valueOf<Mox::U32>(Ptr<GenericIf>(const_cast<GenericIf*>(it.obj().ptr()))), 20u);
    EXPECT_FALSE(copy.nonNull());

    GenericIf::AttributeIteratorConst assigned = wrapper->attributeIteratorConst(kPortsId);
    assigned = copy;  // frees the state it had, clones copy's
    // Assigning a handle to itself must not free the state before it is cloned; the count below
    // would show a loss or a leak.
    assigned = assigned;
    // The states of it, copy and assigned: the assignment replaced one block by another and added
    // none.
    EXPECT_EQ(Mox::MoxMemPool::blocksInUse(), one + 2);

    // A move hands the state over without a new block and leaves the source null, which reads as
    // being at its end.
    GenericIf::AttributeIteratorConst moved = std::move(assigned);
    EXPECT_EQ(assigned.state(), nullptr);
    EXPECT_FALSE(assigned.nonNull());
    // Frees the state that moved had and takes over copy's, so one block fewer is in use.
    moved = std::move(copy);
    EXPECT_EQ(Mox::MoxMemPool::blocksInUse(), one + 1);
  }
  EXPECT_EQ(Mox::MoxMemPool::blocksInUse(), one);
  EXPECT_EQ(walk(it), (std::vector<Mox::U32>{20, 30}));
}

TEST_F(GenericIfIteration, HandleKeepsTheWrapperAndEntityAlive) {
  auto it = wrapper->attributeIteratorConst(kPortsId);
  // Kept for comparing addresses only; it holds no reference, so the entity depends on the handle
  // from here on.
  Tiny* raw = tiny.ptr();
  tiny = nullptr;
  wrapper = nullptr;
  EXPECT_EQ(it.genericIf()->voidPtrAs<Tiny>(&tinyType), raw);
  EXPECT_EQ(walk(it), (std::vector<Mox::U32>{10, 20, 30}));
}

TEST_F(GenericIfIteration, IdsNoLevelIteratesGiveAHandleAtItsEnd) {
  // The name attribute exists but is no collection, and 999 is not known at all. Neither throws:
  // iteration answers both with an empty handle, also when started from a key.
  for (Mox::AttributeId id : {Mox::kNameAttrId, 999u}) {
    auto it = wrapper->attributeIteratorConst(id);
    EXPECT_FALSE(it.nonNull());
    EXPECT_EQ(it.key(), nullptr);
    auto k = wrapper->attributeIteratorKeyConst(id, Mox::genericIfOfValue(Mox::U32(1), true));
    EXPECT_FALSE(k.nonNull());
  }
  // An empty collection, and a wrapper of nothing, start at their end.
  tiny->ports.clear();
  EXPECT_FALSE(wrapper->attributeIteratorConst(kPortsId).nonNull());
  // The wrapper is given no entity, which TinyWrapper turns into an iterator without a vector.
  auto none = GenericIf::newGenericIf<TinyWrapper>(nullptr, false);
  EXPECT_FALSE(none->attributeIteratorConst(kPortsId).nonNull());
}

// ---- entity and object wrappers: the framework's answers

TEST(GenericIfEntity, AnswersTheFrameworkAttributes) {
  auto parent = Mox::makePtr<Tiny>(Mox::Name("root"));
  auto t = Mox::makePtr<Tiny>(Mox::Name("t1"));
  t->parentIs(parent.ptr());
  auto w = GenericIf::newGenericIf<Mox::GenericIfEntity>(t, true, &tinyType);

  EXPECT_EQ(w->attributeId("name"), Mox::kNameAttrId);
  EXPECT_EQ(w->attributeId("isNondestructing"), Mox::kIsNondestructingAttrId);
  EXPECT_EQ(w->attributeString(Mox::kNameAttrId), "name");
  EXPECT_EQ(valueOf<Mox::Name>(w->attributeOp(Op(Mox::kNameAttrId, 0), nullptr, nullptr)), Mox::Name("t1"));
  // The name is read through a const wrapper, so its value comes back const as well.
  EXPECT_TRUE(w->attributeOp(Op(Mox::kNameAttrId, 0), nullptr, nullptr)->isConst());
  EXPECT_EQ(valueOf<bool>(w->attributeOp(Op(Mox::kIsNondestructingAttrId, 0), nullptr, nullptr)), false);
  auto p = w->attributeOp(Op(Mox::kParentAttrId, 0), nullptr, nullptr);
  ASSERT_NE(p, nullptr);
  // The parent is returned wrapped and inherits the const flag; otherwise a read-only child would
  // give a writable way to its parent.
  EXPECT_TRUE(p->isConst());
  EXPECT_EQ(static_cast<Mox::GenericIfEntity*>(p.ptr())->wrappedConst(), parent.ptr());
  EXPECT_EQ(parent->attributeString(Mox::kParentAttrId), "parent");
}

TEST(GenericIfEntity, ErrorsOfTheFrameworkAttributes) {
  auto t = Mox::makePtr<Tiny>(Mox::Name("t1"));
  auto w = GenericIf::newGenericIf<Mox::GenericIfEntity>(t, false, &tinyType);
  auto key = Mox::genericIfOfValue(Mox::U32(1), false);
  EXPECT_THROW(w->attributeOp(Op(Mox::kNameAttrId, 0), key, nullptr), Mox::BadIndexAttrException);
  try {
    // The wrapper is writable, so the refusal comes from the attribute: a name cannot be changed
    // this way. The exception carries the attribute's name and the refused operation.
    w->attributeOp(Op(Mox::kNameAttrId, Op::opSet), nullptr, Mox::genericIfOfValue(Mox::Name("x"), false));
    FAIL();
  } catch (const Mox::OpNotSupportedException& e) {
    EXPECT_STREQ(e.what(), "name");
    EXPECT_EQ(e.opId(), Op::opSet);
    EXPECT_FALSE(e.flag());
  }
  EXPECT_EQ(t->name(), Mox::Name("t1"));
  try {
    w->attributeOp(Op(517, 0), nullptr, nullptr);
    FAIL();
  } catch (const Mox::UnknownAttrException& e) {
    // An unknown id has no name to report, so the text is that of the wrapper's type; an unknown
    // name, tried next, is reported as it was given.
    EXPECT_STREQ(e.what(), "Tiny");
  }
  try {
    w->attributeId("nosuch");
    FAIL();
  } catch (const Mox::UnknownAttrException& e) {
    EXPECT_STREQ(e.what(), "nosuch");
  }
}

TEST(GenericIfEntity, TypeCheckWalksTheBaseChainThenTheRoots) {
  // Declared before the wrapper that points at it, so it is destroyed after it.
  Mox::MoxType derived("Derived", nullptr, &tinyType, {});
  auto t = Mox::makePtr<Tiny>(Mox::Name("t1"));
  auto w = GenericIf::newGenericIf<Mox::GenericIfEntity>(t, false, &derived);
  // From Derived the check climbs to Tiny and on to Entity's type, and it also accepts the root of
  // all counted objects. The address is the same at each level.
  for (const Mox::MoxType* ok : {&derived, &tinyType, entityRootType, Mox::PtrInterface::_fwkType()}) {
    EXPECT_EQ(w->voidPtrAs<Mox::Entity>(ok), t.ptr()) << ok->name();
  }
  try {
    w->voidPtrAs<Mox::Entity>(&otherType);
    FAIL();
  } catch (const Mox::TypeException& e) {
    // Names the wrapper's own type, not the one that was asked for.
    EXPECT_STREQ(e.what(), "Derived");
  }
  EXPECT_THROW(w->voidPtrAs<Mox::Entity>(Mox::Builtin<Mox::U32>::_fwkType()), Mox::TypeException);
}

TEST(GenericIfEntity, WrapperHoldsTheEntityWithoutReactingToIt) {
  auto t = Mox::makePtr<Tiny>(Mox::Name("t1"));
  auto w = GenericIf::newGenericIf<Mox::GenericIfEntity>(t, true, &tinyType);
  // The wrapper owns a reference but is not registered for notifications; listening is the work of
  // an adapter in a level that has one.
  EXPECT_FALSE(w->isRegisteredNotifiee());
  // The clone is a second wrapper of the same entity, not a copy of the entity, and has its own
  // reference to it.
  auto c = w->clone();
  EXPECT_NE(c.ptr(), w.ptr());
  EXPECT_TRUE(c->isConst());
  EXPECT_EQ(c->type(), &tinyType);
  Tiny* raw = t.ptr();
  t = nullptr;
  w = nullptr;
  // The clone alone keeps the entity.
  EXPECT_EQ(static_cast<Mox::GenericIfEntity*>(c.ptr())->wrappedConst(), raw);
  EXPECT_EQ(raw->name(), Mox::Name("t1"));
}

TEST(GenericIfEntity, ZombieMarkIsSetOnceAndCleared) {
  auto w = GenericIf::newGenericIf<Mox::GenericIfEntity>(Mox::makePtr<Tiny>(Mox::Name("t")), false, &tinyType);
  w->moxDoZombieReactors(true);
  // The mark is a flag and not a count: setting it twice is undone by clearing it once.
  w->moxDoZombieReactors(true);
  EXPECT_TRUE(w->moxMarkedForDeletion());
  w->moxDoZombieReactors(false);
  EXPECT_FALSE(w->moxMarkedForDeletion());
}

// A counted object that is not an Entity, so it has neither a name nor a parent.
class Plain : public Mox::PtrInterface {};

TEST(GenericIfPtrInterface, BaseWrapperComesFromTheBaseTypeObject) {
  // The base type of another unit: its type object wraps the same object at its level.
  struct BaseType : Mox::MoxType {
    BaseType() : MoxType("Handler", nullptr, nullptr, {}) {}
    // Reached through baseGenericIf(), which asks the base type object for the wrapper. Passing
    // this on gives the new wrapper the base's type.
    Ptr<GenericIf> genericIf_(Mox::PtrInterface* o, bool c) const override {
      return GenericIf::newGenericIf<Mox::GenericIfFrameworkObject>(Ptr<Mox::PtrInterface>(o), c, this);
    }
  } handlerType;
  Mox::MoxType smType("Sm", nullptr, &handlerType, {});
  auto obj = Mox::makePtr<Plain>();
  auto w = GenericIf::newGenericIf<Mox::GenericIfFrameworkObject>(obj, true, &smType);
  // Unlike the entity wrapper, which stays unregistered, this kind registers itself.
  EXPECT_TRUE(w->isRegisteredNotifiee());
  auto base = w->baseGenericIf();
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->type(), &handlerType);
  EXPECT_TRUE(base->isConst());
  // Both wrappers lead to the same object; only the type they present differs.
  EXPECT_EQ(base->voidPtrAs<Plain>(&handlerType), obj.ptr());
  // The handler type has no base, so the climb ends here with null.
  EXPECT_EQ(static_cast<Mox::GenericIfPtrInterface*>(base.ptr())->baseGenericIf(), nullptr);
  EXPECT_EQ(w->attributeId("isNondestructing"), Mox::kIsNondestructingAttrId);
  // Of the two framework attributes asked for, this wrapper knows isNondestructing but not name,
  // which belongs to entities.
  EXPECT_THROW(w->attributeId("name"), Mox::UnknownAttrException);
  EXPECT_THROW(w->voidPtrAs<Plain>(&tinyType), Mox::TypeException);
}

}  // namespace
