// The change hook and deferred delivery, on a small hand-made entity and a reactor that behaves as
// a generated generic wrapper with its adapter: handlers that ask the hook, per-collection last
// key and pending count, and a handleNotification that dispatches on the pending id.

#include "mox/Activity.h"
#include "mox/Entity.h"
#include "mox/Notify.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/Watch.h"

namespace {

using Mox::ActivitySm;
using Mox::AttributeId;
using Mox::Ptr;
using Mox::String8;
using Mox::U8;

constexpr AttributeId kSize = 258;  // scalar
constexpr AttributeId kItem = 259;  // keyed collection
constexpr AttributeId kTag = 260;   // keyed collection

// Only the notifications matter here, so the entity stores nothing.
class Box : public Mox::Entity {
 public:
  class NotifieeConst : public Mox::Entity::NotifieeConst {
   public:
    virtual void onSize() {}
    virtual void onItem(String8) {}
    virtual void onTag(String8) {}

   protected:
    const Mox::Entity* moxNotifierCast(const Mox::PtrInterface* p) const override {
      return dynamic_cast<const Box*>(p);
    }
  };

  using Entity::Entity;
  ~Box() override { reactors_.clear(); }

  void sizeIs() {
    Mox::notify<NotifieeConst>(reactors_, kSize, [](NotifieeConst& r) { r.onSize(); });
  }
  void itemIs(const String8& k) {
    Mox::notify<NotifieeConst>(reactors_, kItem, [&](NotifieeConst& r) { r.onItem(k); });
  }
  void tagIs(const String8& k) {
    Mox::notify<NotifieeConst>(reactors_, kTag, [&](NotifieeConst& r) { r.onTag(k); });
  }
  Mox::ListRaw* moxReactorList() const override { return &reactors_; }

 private:
  mutable Mox::ListRaw reactors_;
};

using Log = std::vector<std::string>;

// Logs each generic event as "<redispatches so far> <id>[:key]", so the order of redispatch calls
// among the events shows.
class Watcher : public Box::NotifieeConst {
 public:
  Watcher(Log* log, std::string tag = {}) : log_(log), tag_(std::move(tag)) {}

  void onSize() override { sizeHandler(); }
  void onItem(String8 k) override { keyedHandler(kItem, itemKey_, itemCount_, k); }
  void onTag(String8 k) override { keyedHandler(kTag, tagKey_, tagCount_, k); }

  void handleNotification(Mox::ActivityConfig* config) override {
    if (onDelivery) onDelivery();
    AttributeId p = moxPendingAttributeId();
    moxPendingAttributeIdIs(0);
    ActivitySm* sm = ActivitySm::current();
    auto itemStep = [&] {
      Mox::deliverCollectionStep(p, itemCount_, itemKey_, [&](const String8& k) { onItem(k); },
                                 [&] { event(kItem); });
    };
    auto tagStep = [&] {
      Mox::deliverCollectionStep(p, tagCount_, tagKey_, [&](const String8& k) { onTag(k); },
                                 [&] { event(kTag); });
    };
    switch (p) {
      case kSize: sizeHandler(); return;
      case kItem: itemStep(); return;
      case kTag: tagStep(); return;
      case Mox::kAllAttributesPending:
      case Mox::kAllAttributesPendingNoKeys:
        moxPendingAttributeIdIs(p);
        PtrInterface::NotifieeConst::handleNotification(config);
        framework.push_back(moxPendingAttributeId());
        redispatch(sm);
        sizeHandler();
        redispatch(sm);
        itemStep();
        redispatch(sm);
        tagStep();
        return;
      default:
        moxPendingAttributeIdIs(p);
        PtrInterface::NotifieeConst::handleNotification(config);
        framework.push_back(moxPendingAttributeId());
    }
  }

  String8 itemKey_;
  U8 itemCount_ = 0;
  String8 tagKey_;
  U8 tagCount_ = 0;
  // The pending id the framework's delivery left, once per call that reached it.
  std::vector<AttributeId> framework;
  std::function<void()> onDelivery;

