// The iteration runtime of generated wrapper levels, on a wrapper written here for the test
// unit's Tree: order of each collection kind, key lookup, removal of the current member while a
// walk stands on it, copies, reads and their const flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mox/GenericIter.h"
#include "tests/moxgen/GenTest.h"
#include "tests/support/Errors.h"
#include "tests/support/GenericEvents.h"

namespace GenTest {
namespace {

using Mox::AttributeId;
using Mox::GenericIf;
using Mox::Ptr;
using Handle = GenericIf::AttributeIteratorConst;
using MoxTest::walkKeys;
namespace iter = Mox::iter;

// Tree's collections, one of each kind, as a generated level forwards them.
class TreeIf : public Mox::GenericIfEntity {
 public:
  using Leaves = iter::Collection<Tree::LeafIteratorConst, iter::NameKey, iter::MemberElement>;
  using Aliases = iter::Collection<Tree::AliasIteratorConst, iter::EntryKey, iter::ValueElement>;
  using Responses = iter::Collection<Tree::ResponseIteratorConst, iter::EntryKey, iter::ReferenceElement>;
  using Sorted = iter::Collection<Tree::SortedIteratorConst, iter::EntryKey, iter::ValueElement>;
  using Jobs = iter::Collection<Tree::JobIteratorConst, iter::IndexKey, iter::ValueElement>;

  // The tree may be null: the last test wraps nullptr and expects each walk it starts to be at its
  // end.
  TreeIf(Ptr<Tree> const& t, bool isConst) : GenericIfEntity(t, isConst) {}
  // A pointer dynamic_cast gives null when nothing is wrapped or when the wrapped object is not a
  // Tree. That null goes straight into start and startAtKey, so no caller here tests for it first.
  Tree const* tree() const { return dynamic_cast<Tree const*>(wrappedConst()); }

