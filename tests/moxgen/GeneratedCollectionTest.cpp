// Generated collection members of every kind, queue index rules, iterators, plain objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/moxgen/GenTest.h"
#include "tests/support/Errors.h"
#include "tests/support/Watch.h"

namespace GenTest {
namespace {

using Log = std::vector<std::string>;

// Writes one log line per callback, so a test can compare what was told and in which order. The
// using lines bring back the base overloads of the same names, which the overrides would otherwise
// hide.
class Watcher : public Tree::Notifiee {
 public:
  explicit Watcher(Log* log) : log_(log) {}
  void onLeaf(const Mox::Name& n) override {
    // Looks the member up during the callback: a creation must already be visible with its parent
    // set, and a deletion must already have taken the member out.
    auto child = notifier()->leaf(n);
    log_->push_back("leaf " + n.str() + (child ? " present" : " absent"));
    if (child) {
      EXPECT_EQ(child->parent(), notifier().ptr());
    }
  }
  void onPort(const Mox::Name& n) override { log_->push_back("port " + n.str()); }
  void onAlias(const Mox::String8& k) override { log_->push_back("alias " + k.str()); }
  void onNoteByKey(const Mox::String8& k) override { log_->push_back("noteByKey " + k.str()); }
  void onResponse(Mox::U32 k) override { log_->push_back("response " + std::to_string(k)); }
  void onSorted(const Mox::String8& k) override { log_->push_back("sorted " + k.str()); }
  void onJob(Mox::U32 i) override { log_->push_back("job " + std::to_string(i)); }
  void onJobMetadata() override { log_->push_back("jobMetadata"); }
  void onNoteQueue(Mox::U32 i) override { log_->push_back("noteQueue " + std::to_string(i)); }
  using Tree::Notifiee::onAlias;
  using Tree::Notifiee::onJob;
  using Tree::Notifiee::onLeaf;
  using Tree::Notifiee::onNoteByKey;
  using Tree::Notifiee::onNoteQueue;
  using Tree::Notifiee::onPort;
  using Tree::Notifiee::onResponse;
  using Tree::Notifiee::onSorted;

