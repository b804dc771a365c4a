// The forwarding runtime of generated wrapper levels, on wrappers written here for the test unit's
// Tree and for its two-level Request / SoapLike: events at once and held back, deliveries of
// every attribute, notification switching, zombies, and wrappers that are gone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mox/GenericForward.h"
#include "tests/moxgen/GenTest.h"
#include "tests/support/GenericEvents.h"
#include "tests/support/Watch.h"

namespace GenTest {
namespace {

using Mox::ActivitySm;
using Mox::AttributeId;
using Mox::GenericIf;
using Mox::Ptr;
namespace fwd = Mox::fwd;

// A constexpr so that it can stand both in the kOrder table and as a case label in
// handleNotification.
constexpr AttributeId kNondestructingId = Mox::kIsNondestructingAttrId;

// The adapter hears Tree's notifications and hands each to a fwd method of its owner. These raise
// an event at once or, while the activity holds back, leave it pending for handleNotification,
// which runs the same methods again.
class TreeIf : public Mox::GenericIfEntity {
 public:
  class Adapter : public Mox::GenericIfAdapter<Tree::Notifiee, TreeIf> {
   public:
    using GenericIfAdapter::GenericIfAdapter;
    // The handlers in this adapter look up the owner first, because a notification can still
    // arrive once the wrapper is gone; it is then dropped.
    void onIsNondestructing() override {
      if (auto* o = owner()) o->fwdIsNondestructing();
    }
    void onFlag() override {
      if (auto* o = owner()) o->fwdFlag();
    }
    void onTitle() override {
      if (auto* o = owner()) o->fwdTitle();
    }
    void onLeaf(Mox::Name const& k) override {
      if (auto* o = owner()) o->fwdLeaf(k);
    }
    // The overload without a key means the collection as a whole, so it raises the bare id, such
    // as "266", and bypasses the key and count kept for single changes.
    void onLeaf() override {
      if (auto* o = owner()) o->onAttribute(Tree::kLeaf);
    }
    void onResponse(Mox::U32 k) override {
      if (auto* o = owner()) o->fwdResponse(k);
    }
    void onResponse() override {
      if (auto* o = owner()) o->onAttribute(Tree::kResponse);
    }
  };

  TreeIf(Ptr<Tree> const& t, bool isConst) : GenericIfEntity(t, isConst) {}

  // Runs the forwarding step without raising an event for the observer, yet it still costs a
  // redispatch when every attribute is delivered.
  void fwdIsNondestructing() { fwd::forwardQuiet(*this, kNondestructingId); }
  void fwdFlag() { fwd::forwardScalar(*this, Tree::kFlag); }
  void fwdTitle() { fwd::forwardScalar(*this, Tree::kTitle); }
  // The adapter keeps the last key and a count, so that one held-back change can still be reported
  // with its key, while several become one event for the whole collection.
  void fwdLeaf(Mox::Name const& k) {
    fwd::forwardKeyed(*this, Tree::kLeaf, adapter_->moxLeafKey_, adapter_->moxLeafCount_, k);
  }
  void fwdResponse(Mox::U32 k) {
    fwd::forwardKeyed(*this, Tree::kResponse, adapter_->moxResponseKey_, adapter_->moxResponseCount_, k);
  }

  // Delivers what was held back. The first callback handles one id of kOrder and returns false for
  // an id this level does not know; the second passes the notification on to the framework's
  // level. The table's order is the order in which observers see the events.
  void handleNotification(Mox::ActivityConfig* config) override {
    static constexpr AttributeId kOrder[] = {kNondestructingId, Tree::kFlag, Tree::kTitle, Tree::kLeaf, Tree::kResponse};
    Adapter& a = *adapter_;
    fwd::deliverPendingLevel(
        *this, kOrder, std::size(kOrder),
        [&](AttributeId id, AttributeId pending) {
          switch (id) {
            case kNondestructingId: fwdIsNondestructing(); return true;
            case Tree::kFlag: fwdFlag(); return true;
            case Tree::kTitle: fwdTitle(); return true;
            case Tree::kLeaf:
              // Chooses between the keyed and the whole report from the pending id and the count:
              // with -1, one change of "a" gives "266 a" and two changes give "266"; with -2 even
              // a single change gives "266".
              Mox::deliverCollectionStep(
                  pending, a.moxLeafCount_, a.moxLeafKey_, [&](Mox::Name const& k) { fwdLeaf(k); },
                  [&] { onAttribute(Tree::kLeaf); });
              return true;
            case Tree::kResponse:
              Mox::deliverCollectionStep(
                  pending, a.moxResponseCount_, a.moxResponseKey_, [&](Mox::U32 k) { fwdResponse(k); },
                  [&] { onAttribute(Tree::kResponse); });
              return true;
            default: return false;
          }
        },
        [&] { GenericIfEntity::handleNotification(config); });
  }
  // Switching the adapter off also switches its owner off, so the wrapper's own value is set
  // before the adapter is told. A call back with the same value then ends at the first line
  // instead of going round again.
  void hasNotificationActiveIs(bool on) override {
    if (on == hasNotificationActive()) return;
    GenericIfEntity::hasNotificationActiveIs(on);
    adapter_->hasNotificationActiveIs(on);
  }
  // The adapter does the listening, so it must follow the wrapper to the new object. The wrapper
  // itself is taken off registration last, after the base call has set its notifier.
  void notifierIs(Mox::PtrConst<Mox::PtrInterface> const& p) override {
    adapter_->notifierIs(p);
    GenericIfEntity::notifierIs(p);
    isRegisteredNotifieeIs(false);
  }
  void moxDoZombieReactors(bool zombie) override {
    adapter_->moxDoZombieReactors(zombie);
    GenericIfEntity::moxDoZombieReactors(zombie);
  }