  // Picks the collection by id and hands it the Tree member function that opens the matching walk.
  // The handle keeps the id, and attributeIterator_iterObj and attributeIterator_iterKey switch on
  // it again, so an id added here needs a case there as well, with the same Collection alias.
  // Other ids go to the base class, which answers kFlag with a handle at its end.
  Handle attributeIteratorConst(AttributeId id) const override {
    switch (id) {
      case Tree::kLeaf: return Leaves::start(*this, id, tree(), &Tree::leafIteratorConst);
      case Tree::kAlias: return Aliases::start(*this, id, tree(), &Tree::aliasIteratorConst);
      case Tree::kResponse: return Responses::start(*this, id, tree(), &Tree::responseIteratorConst);
      case Tree::kSorted: return Sorted::start(*this, id, tree(), &Tree::sortedIteratorConst);
      case Tree::kJob: return Jobs::start(*this, id, tree(), &Tree::jobIteratorConst);
      default: return GenericIfEntity::attributeIteratorConst(id);
    }
  }
  // The wrapped key has to match the collection's key type: a Name for kLeaf, a String8 for kAlias
  // and kSorted, a U32 for kResponse and kJob. A null key or one of another type ends in a
  // TypeException, while a well-typed key that is absent gives a handle at its end.
  Handle attributeIteratorKeyConst(AttributeId id, Ptr<GenericIf const> const& k) const override {
    switch (id) {
      case Tree::kLeaf: return Leaves::startAtKey(*this, id, tree(), &Tree::leafIteratorConst, k);
      case Tree::kAlias: return Aliases::startAtKey(*this, id, tree(), &Tree::aliasIteratorConst, k);
      case Tree::kResponse: return Responses::startAtKey(*this, id, tree(), &Tree::responseIteratorConst, k);
      case Tree::kSorted: return Sorted::startAtKey(*this, id, tree(), &Tree::sortedIteratorConst, k);
      case Tree::kJob: return Jobs::startAtKey(*this, id, tree(), &Tree::jobIteratorConst, k);
      default: return GenericIfEntity::attributeIteratorKeyConst(id, k);
    }
  }
  using GenericIfEntity::attributeIterator_iterObj;
  // Passing isConst() on gives the member's wrapper the flag of this wrapper, so a walk over a
  // const wrapper yields const members. The collections of plain values also need the value's type
  // object; those of leaves take none.
  Ptr<GenericIf> attributeIterator_iterObj(Handle const& h) override {
    auto* s8 = Mox::Builtin<Mox::String8>::_fwkType();
    switch (h.attributeId()) {
      case Tree::kLeaf: return Leaves::element(h, isConst(), "leaf");
      case Tree::kAlias: return Aliases::element(h, isConst(), "alias", s8);
      case Tree::kResponse: return Responses::element(h, isConst(), "response");
      case Tree::kSorted: return Sorted::element(h, isConst(), "sorted", s8);
      case Tree::kJob: return Jobs::element(h, isConst(), "job", Mox::Builtin<Mox::U32>::_fwkType());
      default: return GenericIfEntity::attributeIterator_iterObj(h);
    }
  }
  // No const flag is passed, unlike in attributeIterator_iterObj: a key read from a writable
  // wrapper is const too.
  Ptr<GenericIf const> attributeIterator_iterKey(Handle const& h) const override {
    switch (h.attributeId()) {
      case Tree::kLeaf: return Leaves::key(h, "leaf");
      case Tree::kAlias: return Aliases::key(h, "alias");
      case Tree::kResponse: return Responses::key(h, "response");
      case Tree::kSorted: return Sorted::key(h, "sorted");
      case Tree::kJob: return Jobs::key(h, "job");
      default: return GenericIfEntity::attributeIterator_iterKey(h);
    }
  }
};

Ptr<GenericIf const> u32(Mox::U32 v) { return Ptr<GenericIf const>(Mox::genericIfOfValue(v, true)); }
// Wraps the text as a Name, where str wraps it as a String8. The two are not interchangeable as
// lookup keys: str("a") for a leaf raises a type error.
Ptr<GenericIf const> name(char const* n) { return Ptr<GenericIf const>(Mox::genericIfOfValue(Mox::Name(n), true)); }
Ptr<GenericIf const> str(char const* s) { return Ptr<GenericIf const>(Mox::genericIfOfValue(Mox::String8(s), true)); }

// Both wrappers stand on the same tree, w writable and cw const, so a change made directly through
// t shows in walks of either. The one leaf serves as the value under many response keys and is not
// itself a member of the tree's leaf collection.
struct GenericIter : ::testing::Test {
  Ptr<Tree> t = Mox::makePtr<Tree>(Mox::Name("root"));
  Ptr<TreeIf> w = GenericIf::newGenericIf<TreeIf>(t, false);
  Ptr<TreeIf> cw = GenericIf::newGenericIf<TreeIf>(t, true);
  Ptr<Leaf> leaf = Mox::makePtr<Leaf>(Mox::Name("answer"));
};

// U32 keys are their own hash: 2 has only the second-highest bit reversed, 1 the highest, 3 both.
TEST_F(GenericIter, NumberKeysWalkInBitReversedOrderWhateverTheInsertionOrderAndBucketCount) {
  // The keys must start in ascending order. next_permutation returns false when it wraps back to
  // that order, so each filler count runs all six permutations and leaves the vector ready for the
  // next one.
  std::vector<Mox::U32> keys = {1, 2, 3};
  for (Mox::U32 fillers : {0u, 3u, 20u, 300u}) {
    do {
      // A fresh tree for each permutation, so that no bucket array or member order carries over
      // from the round before.
      Ptr<Tree> tree = Mox::makePtr<Tree>(Mox::Name("t"));
      // Fillers grow the bucket array before the keys arrive; their removal leaves it large.
      for (Mox::U32 f = 0; f < fillers; ++f) tree->responseIs(1000 + f, leaf);
      for (Mox::U32 k : keys) tree->responseIs(k, leaf);
      for (Mox::U32 f = 0; f < fillers; ++f) tree->responseDel(1000 + f);
      auto g = GenericIf::newGenericIf<TreeIf>(tree, true);
      // Reversed over 32 bits, 2 becomes 0x40000000, 1 becomes 0x80000000 and 3 becomes
      // 0xC0000000. Ascending order of these gives 2, 1, 3.
      EXPECT_EQ(walkKeys(g->attributeIteratorConst(Tree::kResponse)), (std::vector<std::string>{"2", "1", "3"}))
          << fillers << " fillers";
    } while (std::next_permutation(keys.begin(), keys.end()));
  }
}

TEST_F(GenericIter, EachKindWalksInItsOwnOrder) {
  // The insertion order is deliberately unsorted, so a walk that merely followed insertion could
  // not pass for the sorted one.
  for (char const* k : {"delta", "alpha", "charlie", "bravo"}) {
    t->sortedIs(k, "v");
    t->aliasIs(k, "v");
    t->leafIs(k);
  }
  EXPECT_EQ(walkKeys(w->attributeIteratorConst(Tree::kSorted)),
            (std::vector<std::string>{"alpha", "bravo", "charlie", "delta"}));
  // The hash maps: by bit-reversed hash of the key, the same for names and texts.
  std::vector<std::string> byHash = {"delta", "alpha", "charlie", "bravo"};
  // The expected order is computed with the library's own hash instead of being written out. Equal
  // hashes fall back to comparing the text, which keeps the order definite even on a collision.
  std::sort(byHash.begin(), byHash.end(), [](std::string const& a, std::string const& b) {
    auto ha = Mox::bitReverse(Mox::String8(a).hash()), hb = Mox::bitReverse(Mox::String8(b).hash());
    return ha != hb ? ha < hb : a < b;
  });
  EXPECT_EQ(walkKeys(w->attributeIteratorConst(Tree::kAlias)), byHash);
  EXPECT_EQ(walkKeys(w->attributeIteratorConst(Tree::kLeaf)), byHash);
}

TEST_F(GenericIter, QueueKeepsItsOrderAcrossWrappedIndexes) {
  // Starts the empty queue two places before the index wraps. The four values then get these
  // indexes: 10 at 4294967294, 11 at 4294967295, 12 at 0 and 13 at 1.
  t->jobMetadataIs({0xFFFFFFFEu, 0xFFFFFFFEu});
  for (Mox::U32 v : {10u, 11u, 12u, 13u}) t->jobEnq(v);
  EXPECT_EQ(walkKeys(w->attributeIteratorConst(Tree::kJob)),
            (std::vector<std::string>{"4294967294", "4294967295", "0", "1"}));
  // From an index: the entry itself; an index past the wrap is after the ones before it.
  EXPECT_EQ(walkKeys(w->attributeIteratorKeyConst(Tree::kJob, u32(0xFFFFFFFFu))),
            (std::vector<std::string>{"4294967295", "0", "1"}));
  // Index 4294967294 is numerically greater than 0 but comes earlier in the queue, so a walk from
  // 0 must leave it out. A plain numeric comparison of indexes would get this wrong.
  EXPECT_EQ(walkKeys(w->attributeIteratorKeyConst(Tree::kJob, u32(0))), (std::vector<std::string>{"0", "1"}));
  // The entry under the walk leaves: the walk goes on with the next index across the wrap.
  Handle h = w->attributeIteratorKeyConst(Tree::kJob, u32(0xFFFFFFFFu));
  // Removes the entry holding 11 from the middle of the queue, with neighbours left on both sides.
  t->jobDel(0xFFFFFFFFu);
  EXPECT_EQ(MoxTest::genericText(h.obj()), "11");  // still readable where it stands
  h.inc();
  EXPECT_EQ(MoxTest::genericText(h.key()), "0");
}

// Every kind: the member under the walk is deleted at each step; every other member is still
// visited exactly once.
TEST_F(GenericIter, DeletingTheCurrentMemberMidWalkVisitsEveryOtherMemberOnce) {
  std::vector<std::string> const names = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    t->leafIs(names[i]);
    t->aliasIs(names[i], "v");
    t->sortedIs(names[i], "v");
    // Response keys run from 1 to 10, while the jobs below carry the values 0 to 9.
    t->responseIs(static_cast<Mox::U32>(i + 1), leaf);
    t->jobEnq(static_cast<Mox::U32>(i));
  }
  // The delete function takes the key as the text the walk printed, so one loop serves all five
  // kinds; the numeric kinds turn it back into a number.
  struct Case {
    AttributeId id;
    std::function<void(std::string const&)> del;
  } const cases[] = {
      {Tree::kLeaf, [&](std::string const& k) { t->leafDel(k); }},
      {Tree::kAlias, [&](std::string const& k) { t->aliasDel(k); }},
      {Tree::kSorted, [&](std::string const& k) { t->sortedDel(k); }},
      {Tree::kResponse, [&](std::string const& k) { t->responseDel(static_cast<Mox::U32>(std::stoul(k))); }},
      {Tree::kJob, [&](std::string const& k) { t->jobDel(static_cast<Mox::U32>(std::stoul(k))); }},
  };
  for (auto const& c : cases) {
    // Taken before anything is deleted, this walk is the expected order for the one that deletes.
    std::vector<std::string> const before = walkKeys(w->attributeIteratorConst(c.id));
    ASSERT_EQ(before.size(), names.size());
    // Every second member is deleted while the walk stands on it.
    std::vector<std::string> seen;
    bool del = false;
    // The step runs after the body, so it often starts from a member that is already gone. With
    // del false at first, the second, fourth and so on up to the tenth member are deleted; the
    // last deletion also checks that stepping off a removed final member reaches the end.
    for (Handle h = w->attributeIteratorConst(c.id); h.nonNull(); h.inc(), del = !del) {
      // The key is recorded before the deletion, which is why seen must equal the full list and
      // not just the survivors.
      seen.push_back(MoxTest::genericText(h.key()));
      if (del) {
        c.del(seen.back());
        EXPECT_NE(h.obj(), nullptr) << c.id << ": the removed member stays readable";
      }
    }
    EXPECT_EQ(seen, before) << c.id;
    // A new walk from the start sees the survivors alone: 5 of 10. The division relies on an even
    // number of names.
    EXPECT_EQ(walkKeys(w->attributeIteratorConst(c.id)).size(), names.size() / 2) << c.id;
  }
}

TEST_F(GenericIter, InsertedAfterThePlaceIsVisitedBeforeItIsNot) {
  for (char const* k : {"b", "d"}) t->sortedIs(k, "v");
  std::vector<std::string> seen;
  for (Handle h = w->attributeIteratorConst(Tree::kSorted); h.nonNull(); h.inc()) {
    seen.push_back(MoxTest::genericText(h.key()));
    // Runs once, while the walk stands on "b". "a" sorts before that place and is missed; "c"
    // falls between "b" and "d" and is met on the next step.
    if (seen.size() == 1) {
      t->sortedIs("a", "v");
      t->sortedIs("c", "v");
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "c", "d"}));
}