 private:
  // Not owned; the fixture's log has to outlive this reactor.
  Log* log_;
};

struct Fixture : ::testing::Test {
  Mox::Ptr<Tree> t = Mox::makePtr<Tree>(Mox::Name("root"));
  Log log;
  // Declared after log and therefore destroyed before it, as the watcher writes there through a
  // raw pointer.
  Mox::Ptr<Watcher> w = MoxTest::watchWeakly<Watcher>(t, &log);
};

using EntityCollection = Fixture;

TEST_F(EntityCollection, FindOrCreateNotifiesOnceAndSetsTheParent) {
  Mox::Ptr<Leaf> a = t->leafIs("a");
  // The second call finds the member and returns it, so the log below holds one line and not two.
  Mox::Ptr<Leaf> again = t->leafIs("a");
  EXPECT_EQ(a, again);
  EXPECT_EQ(a->parent(), t.ptr());
  EXPECT_EQ(a->parentAttrId(), Tree::kLeaf);
  EXPECT_EQ(log, (Log{"leaf a present"}));
  EXPECT_EQ(t->leaf("a"), a);
  EXPECT_EQ(t->leaf("b"), nullptr);

  // Deleting an absent name gives null and tells nobody.
  log.clear();
  EXPECT_EQ(t->leafDel("b"), nullptr);
  EXPECT_TRUE(log.empty());
  Mox::Ptr<Leaf> gone = t->leafDel("a");
  EXPECT_EQ(gone, a);
  EXPECT_EQ(a->parent(), nullptr);
  EXPECT_EQ(log, (Log{"leaf a absent"}));
}

TEST_F(EntityCollection, ReinstantiationWithAnotherParameterIsRefused) {
  Mox::Ptr<Port> p = t->portIs("eth0", 5);
  EXPECT_EQ(t->portIs("eth0", 5), p);
  EXPECT_EQ(log, (Log{"port eth0"}));
  try {
    // The name exists with parameter 5, so asking for 6 is refused instead of returning an object
    // that does not match. Afterwards the old value stands and no second notification has gone
    // out.
    t->portIs("eth0", 6);
    FAIL() << "no exception";
  } catch (const Mox::NameInUseException& e) {
    EXPECT_STREQ(e.what(),
                 "Reinstantiating the entity with name 'eth0' where constructor parameter attribute _portId has a "
                 "different value of 6 than the current value of 5 not allowed");
  }
  EXPECT_EQ(p->portId(), 5u);
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(EntityCollection, DelAllNotifiesEachMemberInCollectionOrder) {
  t->leafDelAll();
  EXPECT_TRUE(log.empty());
  std::vector<Mox::Ptr<Leaf>> kids;
  for (const char* n : {"x", "y", "z"}) kids.push_back(t->leafIs(n));
  // The order follows the hash and not the insertions, so the expectation is taken from a walk
  // made before the deletion. Each line says absent because a member has left by the time its
  // callback runs.
  Log order;
  for (auto it = t->leafIteratorConst(); it; ++it) order.push_back("leaf " + it->name().str() + " absent");
  log.clear();
  t->leafDelAll();
  EXPECT_EQ(log, order);
  for (auto& k : kids) EXPECT_EQ(k->parent(), nullptr);
}

TEST_F(EntityCollection, HashOrderDependsOnTheNamesOnly) {
  std::vector<std::string> names;
  for (int i = 0; i < 600; ++i) names.push_back("vm-" + std::to_string(i));
  auto other = Mox::makePtr<Tree>(Mox::Name("other"));
  for (auto& n : names) t->leafIs(n);
  // The same names go in backwards, so equal walks show that insertion order leaves no trace.
  std::reverse(names.begin(), names.end());
  for (auto& n : names) other->leafIs(n);
  std::vector<std::string> a, b;
  for (auto it = t->leafIteratorConst(); it; ++it) a.push_back(it->name().str());
  for (auto it = other->leafIteratorConst(); it; ++it) b.push_back(it->name().str());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.size(), 600u);

  // A number key is its own hash: 1, 2, 3 walk as 2, 1, 3.
  auto leaf = leafFactory("l");
  // The walk goes by the bit-reversed hash: 2 becomes 0x40000000, 1 becomes 0x80000000 and 3
  // becomes 0xC0000000, which puts 2 first.
  for (Mox::U32 k : {1u, 3u, 2u}) t->responseIs(k, leaf);
  std::vector<Mox::U32> keys;
  for (auto it = t->responseIteratorConst(); it; ++it) keys.push_back(it->key());
  EXPECT_EQ(keys, (std::vector<Mox::U32>{2, 1, 3}));
}

TEST_F(EntityCollection, WalkWhileDeletingTheCurrentMemberVisitsEachOnce) {
  for (int i = 0; i < 200; ++i) t->aliasIs(Mox::String8("k" + std::to_string(i)), "v");
  // An undisturbed walk gives the expected order before the deleting walk starts.
  std::vector<std::string> expected;
  for (auto it = t->aliasIteratorConst(); it; ++it) expected.push_back(it->key().str());
  std::vector<std::string> seen;
  for (auto it = t->aliasIteratorConst(); it; ++it) {
    seen.push_back(it->key().str());
    // The iterator stands on the very entry that is removed here and must still find its
    // successor; a skipped or repeated key would break the comparison below.
    EXPECT_EQ(t->aliasDel(it->key()), "v");
  }
  EXPECT_EQ(seen, expected);

  for (int i = 0; i < 50; ++i) t->leafIs(Mox::Name("n" + std::to_string(i)));
  int visited = 0;
  for (auto it = t->leafIterator(); it; ++it) {
    ++visited;
    t->leafDel(it->name());
  }
  EXPECT_EQ(visited, 50);
}

using Iterators = Fixture;

// The deleting iterator keeps its owner alive and hands a member that has left to the owner's
// notification step under the member's own key: name, map key or queue index.
TEST_F(Iterators, DeleteNotifyReachesTheOwnersReactorsUnderTheMembersKey) {
  Mox::Ptr<Leaf> leaf = t->leafIs("a");
  t->aliasIs("k", "v");
  // Starting at 7 keeps the job's index apart from its value 70 and from its place 0, so the log
  // shows which of them is passed on.
  t->jobMetadataIs({7, 7});
  t->jobEnq(70);
  auto leaves = t->leafIterator();
  auto aliases = t->aliasIterator();
  auto jobs = t->jobIterator();
  // These references keep the two entries alive after the owner has dropped them, so they can
  // still be handed to deleteNotify.
  Mox::Ptr<Tree::MoxAlias> alias(aliases.ptr());
  Mox::Ptr<Tree::MoxJob> job(jobs.ptr());
  ASSERT_TRUE(alias && job);
  t->leafDel("a");
  t->aliasDel("k");
  t->jobDeq();
  // The deletions have already notified once; clearing leaves just what deleteNotify causes.
  log.clear();
  // A raw pointer, because a further reference would keep the owner alive by itself and hide
  // whether the iterators do.
  Tree* owner = t.ptr();
  t = nullptr;  // the iterators still hold the owner
  leaves.deleteNotify(leaf);
  aliases.deleteNotify(alias);
  jobs.deleteNotify(job);
  EXPECT_EQ(log, (Log{"leaf a absent", "alias k", "job 7"}));
  EXPECT_EQ(leaf->parent(), nullptr);
  EXPECT_EQ(owner->alias("k"), "");
}

// A reactor that lets the last outside reference to its notifier go in its first callback, as an
// agent's watch may once it learns that its object is being emptied. It notes each key it hears of
// and whether that came from inside an earlier callback: a delete-all that lost its owner would
// read freed storage, and the owner's destructor would tell of the rest from the first callback.
struct Releasing {
  std::function<void()> release;
  Log log;
  int depth = 0;
  void heard(std::string key) {
    ++depth;
    // Logged before the release, so the first key stays unmarked. If dropping the reference
    // destroyed the owner on the spot, the remaining keys would arrive at depth 2 and carry the
    // nested mark.
    log.push_back(key + (depth > 1 ? " nested" : ""));
    // The exchange empties release before the call runs, so neither a nested nor a later callback
    // runs it a second time.
    if (release) std::exchange(release, nullptr)();
    --depth;
  }
};

// One reactor for every collection kind of Tree in the cases below; each callback passes its key
// on as text. The using lines keep the base overloads visible.
class TreeReleaser : public Tree::Notifiee, public Releasing {
 public:
  void onLeaf(const Mox::Name& n) override { heard(n.str()); }
  void onAlias(const Mox::String8& k) override { heard(k.str()); }
  void onResponse(Mox::U32 k) override { heard(std::to_string(k)); }
  void onSorted(const Mox::String8& k) override { heard(k.str()); }
  void onJob(Mox::U32 i) override { heard(std::to_string(i)); }
  using Tree::Notifiee::onAlias;
  using Tree::Notifiee::onJob;
  using Tree::Notifiee::onLeaf;
  using Tree::Notifiee::onResponse;
  using Tree::Notifiee::onSorted;
};

class BatchReleaser : public Batch::Notifiee, public Releasing {
 public:
  void onMember(const Mox::Name& n) override { heard(n.str()); }
  using Batch::Notifiee::onMember;
};

// Empties one collection of owner while a weak reactor drops the only outside reference to owner
// in its first callback; gives the keys the reactor heard of, sorted.
template <class R, class O>
Log delAllReleasingTheOwner(Mox::Ptr<O> owner, void (O::*delAll)()) {
  // The reactor must be weak: a strong one would hold the owner itself, and the release would not
  // be the last.
  auto r = MoxTest::watchWeakly<R>(owner);
  // The call goes through this pointer because owner turns null while delAll is still running.
  O* raw = owner.ptr();
  // Captures the parameter by reference, so it clears the one reference the caller moved in.
  r->release = [&owner] { owner = nullptr; };
  (raw->*delAll)();
  // The reactor's notifier reads null once the owner is gone, so this shows that the walk let go
  // of it at its end.
  EXPECT_EQ(r->notifierRaw(), nullptr) << "the owner outlived its delete-all";
  // Sorting removes the hash order from the comparison; a nested mark would still show, as it is
  // part of the text.
  std::sort(r->log.begin(), r->log.end());
  return r->log;
}

// Every kind empties itself through the same walk, which holds its owner until the end.
TEST(DelAll, TheWalkHoldsItsOwnerWhenAReactorDropsTheLastReference) {
  using Fill = std::function<void(Tree&)>;
  const struct {
    const char* kind;
    Fill fill;
    void (Tree::*delAll)();
    // Keys as the reactor hears them. For the queue these are the indexes 0 to 2, not the values 7
    // to 9.
    Log heard;
  } cases[] = {
      {"entity collection", [](Tree& t) { for (const char* n : {"a", "b", "c"}) t.leafIs(n); }, &Tree::leafDelAll,
       {"a", "b", "c"}},
      {"string map", [](Tree& t) { for (const char* k : {"a", "b", "c"}) t.aliasIs(k, "v"); }, &Tree::aliasDelAll,
       {"a", "b", "c"}},
      {"number map", [](Tree& t) { for (Mox::U32 k : {1u, 2u, 3u}) t.responseIs(k, leafFactory("l")); },
       &Tree::responseDelAll, {"1", "2", "3"}},
      {"ordered map", [](Tree& t) { for (const char* k : {"a", "b", "c"}) t.sortedIs(k, "v"); }, &Tree::sortedDelAll,
       {"a", "b", "c"}},
      {"queue", [](Tree& t) { for (Mox::U32 v : {7u, 8u, 9u}) t.jobEnq(v); }, &Tree::jobDelAll, {"0", "1", "2"}},
  };
  for (const auto& c : cases) {
    auto t = Mox::makePtr<Tree>(Mox::Name("owner"));
    c.fill(*t);
    // Moving t in matters: a reference left here would keep the owner alive and the case would
    // prove nothing.
    EXPECT_EQ(delAllReleasingTheOwner<TreeReleaser>(std::move(t), c.delAll), c.heard) << c.kind;
  }
  // The reference set belongs to Batch, not Tree, so it needs its own owner and reactor and cannot
  // join the table.
  auto batch = batchFactory("batch");
  for (const char* n : {"a", "b", "c"}) batch->memberIs(requestFactory(n));
  EXPECT_EQ(delAllReleasingTheOwner<BatchReleaser>(std::move(batch), &Batch::memberDelAll), (Log{"a", "b", "c"}))
      << "reference set";
}

using Maps = Fixture;

TEST_F(Maps, StringMapStoresChangesOnly) {
  t->aliasIs("k", "v");
  t->aliasIs("k", "v");
  t->aliasIs("k", "w");
  EXPECT_EQ(t->alias("k"), "w");
  EXPECT_EQ(t->aliasDel("k"), "w");
  EXPECT_EQ(t->aliasDel("k"), "");
  EXPECT_EQ(t->alias("k"), "");
  // Three lines for six calls: setting v, changing it to w, and the first deletion. Repeating v,
  // deleting again and reading say nothing.
  EXPECT_EQ(log, (Log{"alias k", "alias k", "alias k"}));

  log.clear();
  t->noteByKeyIs("n", Note("x", true, red));
  // An equal Note built anew counts as no change: values are compared by content.
  t->noteByKeyIs("n", Note("x", true, red));
  EXPECT_EQ(t->noteByKey("n").text(), "x");
  EXPECT_EQ(t->noteByKey("missing"), Note());
  EXPECT_EQ(log, (Log{"noteByKey n"}));
}

TEST_F(Maps, NumberMapNullReferenceDeletes) {
  auto leaf = leafFactory("l");
  t->responseIs(7, nullptr);  // absent and null: nothing
  t->responseIs(7, leaf);
  t->responseIs(7, leaf);     // same object: nothing
  EXPECT_EQ(t->response(7), leaf);
  // One reference is the local variable, the other is held by the map.
  EXPECT_EQ(leaf->references(), 2u);
  t->responseIs(7, nullptr);  // present and null: deleted
  EXPECT_EQ(t->response(7), nullptr);
  EXPECT_EQ(leaf->references(), 1u);
  EXPECT_EQ(t->responseDel(7), nullptr);
  EXPECT_EQ(log, (Log{"response 7", "response 7"}));
}

TEST_F(Maps, OrderedMapWalksInAscendingKeyOrder) {
  for (const char* k : {"z", "a", "m"}) t->sortedIs(k, k);
  std::vector<std::string> keys;
  for (auto it = t->sortedIteratorConst(); it; ++it) keys.push_back(it->key().str());
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "m", "z"}));
  t->sortedDelAll();
  // The first three lines follow the insertions, the last three the ascending keys of the
  // delete-all.
  EXPECT_EQ(log, (Log{"sorted z", "sorted a", "sorted m", "sorted a", "sorted m", "sorted z"}));
}