 private:
  void sizeHandler() {
    if (moxOnAttribute(kSize, nullptr)) return;
    event(kSize);
  }
  void keyedHandler(AttributeId id, String8& slot, U8& count, const String8& k) {
    slot = k;
    if (moxOnAttribute(id, &count)) return;
    event(id, ":" + std::string(k.view()));
  }
  void event(AttributeId id, const std::string& key = {}) {
    log_->push_back(tag_ + std::to_string(ActivitySm::current()->redispatches()) + " " + std::to_string(id) + key);
  }

  Log* log_;
  std::string tag_;
};

struct ActivityTest : ::testing::Test {
  void SetUp() override { sm->reset(); }
  void TearDown() override { sm->reset(); }

  Ptr<Watcher> watch(const Ptr<Box>& b, std::string tag = {}) { return MoxTest::watch<Watcher>(b, &log, std::move(tag)); }

  ActivitySm* sm = ActivitySm::current();
  Ptr<Box> box = Mox::makePtr<Box>("box-1");
  Log log;
};

TEST_F(ActivityTest, DeliversAtOnceByDefault) {
  auto w = watch(box);
  box->sizeIs();
  box->itemIs("a");
  EXPECT_EQ(log, (Log{"0 258", "0 259:a"}));
  EXPECT_EQ(w->moxPendingAttributeId(), 0u);
  EXPECT_EQ(w->itemCount_, 0);
  EXPECT_FALSE(sm->hasPending());
}

TEST_F(ActivityTest, HeldBackScalarIsDeliveredOnceWhenTold) {
  auto w = watch(box);
  ActivitySm::HoldBack hold;
  box->sizeIs();
  box->sizeIs();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(w->moxPendingAttributeId(), kSize);

  sm->deliverPending();
  EXPECT_EQ(log, (Log{"0 258"}));
  EXPECT_EQ(w->moxPendingAttributeId(), 0u);
  sm->deliverPending();
  EXPECT_EQ(log.size(), 1u);
}

// Held-back changes of one collection: none, one (its key), or several collapsed into one event
// without a key. The count stops at 255, so 256 changes still read as several.
TEST_F(ActivityTest, HeldBackKeyedChangesByCount) {
  struct Case {
    int changes;
    U8 counted;
    Log delivered;
  };
  const Case cases[] = {
      {0, 0, {}},
      {1, 1, {"0 259:k0"}},
      {2, 2, {"0 259"}},
      {255, 255, {"0 259"}},
      {256, 255, {"0 259"}},
      {300, 255, {"0 259"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changes);
    log.clear();
    auto w = watch(box);
    {
      ActivitySm::HoldBack hold;
      for (int i = 0; i < c.changes; ++i) box->itemIs("k" + std::to_string(i));
      EXPECT_EQ(int(w->itemCount_), int(c.counted));
      sm->deliverPending();
    }
    EXPECT_EQ(log, c.delivered);
    EXPECT_EQ(w->itemCount_, 0);
    EXPECT_EQ(w->moxPendingAttributeId(), 0u);
    EXPECT_FALSE(sm->hasPending());
  }
}

TEST_F(ActivityTest, CollectionStepByPendingIdAndCount) {
  struct Case {
    AttributeId pending;
    U8 count;
    const char* result;
  };
  const Case cases[] = {
      {kItem, 0, ""},
      {kItem, 1, "keyed:last"},
      {kItem, 2, "whole"},
      {kItem, 255, "whole"},
      {Mox::kAllAttributesPending, 1, "keyed:last"},
      {Mox::kAllAttributesPendingNoKeys, 0, "whole"},
      {Mox::kAllAttributesPendingNoKeys, 1, "whole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pending << "/" << int(c.count));
    U8 count = c.count;
    std::string result;
    Mox::deliverCollectionStep(c.pending, count, std::string("last"), [&](const std::string& k) { result += "keyed:" + k; },
                               [&] { result += "whole"; });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(count, 0);
  }
}

// Two different ids held back make the delivery one of every attribute: the framework's part
// first, then each attribute after a redispatch, collections by their counts.
TEST_F(ActivityTest, DifferentIdsHeldBackDeliverEveryAttribute) {
  auto w = watch(box);
  {
    ActivitySm::HoldBack hold;
    box->sizeIs();
    box->itemIs("a");
    EXPECT_EQ(w->moxPendingAttributeId(), Mox::kAllAttributesPending);
    sm->deliverPending();
  }
  EXPECT_EQ(w->framework, (std::vector<AttributeId>{0}));
  EXPECT_EQ(log, (Log{"1 258", "2 259:a"}));
  EXPECT_EQ(sm->redispatches(), 3u);
}

TEST_F(ActivityTest, DeliveryWithoutKeysReportsEveryCollectionWhole) {
  auto w = watch(box);
  {
    ActivitySm::HoldBack hold;
    box->itemIs("a");
    sm->deliverPending(nullptr, ActivitySm::Delivery::everyAttributeWithoutKeys);
  }
  EXPECT_EQ(log, (Log{"1 258", "2 259", "3 260"}));
  EXPECT_EQ(w->itemCount_, 0);
  EXPECT_EQ(w->moxPendingAttributeId(), 0u);
}

// An id no level of the reactor knows ends with the framework's delivery, which clears it.
TEST_F(ActivityTest, FrameworkDeliveryClearsAnUnconsumedId) {
  auto w = watch(box);
  {
    ActivitySm::HoldBack hold;
    EXPECT_TRUE(w->moxOnAttribute(Mox::kZeroReferencesAttrId, nullptr));
    sm->deliverPending();
  }
  EXPECT_EQ(w->framework, (std::vector<AttributeId>{0}));
  EXPECT_TRUE(log.empty());
}

TEST_F(ActivityTest, ReactorsAreDeliveredInTheOrderTheyBecamePendingEachOnce) {
  auto other = Mox::makePtr<Box>("box-2");
  auto a = watch(box, "a");
  auto b = watch(other, "b");
  ActivitySm::HoldBack hold;
  other->sizeIs();
  box->sizeIs();
  other->itemIs("x");
  // A change made during the delivery, of a reactor already delivered, waits for the next one.
  a->onDelivery = [&] { other->sizeIs(); };
  sm->deliverPending();
  EXPECT_EQ(log, (Log{"b1 258", "b2 259:x", "a3 258"}));
  EXPECT_TRUE(sm->hasPending());
  a->onDelivery = nullptr;
  log.clear();
  sm->deliverPending();
  EXPECT_EQ(log, (Log{"b3 258"}));
}

TEST_F(ActivityTest, ReactorDestroyedWhilePendingLeavesTheList) {
  auto a = watch(box, "a");
  auto b = watch(box, "b");
  auto c = watch(box, "c");
  ActivitySm::HoldBack hold;
  box->sizeIs();
  b = nullptr;
  // c goes while a is being delivered, before its turn.
  a->onDelivery = [&] { c = nullptr; };
  sm->deliverPending();
  EXPECT_EQ(log, (Log{"a0 258"}));
  EXPECT_FALSE(sm->hasPending());
}

TEST_F(ActivityTest, ReactorReleasedByItsOwnDeliveryLivesUntilItReturns) {
  auto a = watch(box, "a");
  auto b = watch(box, "b");
  ActivitySm::HoldBack hold;
  box->sizeIs();
  a->onDelivery = [&] { a = nullptr; };
  sm->deliverPending();
  EXPECT_EQ(log, (Log{"a0 258", "b0 258"}));
}

TEST_F(ActivityTest, FailedDeliveryKeepsTheRestPending) {
  auto a = watch(box, "a");
  auto b = watch(box, "b");
  ActivitySm::HoldBack hold;
  box->sizeIs();
  a->onDelivery = [] { throw std::runtime_error("observer failed"); };
  EXPECT_THROW(sm->deliverPending(), std::runtime_error);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(a->moxPendingAttributeId(), 0u);
  EXPECT_EQ(b->moxPendingAttributeId(), kSize);
  sm->deliverPending();
  EXPECT_EQ(log, (Log{"b0 258"}));
}

// The end of the test switch restores delivery at once, and what was still held back goes then.
TEST_F(ActivityTest, HoldBackEndDeliversWhatIsLeft) {
  auto w = watch(box);
  {
    ActivitySm::HoldBack hold;
    box->itemIs("a");
    EXPECT_TRUE(log.empty());
  }
  EXPECT_EQ(log, (Log{"0 259:a"}));
  EXPECT_FALSE(sm->hasPending());
  EXPECT_EQ(w->itemCount_, 0);
  box->sizeIs();
  EXPECT_EQ(log, (Log{"0 259:a", "0 258"}));
}

}  // namespace