TEST_F(GenericIter, ClonesMoveIndependently) {
  for (char const* k : {"a", "b", "c"}) t->sortedIs(k, "v");
  Handle h = w->attributeIteratorConst(Tree::kSorted);
  Handle copy = h;  // through attributeIterator_iterClone
  // Two steps take the copy from "a" to "c" while the original has not moved. A position shared
  // between the handles would show up in the next check.
  copy.inc();
  copy.inc();
  EXPECT_EQ(MoxTest::genericText(h.key()), "a");
  EXPECT_EQ(MoxTest::genericText(copy.key()), "c");
  h.inc();
  EXPECT_EQ(MoxTest::genericText(h.key()), "b");
  EXPECT_EQ(MoxTest::genericText(copy.key()), "c");
  { Handle gone = std::move(copy); }  // freeing one leaves the other usable
  // The copy's state was moved into a handle that has since been destroyed, so this step shows
  // that the original owns its own position. The moved-from copy is not used again.
  h.inc();
  EXPECT_EQ(MoxTest::genericText(h.key()), "c");
}

TEST_F(GenericIter, KeyLookupFindsExactlyTheKeyOrTheEnd) {
  for (char const* k : {"alpha", "charlie"}) {
    t->sortedIs(k, "v");
    t->leafIs(k);
    t->aliasIs(k, "v");
  }
  t->responseIs(1, leaf);
  // Key 2 stays absent. In walk order it would come before 1, so a lookup that slid on to the next
  // member would return "1" instead of the end.
  t->responseIs(3, leaf);
  struct Case {
    AttributeId id;
    Ptr<GenericIf const> key;
    std::string found;  // "null": at the end
  } const cases[] = {
      {Tree::kSorted, str("alpha"), "alpha"},
      {Tree::kSorted, str("bravo"), "null"},  // between two members: not the next one
      {Tree::kSorted, str("zulu"), "null"},
      {Tree::kLeaf, name("charlie"), "charlie"},
      {Tree::kLeaf, name("bravo"), "null"},
      {Tree::kAlias, str("charlie"), "charlie"},
      {Tree::kAlias, str("delta"), "null"},
      {Tree::kResponse, u32(3), "3"},
      {Tree::kResponse, u32(2), "null"},
  };
  for (auto const& c : cases) {
    Handle h = w->attributeIteratorKeyConst(c.id, c.key);
    EXPECT_EQ(MoxTest::genericText(h.key()), c.found) << c.id << " " << MoxTest::genericText(c.key);
    // Checks that the handle's own end test agrees with the null key. This works because no member
    // here has the key text "null".
    EXPECT_EQ(h.nonNull(), c.found != "null");
  }
}