class RequestWatcher : public Request::Notifiee {};

TEST(ReferenceSet, KeyedByTheMembersNameAndRefusesNull) {
  auto batch = batchFactory("batch");
  auto alpha = requestFactory("alpha");
  // A different object with the same name, which is the key of the set.
  auto alpha2 = requestFactory("alpha");
  batch->memberIs(alpha);
  batch->memberIs(requestFactory("beta"));
  batch->memberIs(alpha);
  EXPECT_EQ(batch->member("alpha"), alpha);
  // The newcomer takes the place of the member with its name. The set lets go of the old one,
  // which leaves the local variable as its single reference.
  batch->memberIs(alpha2);
  EXPECT_EQ(batch->member("alpha"), alpha2);
  EXPECT_EQ(alpha->references(), 1u);
  try {
    batch->memberIs(nullptr);
    FAIL() << "no exception";
  } catch (const Mox::RangeException& e) {
    EXPECT_STREQ(e.what(), "null _member parameter to mutator for GenTest::Batch::member not allowed\"");
  }
  EXPECT_EQ(batch->memberDel("alpha"), alpha2);
  EXPECT_EQ(batch->member("alpha"), nullptr);
}

using Queue = Fixture;

using MoxTest::rangeError;

TEST_F(Queue, EnqueueAndDequeueInIndexOrder) {
  t->jobEnq(100);
  t->jobEnq(101);
  t->jobEnq(102);
  EXPECT_EQ(t->job(1), 101u);
  // An absent index reads as the default value instead of throwing.
  EXPECT_EQ(t->job(5), 0u);
  std::vector<Mox::U32> walked;
  for (auto it = t->jobIteratorConst(); it; ++it) walked.push_back(it->value());
  EXPECT_EQ(walked, (std::vector<Mox::U32>{100, 101, 102}));
  EXPECT_EQ(t->jobDeq(), 100u);
  EXPECT_EQ(t->jobDeq(), 101u);
  EXPECT_EQ(t->jobDeq(), 102u);
  EXPECT_EQ(t->jobDeq(), 0u);  // empty: the default, nobody told
  EXPECT_EQ(log, (Log{"job 0", "job 1", "job 2", "job 0", "job 1", "job 2"}));
  // The first number is the index at the head, the second the next one to give out. Three in and
  // three out move both from 0 to 3; emptying the queue does not start them over.
  EXPECT_EQ(t->jobMetadata(), (Tree::JobMetadata{3, 3}));
}

