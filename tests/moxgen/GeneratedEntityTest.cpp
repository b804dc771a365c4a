// Generated entity types: ids, defaults, change-only setters, the reactor loop, reactor classes
// of a hierarchy, destruction, factories.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/mox/AllocCounter.h"
#include "tests/moxgen/GenTest.h"
#include "tests/support/Watch.h"

namespace GenTest {
namespace {

using Log = std::vector<std::string>;

// Records every callback it gets as "<tag>:<what>".
class TreeReactor : public Tree::Notifiee {
 public:
  // The log is borrowed and must outlive the reactor. The tests declare their Log before the
  // reactors, so it is destroyed after them.
  TreeReactor(Log* log, std::string tag) : log_(log), tag_(std::move(tag)) {}
  using Tree::Notifiee::onLeaf;
  using Tree::Notifiee::onPort;
  using Tree::Notifiee::onAlias;
  void onFlag() override { add("flag"); }
  void onCount() override {
    add("count");
    if (throwOnCount) throw std::runtime_error("reactor failure");
    if (onCountHook) onCountHook();
  }
  void onRatio() override { add("ratio"); }
  void onTitle() override { add("title"); }
  void onNote() override { add("note"); }
  void onFavourite() override { add("favourite"); }
  void onIsNondestructing() override { add("isNondestructing"); }
  void onZeroReferences() override { add("zeroReferences"); }
  void onLeaf(const Mox::Name& n) override { add("leaf " + n.str()); }
  void onPort(const Mox::Name& n) override { add("port " + n.str()); }
  void onAlias(const Mox::String8& k) override { add("alias " + k.str()); }
  void onNotificationException(Mox::AttributeId id) override { add("exception " + std::to_string(id)); }

  bool throwOnCount = false;
  // Runs inside the tree's notification loop, so a test can add, drop or unregister reactors while
  // the loop is under way.
  std::function<void()> onCountHook;