  // Built with this as its owner. The link gives access to the adapter's key, count and list
  // state, which the tests read directly.
  Mox::GenericIfAdapterLink<Adapter> adapter_{this};
};

// Two levels: each owns an adapter, only the most derived one stays registered.
class RequestIf : public Mox::GenericIfEntity {
 public:
  class Adapter : public Mox::GenericIfAdapter<Request::Notifiee, RequestIf> {
   public:
    using GenericIfAdapter::GenericIfAdapter;
    void onSocket() override {
      if (auto* o = owner()) o->fwdSocket();
    }
  };
  RequestIf(Ptr<Request> const& r, bool isConst) : GenericIfEntity(r, isConst) {}
  void fwdSocket() { fwd::forwardScalar(*this, Request::kSocket); }
  void hasNotificationActiveIs(bool on) override {
    if (on == hasNotificationActive()) return;
    GenericIfEntity::hasNotificationActiveIs(on);
    requestAdapter_->hasNotificationActiveIs(on);
  }
  Mox::GenericIfAdapterLink<Adapter> requestAdapter_{this};
};

// Inherits the forwarding of socket from RequestIf but adds an adapter of its own, which replaces
// the lower one in the list of listeners.
class SoapLikeIf : public RequestIf {
 public:
  class Adapter : public Mox::GenericIfAdapter<SoapLike::Notifiee, SoapLikeIf> {
   public:
    using GenericIfAdapter::GenericIfAdapter;
    // Repeats the base level's handler because the lower adapter is not linked for such a wrapper;
    // without this override a socket change would reach nobody.
    void onSocket() override {
      if (auto* o = owner()) o->fwdSocket();
    }
    void onKind() override {
      if (auto* o = owner()) o->fwdKind();
    }
  };
  using RequestIf::RequestIf;
  void fwdKind() { fwd::forwardScalar(*this, SoapLike::kKind); }
  // The guard has to stand here too: RequestIf's version changes the value, so a comparison made
  // after that call would always find it equal.
  void hasNotificationActiveIs(bool on) override {
    if (on == hasNotificationActive()) return;
    RequestIf::hasNotificationActiveIs(on);
    soapAdapter_->hasNotificationActiveIs(on);
  }
  // Takes the lower adapter as its second argument, so that this one is linked in its place.
  // requestAdapter_ is a base class member and thus already built here.
  Mox::GenericIfAdapterLink<Adapter> soapAdapter_{this, requestAdapter_.ptr()};
};

using Log = MoxTest::EventLog;
using Events = std::vector<std::string>;

struct GenericForward : ::testing::Test {
  // The current activity is shared between tests; a reset before and after keeps held-back work
  // and redispatch counts from leaking into the next one.
  void SetUp() override { ActivitySm::current()->reset(); }
  void TearDown() override { ActivitySm::current()->reset(); }

  Log log;
  Ptr<Tree> t = Mox::makePtr<Tree>(Mox::Name("root"));
  // Must stay below log and t, since its initializer calls observed(), which uses both. It is also
  // destroyed before them, so the observer pointer it holds does not outlive the log.
  Ptr<TreeIf> w = observed(false);