TEST_F(GenericIter, KeyLookupRefusesAMissingKeyAndOneOfAnotherType) {
  using MoxTest::errorText;
  using Mox::TypeException;
  // The error field is a fragment that the message must contain, not the whole message.
  struct Case {
    AttributeId id;
    Ptr<GenericIf const> key;
    std::string error;
  } const cases[] = {
      {Tree::kLeaf, nullptr, "name"},
      {Tree::kAlias, nullptr, "mox_index"},
      {Tree::kResponse, nullptr, "mox_index"},
      {Tree::kJob, nullptr, "mox_index"},
      {Tree::kLeaf, str("a"), "String"},  // the key's own type error
      {Tree::kResponse, name("a"), "Name"},
  };
  for (auto const& c : cases) {
    // The lambda makes the lookup and nothing more, so the exception has to come from that call
    // and not from a later read of the handle.
    std::string const e = errorText<TypeException>([&] { w->attributeIteratorKeyConst(c.id, c.key); });
    EXPECT_NE(e.find(c.error), std::string::npos) << c.id << ": " << e;
  }
}

TEST_F(GenericIter, ReadsCarryTheWrapperConstFlagAndKeysAreAlwaysConst) {
  t->leafIs("a");
  t->aliasIs("k", "value");
  t->responseIs(7, leaf);
  for (bool isConst : {false, true}) {
    // The reference is non-const in both rounds: constness here is a run-time flag of the wrapper,
    // not part of the C++ type, so the same calls compile for either.
    TreeIf& g = isConst ? *cw : *w;
    Handle leaves = g.attributeIteratorConst(Tree::kLeaf);
    Ptr<GenericIf> member = g.attributeIterator_iterObj(leaves);
    ASSERT_NE(member, nullptr);
    // Compares addresses: the member's wrapper stands on the very leaf the tree holds, not on a
    // copy.
    EXPECT_EQ(member->voidPtrIs(Ptr<Mox::MoxType const>(Mox::Entity::_fwkType())), t->leaf("a").ptr());
    EXPECT_EQ(member->isConst(), isConst);
    EXPECT_TRUE(leaves.key()->isConst());

    Handle aliases = g.attributeIteratorConst(Tree::kAlias);
    Ptr<GenericIf> value = g.attributeIterator_iterObj(aliases);
    EXPECT_EQ(MoxTest::genericText(Ptr<GenericIf const>(value)), "value");
    EXPECT_EQ(value->isConst(), isConst);
    EXPECT_TRUE(aliases.key()->isConst());

    Handle responses = g.attributeIteratorConst(Tree::kResponse);
    EXPECT_EQ(g.attributeIterator_iterObj(responses)->isConst(), isConst);
  }
}

TEST_F(GenericIter, AtTheEndReadsGiveNullAndAStepStaysThere) {
  Handle h = w->attributeIteratorConst(Tree::kLeaf);
  EXPECT_FALSE(h.nonNull());
  EXPECT_EQ(h.key(), nullptr);
  EXPECT_EQ(h.obj(), nullptr);
  // Stepping at the end must be harmless, since nothing in the handle marks the call as an error.
  h.inc();
  EXPECT_FALSE(h.nonNull());
  // A wrapper of nothing: every walk is at its end.
  auto none = GenericIf::newGenericIf<TreeIf>(nullptr, false);
  EXPECT_FALSE(none->attributeIteratorConst(Tree::kLeaf).nonNull());
  // The key given is a valid one, because a null key would raise a type error in a lookup on a
  // real tree.
  EXPECT_FALSE(none->attributeIteratorKeyConst(Tree::kAlias, str("k")).nonNull());
  // An id that is no collection of the level: the framework's answer, a handle at its end.
  EXPECT_FALSE(w->attributeIteratorConst(Tree::kFlag).nonNull());
}

}  // namespace
}  // namespace GenTest
