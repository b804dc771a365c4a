// The storage behind the generated collections: hash map order, growth, iterators that
// survive changes, the ordered map.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mox/HashMap.h"
#include "mox/MapEntry.h"
#include "mox/RbTreeMap.h"

namespace {

using Mox::U32;

// A text key whose hash the test may choose, to force collisions.
struct Key {
  std::string text;
  // Equality and order use the text alone, so keys with the same forced hash stay distinct. A
  // lookup has to give the same hash as the insertion did.
  U32 h;
  // Hashes the member, because the parameter has been moved from by then. This needs text to be
  // declared before h, as members are initialised in that order.
  explicit Key(std::string t) : text(std::move(t)), h(static_cast<U32>(std::hash<std::string>()(text))) {}
  Key(std::string t, U32 forced) : text(std::move(t)), h(forced) {}
  U32 hash() const { return h; }
  bool operator==(const Key& o) const { return text == o.text; }
  bool operator<(const Key& o) const { return text < o.text; }
};

class Entry : public Mox::MapEntry<Key, int> {
 public:
  using MapEntry::MapEntry;
};
using Map = Mox::EntryHashMap<Entry>;

class NumEntry : public Mox::MapEntry<U32, int> {
 public:
  using MapEntry::MapEntry;
};
using NumMap = Mox::EntryHashMap<NumEntry>;

// The local pointer goes at the end, after which the map's own reference keeps the entry alive.
// The key must not be present yet, or the insertion throws.
void put(Map& m, const Key& k, int v = 0) {
  auto e = Mox::makePtr<Entry>(k, v);
  m.insert(e.ptr());
}

std::vector<std::string> walk(const Map& m) {
  std::vector<std::string> out;
  for (Map::IteratorConst it(m); it; ++it) out.push_back(it->key().text);
  return out;
}

std::vector<std::string> keys(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("k" + std::to_string(i));
  return out;
}

TEST(HashMap, OrderDependsOnKeysAloneNotOnInsertionOrGrowth) {
  auto names = keys(1500);
  Map a, b;
  for (auto& n : names) put(a, Key(n));
  // The fixed seed repeats the same shuffle on each run. The names stay shuffled for the rest of
  // the test.
  std::mt19937 rng(7);
  std::shuffle(names.begin(), names.end(), rng);
  for (auto& n : names) put(b, Key(n));
  EXPECT_EQ(walk(a), walk(b));

  // The order is ascending bit-reversed hash, then key.
  std::vector<Key> expected;
  for (auto& n : names) expected.emplace_back(n);
  std::sort(expected.begin(), expected.end(), [](const Key& x, const Key& y) {
    // Reversal makes the lowest bit weigh most: hash 1 becomes 0x80000000 and hash 2 becomes
    // 0x40000000, so 2 comes before 1.
    const U32 rx = Mox::bitReverse(x.hash()), ry = Mox::bitReverse(y.hash());
    return rx != ry ? rx < ry : x < y;
  });
  std::vector<std::string> sorted;
  for (auto& k : expected) sorted.push_back(k.text);
  EXPECT_EQ(walk(a), sorted);

  // A small map that grows keeps its members' relative order.
  Map c;
  for (int i = 0; i < 5; ++i) put(c, Key(names[static_cast<size_t>(i)]));
  auto before = walk(c);
  for (size_t i = 5; i < names.size(); ++i) put(c, Key(names[i]));
  auto after = walk(c);
  std::vector<std::string> firstFive;
  // Picks the first five out of the full walk in the order met there, so the comparison shows
  // their relative order and ignores what came between them.
  for (auto& s : after) {
    if (std::find(before.begin(), before.end(), s) != before.end()) firstFive.push_back(s);
  }
  EXPECT_EQ(firstFive, before);
}

TEST(HashMap, EqualHashesAreOrderedByKey) {
  Map m;
  for (const char* t : {"d", "b", "a", "c"}) put(m, Key(t, 42));
  put(m, Key("z", 0));  // bit-reversed 0 comes first
  EXPECT_EQ(walk(m), (std::vector<std::string>{"z", "a", "b", "c", "d"}));
  EXPECT_NE(m.find(Key("c", 42)), nullptr);
  // An equal hash is not enough for a match; the text must be equal too.
  EXPECT_EQ(m.find(Key("e", 42)), nullptr);
}

TEST(HashMap, NumberKeyIsItsOwnHash) {
  NumMap m;
  for (U32 k : {3u, 1u, 2u}) {
    auto e = Mox::makePtr<NumEntry>(k, 0);
    m.insert(e.ptr());
  }
  std::vector<U32> order;
  for (NumMap::IteratorConst it(m); it; ++it) order.push_back(it->key());
  // Reversed, the keys 2, 1 and 3 are 0x40000000, 0x80000000 and 0xC0000000, which is ascending.
  EXPECT_EQ(order, (std::vector<U32>{2, 1, 3}));
}

TEST(HashMap, GrowsAmortisedAndShrinksAfterRemovals) {
  Map m;
  EXPECT_EQ(m.bucketCount(), 0u);  // nothing allocated while empty
  auto names = keys(4096);
  for (auto& n : names) put(m, Key(n));
  EXPECT_EQ(m.count(), 4096u);
  // Together the two bounds allow 2048 to 4096 buckets for 4096 members, that is one to two
  // members per bucket on average.
  EXPECT_GE(m.bucketCount() * 2, m.count());
  EXPECT_LE(m.bucketCount(), m.count());
  for (size_t i = 0; i < 4000; ++i) EXPECT_TRUE(m.remove(Key(names[i])));
  // 96 members are left, so at most 384 buckets may remain. The lookups that follow show that
  // shrinking lost none of them.
  EXPECT_LE(m.bucketCount(), 4 * 96u);
  for (size_t i = 4000; i < names.size(); ++i) EXPECT_NE(m.find(Key(names[i])), nullptr);
  EXPECT_FALSE(m.remove(Key(names[0])));
}

TEST(HashMap, WalkWhileDeletingTheCurrentMemberVisitsEachOnce) {
  Map m;
  auto names = keys(300);
  for (auto& n : names) put(m, Key(n));
  auto expected = walk(m);
  std::vector<std::string> seen;
  for (Map::IteratorConst it(m); it; ++it) {
    seen.push_back(it->key().text);
    // The key passed in belongs to the entry being removed. It stays valid because the iterator
    // holds its member, and the walk can still go on from there.
    EXPECT_TRUE(m.remove(it->key()));  // the array shrinks on the way
  }
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(m.empty());
}

TEST(HashMap, WalkSkipsDeletedMembersAheadAndMembersAddedBehind) {
  Map m;
  auto names = keys(64);
  for (auto& n : names) put(m, Key(n));
  auto order = walk(m);
  std::vector<std::string> seen;
  int step = 0;
  for (Map::Iterator it(m); it; ++it, ++step) {
    seen.push_back(it->key().text);
    // The walk stands on order[10] here, so index 20 is still to come and index 5 has been passed.
    if (step == 10) {
      m.remove(Key(order[20]));    // ahead: not visited
      // Sharing the hash of order[5] leaves the text to decide, and a text with "x" appended sorts
      // after the text itself.
      put(m, Key(order[5] + "x", Mox::keyHash(Key(order[5])))); // right after order[5]: behind
    }
  }
  std::vector<std::string> expected = order;
  // Of the 64 original members 63 are seen; the added one never shows up.
  expected.erase(expected.begin() + 20);
  EXPECT_EQ(seen, expected);
}

TEST(HashMap, StartAtKeyAndDeleteAllCallsBackInOrder) {
  Map m;
  auto names = keys(50);
  for (auto& n : names) put(m, Key(n));
  auto order = walk(m);
  // Stays alive across deleteAll below, to show that an iterator outlasts the removal of its
  // member and of the whole bucket array.
  Map::IteratorConst at(m, Key(order[7]));
  ASSERT_TRUE(at);
  EXPECT_EQ(at->key().text, order[7]);

  std::vector<std::string> removed;
  m.deleteAll([&](const Mox::Ptr<Entry>& e) {
    EXPECT_EQ(m.find(e->key()), nullptr);  // already gone when told
    removed.push_back(e->key().text);
  });
  EXPECT_EQ(removed, order);
  EXPECT_EQ(m.bucketCount(), 0u);
  // The iterator still holds its member and simply reaches the end.
  EXPECT_EQ(at->key().text, order[7]);
  ++at;
  EXPECT_FALSE(at);
}

TEST(HashMap, ReleasesMembersWhenDestroyed) {
  auto e = Mox::makePtr<Entry>(Key("a"), 1);
  {
    Map m;
    m.insert(e.ptr());
    // One reference is the test's own and one is the map's.
    EXPECT_EQ(e->references(), 2u);
  }
  EXPECT_EQ(e->references(), 1u);
  // The entry outlives the map, so its link must be cleared rather than point at a former
  // neighbour.
  EXPECT_EQ(e->moxNext_, nullptr);
}

class OrdEntry : public Mox::MapEntry<Key, int> {
 public:
  using MapEntry::MapEntry;
};
using Ordered = Mox::RbTreeMap<OrdEntry>;

TEST(RbTreeMap, AscendingKeysAndWalkSurvivesDeletion) {
  Ordered m;
  for (const char* k : {"z", "a", "m", "c"}) {
    auto e = Mox::makePtr<OrdEntry>(Key(k), 0);
    m.insert(e.ptr());
  }
  std::vector<std::string> seen;
  for (Ordered::IteratorConst it(m); it; ++it) {
    seen.push_back(it->key().text);
    if (it->key().text == "c") m.remove(Key("m"));  // ahead: skipped
    // The walk removes "a", then "m" and "c" while on "c", and must still find "z" from an entry
    // no longer in the tree.
    m.remove(it->key());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "c", "z"}));
  EXPECT_TRUE(m.empty());
}

}  // namespace

namespace {

TEST(HashMap, InsertingAPresentKeyIsRefused) {
  Map m;
  put(m, Key("a"));
  auto twin = Mox::makePtr<Entry>(Key("a"), 2);
  EXPECT_THROW(m.insert(twin.ptr()), Mox::InternalException);
  EXPECT_EQ(m.count(), 1u);
  // A refused entry is not retained: only the test's own reference is left, and the first "a"
  // remains the sole member.
  EXPECT_EQ(twin->references(), 1u);
}

}  // namespace