 private:
  void add(const std::string& what) { log_->push_back(tag_ + ":" + what); }
  Log* log_;
  std::string tag_;
};

Mox::Ptr<Tree> newTree(const char* name = "t") { return Mox::makePtr<Tree>(Mox::Name(name)); }

using MoxTest::watch;
using MoxTest::watchWeakly;

TEST(GeneratedEntity, DefaultsIdsAndAttributeNames) {
  auto t = newTree();
  EXPECT_FALSE(t->flag());
  EXPECT_EQ(t->count(), 0u);
  EXPECT_EQ(t->ratio(), 0.0);
  EXPECT_TRUE(t->title().empty());
  EXPECT_EQ(t->colour(), blue);
  EXPECT_EQ(t->big(), 4094u);
  EXPECT_EQ(t->note().colour(), green);
  EXPECT_EQ(t->favourite(), nullptr);
  EXPECT_EQ(t->parent(), nullptr);

  // Ids: depth times 128 plus the position from 2, collections and metadata included.
  EXPECT_EQ(Tree::kFlag, 258u);
  // Tree is at depth 2, so its ids start at 2 * 128 + 2 = 258, and leaf, eight positions after
  // flag, is 266. SoapLike at depth 3 starts at 386, Batch at depth 4 at 514, and Worker at depth
  // 1 at 130.
  EXPECT_EQ(Tree::kLeaf, 266u);
  EXPECT_EQ(Tree::kNoteQueue, 275u);
  EXPECT_EQ(SoapLike::kKind, 386u);
  EXPECT_EQ(Batch::kTag, 514u);
  EXPECT_EQ(Batch::kHandleInitialized, 517u);
  EXPECT_EQ(Worker::kHandle, 130u);
  EXPECT_EQ(SubWorker::kOwner, 258u);

  struct Case {
    Mox::AttributeId id;
    const char* name;
  };
  // 273 falls to jobMetadata, which takes an id but is not registered, so the lookup gives an
  // empty string, just as it does for 300, which lies past noteQueue at 275. 5 and 6 are below 128
  // and name attributes inherited from the framework.
  for (const Case& c : {Case{258, "flag"}, Case{266, "leaf"}, Case{275, "noteQueue"}, Case{273, ""},
                        Case{6, "isNondestructing"}, Case{5, "zeroReferences"}, Case{300, ""}}) {
    EXPECT_EQ(t->attributeString(c.id), c.name) << c.id;
  }
  // An id is unique along one chain of bases, not across types: 258 is flag on a Tree but socket
  // on a Batch, and 386 is kind on a Batch but code on a Keyed.
  auto b = batchFactory("b");
  EXPECT_EQ(b->attributeString(258), "socket");
  EXPECT_EQ(b->attributeString(386), "kind");
  EXPECT_EQ(b->attributeString(517), "handleInitialized");
  auto k = keyedFactory("k", 3, red);
  EXPECT_EQ(k->attributeString(386), "code");
  EXPECT_EQ(k->code(), 3u);
  EXPECT_EQ(k->mode(), red);
}

TEST(GeneratedEntity, FactoryRunsTheDeclaredInitialisation) {
  auto b = batchFactory("b1");
  EXPECT_EQ(b->name(), "b1");
  EXPECT_EQ(b->kind(), 9u);
  EXPECT_TRUE(b->initialized());
  EXPECT_EQ(b->references(), 1u);
}

TEST(GeneratedEntity, SettersNotifyOnlyChangesInRegistrationOrder) {
  Log log;
  auto t = newTree();
  auto a = watch<TreeReactor>(t, &log, "a");
  auto b = watch<TreeReactor>(t, &log, "b");
  auto c = watch<TreeReactor>(t, &log, "c");
  t->countIs(4);
  t->countIs(4);
  t->titleIs("x");
  t->titleIs(Mox::String8(std::string("x")));  // equal by content
  t->noteIs(Note("n", false, green));
  t->noteIs(Note("n", false, green));
  t->scratchIs("s");
  EXPECT_EQ(t->scratch(), "s");
  EXPECT_EQ(log, (Log{"a:count", "b:count", "c:count", "a:title", "b:title", "c:title", "a:note", "b:note",
                      "c:note"}));
  // Re-registering moves a reactor to the tail.
  log.clear();
  a->isRegisteredNotifieeIs(false);
  a->isRegisteredNotifieeIs(true);
  t->flagIs(true);
  EXPECT_EQ(log, (Log{"b:flag", "c:flag", "a:flag"}));
}

TEST(GeneratedEntity, NaNIsStoredAndNotifiedEveryTime) {
  Log log;
  auto t = newTree();
  auto r = watch<TreeReactor>(t, &log, "r");
  t->ratioIs(0.5);
  t->ratioIs(0.5);
  // NaN compares unequal to itself, so both NaN writes count as changes. With the change from 0.0
  // to 0.5, and the repeated 0.5 ignored, four calls make three entries.
  t->ratioIs(std::nan(""));
  t->ratioIs(std::nan(""));
  EXPECT_TRUE(std::isnan(t->ratio()));
  EXPECT_EQ(log, (Log{"r:ratio", "r:ratio", "r:ratio"}));
}

TEST(GeneratedEntity, ReferenceSetterComparesIdentity) {
  Log log;
  auto t = newTree();
  auto r = watch<TreeReactor>(t, &log, "r");
  auto l1 = leafFactory("l");
  auto l2 = leafFactory("l");
  t->favouriteIs(l1);
  t->favouriteIs(l1);
  // One reference is l1 itself and the other is the tree's; the repeated call did not add a third.
  EXPECT_EQ(l1->references(), 2u);
  t->favouriteIs(l2);  // same name, other object
  EXPECT_EQ(l1->references(), 1u);
  t->favouriteIs(nullptr);
  EXPECT_EQ(log, (Log{"r:favourite", "r:favourite", "r:favourite"}));
}

TEST(GeneratedEntity, ReactorExceptionGoesToThatReactorWithTheId) {
  Log log;
  auto t = newTree();
  auto a = watch<TreeReactor>(t, &log, "a");
  auto b = watch<TreeReactor>(t, &log, "b");
  a->throwOnCount = true;
  // The exception is caught around the single reactor: a gets onNotificationException with the id
  // of count, 256 + 4 = 260, b is still called, and the setter returns normally with the new value
  // kept.
  EXPECT_NO_THROW(t->countIs(1));
  EXPECT_EQ(t->count(), 1u);
  EXPECT_EQ(log, (Log{"a:count", "a:exception 260", "b:count"}));
}

TEST(GeneratedEntity, ReactorRegisteredDuringACallbackWaitsForTheNextChange) {
  Log log;
  auto t = newTree();
  auto a = watch<TreeReactor>(t, &log, "a");
  Mox::Ptr<TreeReactor> late;
  a->onCountHook = [&] {
    // The guard matters on the second change, when the hook runs again and would otherwise replace
    // late. The new reactor joins the tail of the list but not the snapshot the first loop is
    // walking, so its first entry comes from countIs(2).
    if (!late) late = watch<TreeReactor>(t, &log, "late");
  };
  t->countIs(1);
  t->countIs(2);
  EXPECT_EQ(log, (Log{"a:count", "a:count", "late:count"}));
}

TEST(GeneratedEntity, ReactorDroppedDuringTheLoopIsSkipped) {
  Log log;
  auto t = newTree();
  auto a = watch<TreeReactor>(t, &log, "a");
  auto b = watch<TreeReactor>(t, &log, "b");
  auto c = watch<TreeReactor>(t, &log, "c");
  a->onCountHook = [&] { b = nullptr; };  // the snapshot holds the only reference left
  t->countIs(1);
  EXPECT_EQ(log, (Log{"a:count", "c:count"}));
  // An unregistered reactor still held elsewhere is called from the snapshot.
  log.clear();
  // This hook replaces the one that cleared b. The test still owns c, so unlinking it midway does
  // not stop the call already due; it takes effect from countIs(3).
  a->onCountHook = [&] { c->isRegisteredNotifieeIs(false); };
  t->countIs(2);
  EXPECT_EQ(log, (Log{"a:count", "c:count"}));
  log.clear();
  t->countIs(3);
  EXPECT_EQ(log, (Log{"a:count"}));
}

TEST(GeneratedEntity, FrameworkHooksNotifyWithTheirIds) {
  Log log;
  auto t = newTree();
  auto r = watch<TreeReactor>(t, &log, "r");
  t->isNondestructingIs(true);
  t->isNondestructingIs(true);
  EXPECT_TRUE(t->isNondestructing());
  t->isNondestructingIs(false);
  // Set by hand: t still references the tree, so this callback comes from the setter and not from
  // a count that reached zero.
  t->zeroReferencesIs(true);
  EXPECT_EQ(log, (Log{"r:isNondestructing", "r:isNondestructing", "r:zeroReferences"}));
}

// An immortal entity's reactor that reads its notifier in the zero-references call-back takes the
// count from 0 to 1 and back; the hook still runs once per drop to zero.
class ZeroReferencesReader : public Tree::Notifiee {
 public:
  void onZeroReferences() override {
    if (++calls > 1) return;  // re-entered: give up here rather than recurse
    seen = notifier()->name().str();
  }
  int calls = 0;
  std::string seen;
};

TEST(GeneratedEntity, ZeroReferencesRunsOncePerDropToZero) {
  Tree* raw = nullptr;
  Mox::Ptr<ZeroReferencesReader> r;
  {
    auto t = newTree("immortal");
    // Must be set before the block ends, or releasing t would destroy the tree and leave raw
    // dangling.
    t->isNondestructingIs(true);
    r = watchWeakly<ZeroReferencesReader>(t);
    raw = t.ptr();
  }
  EXPECT_EQ(r->calls, 1);
  EXPECT_EQ(r->seen, "immortal");
  { Mox::Ptr<Tree> again(raw); }
  EXPECT_EQ(r->calls, 2);
  EXPECT_EQ(raw->references(), 0u);
  // Clearing the flag at a count of zero does not destroy the tree by itself; that takes one more
  // reference gained and released. After that raw must not be used.
  raw->isNondestructingIs(false);
  { Mox::Ptr<Tree> last(raw); }  // now it goes
  EXPECT_EQ(r->notifierRaw(), nullptr);
}

// Reactors of a hierarchy share the root's list; a derived type's setter calls only reactors of
// its own reactor class.
class RequestReactor : public Request::NotifieeConst {
 public:
  explicit RequestReactor(Log* log) : log_(log) {}
  void onSocket() override { log_->push_back("request:socket"); }
  Log* log_;
};
class SoapLikeReactor : public SoapLike::Notifiee {
 public:
  explicit SoapLikeReactor(Log* log) : log_(log) {}
  void onSocket() override { log_->push_back("soap:socket"); }
  void onKind() override { log_->push_back("soap:kind"); }
  Log* log_;
};
class KeyedReactor : public Keyed::NotifieeConst {};

TEST(GeneratedEntity, DerivedSettersSkipReactorsOfTheBaseClass) {
  Log log;
  auto b = batchFactory("b");
  auto base = watch<RequestReactor>(b, &log);
  auto soap = watch<SoapLikeReactor>(b, &log);
  // socket is declared by Request, so its setter reaches both reactors, in registration order.
  // kind is declared by SoapLike, so kindIs passes over the RequestReactor.
  b->socketIs(7);
  b->kindIs(2);
  b->kindIs(2);
  EXPECT_EQ(log, (Log{"request:socket", "soap:socket", "soap:kind"}));
  EXPECT_EQ(soap->notifier().ptr(), b.ptr());
  EXPECT_EQ(soap->name(), "b");

  // Any reactor of the hierarchy may watch any request; a request is no Tree.
  auto keyed = watch<KeyedReactor>(b);
  EXPECT_EQ(keyed->notifier(), nullptr);  // a Batch is no Keyed
  auto onTree = Mox::makePtr<TreeReactor>(&log, "x");
  // Registration is asked for before there is a notifier. Giving the reactor an entity of another
  // hierarchy then leaves its notifier null, its name empty and the reactor unlinked.
  onTree->isRegisteredNotifieeIs(true);
  onTree->notifierIs(b);
  EXPECT_EQ(onTree->notifier(), nullptr);
  EXPECT_EQ(onTree->name(), "");
  EXPECT_FALSE(onTree->moxIsLinked());
}

TEST(GeneratedEntity, DestructionEmptiesEntityCollectionsWithCallbacksOnly) {
  Log log;
  auto t = newTree();
  auto r = watchWeakly<TreeReactor>(t, &log, "r");
  Mox::Ptr<Leaf> keep = t->leafIs("l1");
  t->leafIs("l2");
  t->portIs("p1", 1);
  t->aliasIs("a", "b");
  t->responseIs(1, keep);
  t->jobEnq(3);
  std::vector<std::string> leafOrder;
  // The expected entries are read through the tree's own iterator, so the test does not depend on
  // the order in which leaves come.
  for (auto it = t->leafIteratorConst(); it; ++it) leafOrder.push_back("r:leaf " + it->name().str());
  log.clear();
  EXPECT_EQ(keep->parent(), t.ptr());
  // t is the last owner, since the reactor is weak, so this destroys the tree. Leaves and the port
  // are reported as they are removed; the alias, the response and the queued job go without an
  // entry, though TreeReactor does override onAlias.
  t = nullptr;
  Log expected = leafOrder;
  expected.push_back("r:port p1");
  EXPECT_EQ(log, expected);
  EXPECT_EQ(keep->parent(), nullptr);
  EXPECT_EQ(keep->references(), 1u);  // the response map released its reference
  EXPECT_EQ(r->notifier(), nullptr);  // the weak reactor forgot the dead tree
}

TEST(GeneratedEntity, UnchangedSetterAndSetterWithoutReactorsAllocateNothing) {
  auto t = newTree();
  Mox::String8 text("some title");
  Note note("n", true, red);
  t->titleIs(text);
  long before = test::allocations.load();
  t->titleIs(text);
  // These three are real changes, but with no reactor registered the setters have nobody to call
  // and allocate nothing.
  t->countIs(5);
  t->noteIs(note);
  t->ratioIs(1.5);
  EXPECT_EQ(test::allocations.load(), before);

  Log log;
  auto r = watch<TreeReactor>(t, &log, "r");
  before = test::allocations.load();
  // Both values are already stored, so no callback is due. A stray one would show up as an
  // allocation, because it would grow the empty log.
  t->countIs(5);
  t->titleIs(text);
  EXPECT_EQ(test::allocations.load(), before);
  // Registration and unregistration are list operations.
  r->isRegisteredNotifieeIs(false);
  r->isRegisteredNotifieeIs(true);
  r->hasNotificationActiveIs(false);
  r->hasNotificationActiveIs(true);
  EXPECT_EQ(test::allocations.load(), before);
}

}  // namespace
}  // namespace GenTest