  Ptr<TreeIf> observed(bool isConst) {
    auto g = GenericIf::newGenericIf<TreeIf>(t, isConst);
    g->observerIs(&log);
    return g;
  }
};

TEST_F(GenericForward, EachChangeIsOneEventAtOnce) {
  t->flagIs(true);
  t->flagIs(true);  // unchanged: the setter tells nobody
  t->titleIs("x");
  t->isNondestructingIs(true);  // heard by the hook only
  t->isNondestructingIs(false);
  t->leafIs("a");
  t->leafDel("a");
  t->responseIs(7, Mox::makePtr<Leaf>(Mox::Name("r")));
  // An event reads as the attribute's id and then the key, if any. Adding and deleting "a" look
  // the same, because an event does not tell which of the two happened.
  EXPECT_EQ(log.take(), (Events{"258", "262", "266 a", "266 a", "270 7"}));
}

TEST_F(GenericForward, KeysCarryTheWrapperConstFlag) {
  // The fixture's wrapper reports to the same log, so it has to go first or each change would be
  // logged by it as well.
  w = nullptr;
  Ptr<TreeIf> writable = observed(false);
  t->leafIs("a");
  Ptr<TreeIf> readOnly = observed(true);
  // Dropped before the deletion, so the second event can come from the const wrapper alone.
  writable = nullptr;
  t->leafDel("a");
  EXPECT_EQ(log.take(), (Events{"266 a", "266 a const"}));
}

TEST_F(GenericForward, HeldBackKeyedChangesAreDeliveredByTheirCount) {
  struct Case {
    int changes;
    Events events;
  } const cases[] = {{0, {}}, {1, {"266 k0"}}, {2, {"266"}}, {300, {"266"}}};
  for (auto const& c : cases) {
    {
      ActivitySm::HoldBack hold;
      for (int i = 0; i < c.changes; ++i) t->leafIs("k" + std::to_string(i));
      EXPECT_EQ(log.take(), Events{});
    }  // delivered here
    EXPECT_EQ(log.take(), c.events) << c.changes;
    // A count left over would add to the next case and turn its single keyed change into a
    // whole-collection event.
    EXPECT_EQ(w->adapter_->moxLeafCount_, 0) << c.changes;
    EXPECT_EQ(w->moxPendingAttributeId(), 0u);
    t->leafDelAll();
    // Throws away the events of the clean-up, which happens outside the hold and is therefore
    // reported at once.
    log.take();
  }
}

// Every attribute: the framework's delivery, then the level's attributes in id order with a
// redispatch before each (isNondestructing's included, which raises nothing). -2 reports every
// collection whole; -1 each by its count.
TEST_F(GenericForward, DeliveryOfEveryAttributeGoesInIdOrderWithARedispatchBeforeEach) {
  log.withRedispatches = true;
  auto* sm = ActivitySm::current();
  struct Case {
    ActivitySm::Delivery how;
    Events events;
  } const cases[] = {
      {ActivitySm::Delivery::everyAttributeWithoutKeys, {"r2 258", "r3 262", "r4 266", "r5 270"}},
      {ActivitySm::Delivery::asHeld, {"r2 258", "r3 262", "r4 266 a", "r5 270"}},
  };
  for (auto const& c : cases) {
    // Sets the redispatch count back to zero, so that the second case also expects 5 and not 10.
    sm->reset();
    {
      ActivitySm::HoldBack hold;
      t->leafIs("a");  // one keyed change of leaf
      t->responseIs(1, Mox::makePtr<Leaf>(Mox::Name("r")));  // two of response: several ids, -1
      t->responseDel(1);
      // Delivered by hand inside the hold. The log is read after the scope ends, so this also
      // shows that closing the hold does not deliver the same changes twice.
      sm->deliverPending(nullptr, c.how);
    }
    EXPECT_EQ(log.take(), c.events);
    // One for each of the five entries in kOrder. The first belongs to isNondestructing, which is
    // why the logged events start at r2.
    EXPECT_EQ(sm->redispatches(), 5u);
    t->leafDelAll();
    log.take();
  }
}

TEST_F(GenericForward, PendingIdsOfNoForwardedAttributeGoOnlyToTheFramework) {
  for (AttributeId p : {AttributeId{5}, Tree::kSmall, AttributeId{9999}}) {
    // Sets the pending id directly, as if such a change had been held back. None of these ids is
    // in kOrder, so no step of this level runs, but the pending id must still be cleared.
    w->moxPendingAttributeIdIs(p);
    w->handleNotification(nullptr);
    EXPECT_EQ(log.take(), Events{}) << p;
    EXPECT_EQ(w->moxPendingAttributeId(), 0u);
    EXPECT_EQ(ActivitySm::current()->redispatches(), 0u);
  }
}

TEST_F(GenericForward, AfterTheWrapperIsGoneNothingIsDelivered) {
  // A reactor ahead of the adapter drops the wrapper in the middle of a notification loop.
  struct Dropper : Tree::Notifiee {
    Ptr<TreeIf>* victim = nullptr;
    void onFlag() override { *victim = nullptr; }
  };
  Ptr<Tree> other = Mox::makePtr<Tree>(Mox::Name("other"));
  // Registered before the wrapper is made, so that it hears onFlag ahead of the wrapper's adapter.
  auto dropper = MoxTest::watchWeakly<Dropper>(other);
  Ptr<TreeIf> g = GenericIf::newGenericIf<TreeIf>(other, false);
  g->observerIs(&log);
  dropper->victim = &g;
  other->flagIs(true);
  EXPECT_EQ(g, nullptr);
  other->flagIs(false);
  other->leafIs("a");
  // Held back, then gone before the delivery.
  {
    ActivitySm::HoldBack hold;
    t->flagIs(true);
    // The change of flag is already pending here; the end of the scope must cope with a wrapper
    // that no longer exists.
    w = nullptr;
  }
  t->flagIs(false);
  EXPECT_EQ(log.take(), Events{});
}

TEST_F(GenericForward, NotificationSwitchingReachesTheOwnerUnlessTheAdapterIsAZombie) {
  w->hasNotificationActiveIs(false);
  EXPECT_FALSE(w->adapter_->hasNotificationActive());
  t->flagIs(true);
  w->hasNotificationActiveIs(false);  // the same value: nothing
  w->hasNotificationActiveIs(true);
  t->titleIs("on again");
  // The flag change made while notification was off is lost, not saved up: switching on again does
  // not replay it.
  EXPECT_EQ(log.take(), Events{"262"});

  // Off at the adapter turns the owner off; a zombie adapter turned off does not.
  w->adapter_->hasNotificationActiveIs(false);
  EXPECT_FALSE(w->hasNotificationActive());
  w->hasNotificationActiveIs(true);
  w->moxDoZombieReactors(true);  // the adapter leaves the list and switches the owner off
  EXPECT_TRUE(w->moxMarkedForDeletion());
  EXPECT_FALSE(w->hasNotificationActive());
  t->flagIs(false);
  // Switches the owner on by hand while its adapter is still a zombie, so that the next line can
  // show that the adapter no longer passes its own switching on.
  w->hasNotificationActiveIs(true);
  w->adapter_->hasNotificationActiveIs(false);
  EXPECT_TRUE(w->hasNotificationActive());
  w->moxDoZombieReactors(false);  // the adapter's notification comes back; it is listed again
  t->titleIs("back");
  EXPECT_EQ(log.take(), Events{"262"});
}

TEST_F(GenericForward, ZeroReferencesSwitchesTheAdapterAndItsOwnerOff) {
  // Called by hand while the test still holds a reference, so t stays alive and can be changed
  // afterwards.
  t->zeroReferencesIs(true);
  EXPECT_FALSE(w->adapter_->hasNotificationActive());
  EXPECT_FALSE(w->hasNotificationActive());
  t->flagIs(true);
  EXPECT_EQ(log.take(), Events{});
}

TEST_F(GenericForward, PointedAtAnObjectOfAnotherTypeTheAdapterWatchesNothing) {
  Ptr<Request> r = Mox::makePtr<Request>(Mox::Name("r"));
  w->notifierIs(Mox::PtrConst<Mox::PtrInterface>(r));
  // A Request is no Tree, so the adapter ends up with no notifier and out of the list, while the
  // wrapper itself does point at the new object.
  EXPECT_EQ(w->adapter_->notifierRaw(), nullptr);
  EXPECT_FALSE(w->adapter_->moxIsLinked());
  EXPECT_EQ(w->notifierRaw(), r.ptr());
  t->flagIs(true);
  EXPECT_EQ(log.take(), Events{});
  w->notifierIs(Mox::PtrConst<Mox::PtrInterface>(t));
  // The flag was set to true while nobody listened, so this is a real change and gives one event.
  t->flagIs(false);
  EXPECT_EQ(log.take(), Events{"258"});
}

TEST_F(GenericForward, AWrapperOfTwoLevelsDeliversABaseAttributeOnce) {
  Ptr<SoapLike> s = Mox::makePtr<SoapLike>(Mox::Name("s"));
  auto g = GenericIf::newGenericIf<SoapLikeIf>(s, false);
  g->observerIs(&log);
  EXPECT_FALSE(g->requestAdapter_->moxIsLinked());
  EXPECT_TRUE(g->soapAdapter_->moxIsLinked());
  s->socketIs(4);
  s->kindIs(2);
  // Both levels have an onSocket handler, yet socket's 258 appears once because one adapter alone
  // is linked; 386 is kind.
  EXPECT_EQ(log.take(), (Events{"258", "386"}));
  g->hasNotificationActiveIs(false);
  g->hasNotificationActiveIs(true);  // the lower adapter stays out of the list
  EXPECT_FALSE(g->requestAdapter_->moxIsLinked());
  s->socketIs(5);
  EXPECT_EQ(log.take(), (Events{"258"}));
}

}  // namespace
}  // namespace GenTest