TEST_F(Queue, MetadataSetsTheNextIndexAndAlwaysNotifies) {
  t->jobMetadataIs({10, 10});
  t->jobMetadataIs({10, 10});
  t->jobEnq(1);
  // Unlike the value setters, setting equal metadata again is told again.
  EXPECT_EQ(log, (Log{"jobMetadata", "jobMetadata", "job 10"}));
  EXPECT_EQ(t->jobMetadata(), (Tree::JobMetadata{10, 11}));
  // A gap: the next index is a lower bound.
  t->jobMetadataIs({10, 20});
  // The entry at 10 is still queued, so this leaves 11 to 19 unused and takes 20.
  t->jobEnq(2);
  EXPECT_EQ(t->job(20), 2u);
}

TEST_F(Queue, DeletingTheTailGivesItsIndexOutAgain) {
  t->jobEnq(1);
  t->jobEnq(2);
  t->jobEnq(3);
  // Returns the value 3 held at index 2. As that was the tail, the next index falls back from 3 to
  // 2, and the following enqueue uses it again.
  EXPECT_EQ(t->jobDel(2), 3u);
  EXPECT_EQ(t->jobDel(2), 0u);
  t->jobEnq(4);
  EXPECT_EQ(t->job(2), 4u);
  EXPECT_EQ(t->jobDel(1), 2u);  // from the middle
  std::vector<Mox::U32> idx;
  for (auto it = t->jobIteratorConst(); it; ++it) idx.push_back(it->index());
  // A deletion in the middle leaves a hole; the other entries keep their indexes.
  EXPECT_EQ(idx, (std::vector<Mox::U32>{0, 2}));
}

// Lowering the metadata below the entries never hands out an index at or before the tail: the
// new index is raised to the tail's index + 1, across the wrap of the index space as well.
TEST(QueueIndex, LoweredMetadataContinuesAfterTheTail) {
  using Meta = Tree::JobMetadata;
  // Two below 2^32, so that three enqueues take 0xFFFFFFFE, 0xFFFFFFFF and then 0.
  constexpr Mox::U32 kTop = 0xFFFFFFFEu;
  struct Case {
    const char* label;
    Meta start;
    Mox::U32 before;  // values enqueued first
    Mox::U32 dequeued;
    Meta lowered;
    Mox::U32 after;  // values enqueued after lowering
    std::vector<Mox::U32> indexes;
  };
  // In the second case three values take 5 to 7. Lowering to 0 would lead back below them, but the
  // next two get 8 and 9. In the third the tail has wrapped to 0, so the next index is 1 although
  // the metadata says 0xFFFFFFFE.
  const Case cases[] = {
      {"after a dequeue", {0, 0}, 3, 1, {0, 0}, 1, {1, 2, 3}},
      {"above zero", {5, 5}, 3, 0, {0, 0}, 2, {5, 6, 7, 8, 9}},
      {"across the wrap", {kTop, kTop}, 3, 0, {kTop, kTop}, 1, {kTop, kTop + 1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto t = Mox::makePtr<Tree>(Mox::Name("root"));
    t->jobMetadataIs(c.start);
    Mox::U32 value = 1;
    for (Mox::U32 i = 0; i < c.before; ++i) t->jobEnq(value++);
    for (Mox::U32 i = 0; i < c.dequeued; ++i) t->jobDeq();
    t->jobMetadataIs(c.lowered);
    // Comparing with "no exception" makes a refused enqueue stop the case here, with the label in
    // the message.
    for (Mox::U32 i = 0; i < c.after; ++i) ASSERT_EQ(rangeError([&] { t->jobEnq(value++); }), "no exception");
    // A walk that deletes the current entry reaches every entry, in index order.
    std::vector<Mox::U32> idx;
    for (auto it = t->jobIteratorConst(); it; ++it) {
      idx.push_back(it->index());
      t->jobDel(it->index());
    }
    EXPECT_EQ(idx, c.indexes);
    // Nothing is left, so the deleting walk reached the entries on both sides of the wrap.
    EXPECT_EQ(t->jobDeq(), 0u);
  }
}

TEST_F(Queue, DequeueRaisesALoweredNextIndexPastTheTail) {
  t->jobEnq(1);
  t->jobEnq(2);
  t->jobEnq(3);
  t->jobMetadataIs({0, 0});
  EXPECT_EQ(t->jobDeq(), 1u);
  // The head moves from 0 to 1, and the next index rises from the lowered 0 to 3, one past the
  // tail at 2.
  EXPECT_EQ(t->jobMetadata(), (Tree::JobMetadata{1, 3}));
}

TEST_F(Queue, SetAtIndexAndItsErrors) {
  t->jobMetadataIs({5, 5});
  t->jobEnq(50);            // index 5
  t->jobIs(6, 60);          // appended
  t->jobIs(6, 60);          // count 2 is not above 6: stored and notified again
  t->jobIs(5, 50);          // count above 5 and unchanged: nothing
  log.clear();
  // The queue holds 5 and 6 and would append at 7. Index 4, directly before the head, has an error
  // of its own; 3 and 9 lie further out. All three leave entries and log untouched.
  EXPECT_EQ(rangeError([&] { t->jobIs(4, 1); }), "linkqueue index space full");
  EXPECT_EQ(rangeError([&] { t->jobIs(3, 1); }), "linkqueue index out of range");
  EXPECT_EQ(rangeError([&] { t->jobIs(9, 1); }), "linkqueue index out of range");
  EXPECT_TRUE(log.empty());
  std::vector<Mox::U32> idx;
  for (auto it = t->jobIteratorConst(); it; ++it) idx.push_back(it->index());
  EXPECT_EQ(idx, (std::vector<Mox::U32>{5, 6}));
  // Within the queue an absent index is linked in at its place.
  t->jobIs(7, 70);
  // Makes a hole between 5 and 7, which the next call fills in place instead of appending.
  t->jobDel(6);
  t->jobIs(6, 61);
  idx.clear();
  for (auto it = t->jobIteratorConst(); it; ++it) idx.push_back(it->index());
  EXPECT_EQ(idx, (std::vector<Mox::U32>{5, 6, 7}));
}

TEST_F(Queue, WalkWhileDequeueingVisitsEachOnce) {
  for (Mox::U32 i = 0; i < 10; ++i) t->noteQueueEnq(Note(Mox::String8(std::to_string(i)), false, red));
  int n = 0;
  for (auto it = t->noteQueueIteratorConst(); it; ++it, ++n) {
    EXPECT_EQ(it->value().text(), std::to_string(n));
    // Removes the entry the iterator stands on, and the walk must still go on to the next one.
    // Both reads expect the same text because the walk and the head advance together.
    EXPECT_EQ(t->noteQueueDeq().text(), std::to_string(n));
  }
  EXPECT_EQ(n, 10);
  EXPECT_EQ(t->noteQueueDeq(), Note());
}

// Every mutator that takes a value runs the type's check first; a refused value changes nothing
// and nobody hears of it.
TEST(CheckedMutators, RefuseBeforeAnythingChanges) {
  // Counts callbacks of every kind in one number, which is enough to show that a refused call told
  // nobody.
  class Counter : public Checked::Notifiee {
   public:
    void onEven() override { ++calls; }
    void onEvenByKey(const Mox::String8&) override { ++calls; }
    void onEvenQueue(Mox::U32) override { ++calls; }
    void onLeafById(Mox::U32) override { ++calls; }
    void onLeaves(const Mox::Name&) override { ++calls; }
    using Checked::Notifiee::onEvenByKey;
    using Checked::Notifiee::onEvenQueue;
    using Checked::Notifiee::onLeafById;
    using Checked::Notifiee::onLeaves;
    int calls = 0;
  };
  auto c = checkedFactory("c");
  auto counter = Mox::makePtr<Counter>();
  counter->isRegisteredNotifieeIs(true);
  counter->notifierIs(c);
  // The checks for leaves look at the weight, so an even weight passes and an odd one is refused.
  auto leaf = [](const char* name, Mox::U16 weight) {
    auto l = leafFactory(name);
    l->weightIs(weight);
    return l;
  };
  auto even = leaf("l", 2);
  // Has the same name as even, so without the check leavesIs(odd) would replace the accepted
  // member.
  auto odd = leaf("l", 3);

  c->evenIs(2);
  c->evenByKeyIs("k", 2);
  c->evenQueueEnq(2);
  c->evenQueueIs(0, 4);
  c->leafByIdIs(1, even);
  c->leavesIs(even);
  // Six accepted calls, six callbacks; evenQueueIs counts because it changes index 0 from 2 to 4.
  EXPECT_EQ(counter->calls, 6);

  // Covers present and new keys alike. Index 7 lies outside the queue, yet the expected error is
  // still "odd": the value is checked before the index.
  const std::function<void()> refused[] = {
      [&] { c->evenIs(3); },
      [&] { c->evenByKeyIs("k", 3); },
      [&] { c->evenByKeyIs("new", 3); },
      [&] { c->newEvenByKey("other", 3); },
      [&] { c->evenQueueEnq(3); },
      [&] { c->evenQueueIs(0, 5); },
      [&] { c->evenQueueIs(7, 5); },
      [&] { c->leafByIdIs(1, odd); },
      [&] { c->leafByIdIs(2, odd); },
      [&] { c->leavesIs(odd); },
      [&] { c->newLeaves(leaf("m", 5)); },
  };
  for (const auto& f : refused) EXPECT_EQ(rangeError(f), "odd");
  EXPECT_EQ(counter->calls, 6);
  // The accepted values are all still there, and the new keys were not entered.
  EXPECT_EQ(c->even(), 2u);
  EXPECT_EQ(c->evenByKey("k"), 2u);
  EXPECT_EQ(c->evenByKey("new"), 0u);
  EXPECT_EQ(c->evenQueue(0), 4u);
  EXPECT_EQ(c->evenQueueDel(7), 0u);
  EXPECT_EQ(c->leafById(1), even);
  EXPECT_EQ(c->leafById(2), nullptr);
  EXPECT_EQ(c->leaves("l"), even);
  EXPECT_EQ(c->leaves("m"), nullptr);

  // A null member is refused before the check, which could not look at it.
  const std::function<void()> nulls[] = {[&] { c->newLeaves(nullptr); }, [&] { c->leavesIs(nullptr); }};
  for (const auto& f : nulls)
    EXPECT_EQ(rangeError(f), "null _leaves parameter to mutator for GenTest::Checked::leaves not allowed\"");
  EXPECT_EQ(counter->calls, 6);

  // Deleting through a null reference is no new value: it is not checked.
  c->leafByIdIs(1, nullptr);
  EXPECT_EQ(c->leafById(1), nullptr);
}

TEST(PlainObject, QueueWithoutReactorsAndVirtualOperations) {
  auto tree = Mox::makePtr<Tree>(Mox::Name("owner"));
  Mox::Ptr<Worker> w = subWorkerFactory(tree);
  // The worker holds its tree, which makes the second reference.
  EXPECT_EQ(tree->references(), 2u);
  EXPECT_TRUE(w->isDone());
  auto r1 = requestFactory("r1");
  w->requestEnq(r1);
  w->requestEnq(requestFactory("r2"));
  EXPECT_FALSE(w->isDone());
  EXPECT_EQ(w->request(0), r1);
  Mox::Ptr<const Request> head = w->requestDeq();
  EXPECT_EQ(head, r1);
  w->process(head);  // virtual: the subclass counts
  // Worker::process does nothing, so a count of 1 shows that the override ran through the base
  // pointer.
  EXPECT_EQ(static_cast<SubWorker&>(*w).processed(), 1u);
  w->requestDelAll();
  EXPECT_EQ(w->requestDeq(), nullptr);
  // The dequeue took index 0 and the delete-all index 1. The next index stays at 2, where deleting
  // the tail singly would have given it out again.
  EXPECT_EQ(w->requestMetadata(), (Worker::RequestMetadata{2, 2}));
  w->lastTimeIs(1.5);
  EXPECT_EQ(w->lastTime(), 1.5);
}

}  // namespace
}  // namespace GenTest
