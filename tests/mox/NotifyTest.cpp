// The notification loop and reactor registration, on a small hand-made entity shaped like the
// generated ones: a reactor list at the first level, a derived level sharing it.

#include "mox/Entity.h"
#include "mox/Exception.h"
#include "mox/Notify.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AllocCounter.h"
#include "tests/support/Watch.h"

namespace {

using Mox::AttributeId;
using Mox::Ptr;
using Mox::U32;

// The setter compares, stores and then notifies. The reactor list belongs to the entity and does
// not keep its reactors alive; the holder of a reactor's Ptr does that.
class Thing : public Mox::Entity {
 public:
  class NotifieeConst : public Mox::Entity::NotifieeConst {
   public:
    virtual void onColor() {}

   protected:
    // Decides which notifiers a reactor accepts: anything that is not a Thing becomes null, and
    // the reactor is then left without a notifier. Special's reactor class inherits this check
    // unchanged, so its reactors can attach to any Thing.
    const Mox::Entity* moxNotifierCast(const Mox::PtrInterface* p) const override {
      return dynamic_cast<const Thing*>(p);
    }
  };

  explicit Thing(Mox::Name n) : Entity(std::move(n)) {}
  // Empties the list while the Thing part still exists; after this body the members are destroyed,
  // and then the Entity part.
  ~Thing() override { reactors_.clear(); }

  U32 color() const { return color_; }
  void colorIs(U32 c) {
    if (c == color_) return;
    // Stored before the loop, so reactors read the new value, and the change stands even when one
    // of them throws.
    color_ = c;
    Mox::notify<NotifieeConst>(reactors_, 258, [](NotifieeConst& r) { r.onColor(); });
  }
  Mox::ListRaw* moxReactorList() const override { return &reactors_; }
  const Mox::ListRaw& reactors() const { return reactors_; }

 private:
  U32 color_ = 0;
  // Mutable because moxReactorList is const and still hands out the list for reactors to link and
  // unlink themselves.
  mutable Mox::ListRaw reactors_;
};

// A derived level: its setter notifies only reactors of its own type, through the base's list.
class Special : public Thing {
 public:
  class NotifieeConst : public Thing::NotifieeConst {
   public:
    virtual void onSize() {}
  };
  using Thing::Thing;
  // Unlike colorIs this does not compare first, so setting the same size again notifies again.
  void sizeIs(U32 s) {
    size_ = s;
    // The template argument selects the reactors: those in the shared list that are not of
    // Special's reactor type are passed over. The list is reached through moxReactorList because
    // reactors_ is private to Thing.
    Mox::notify<NotifieeConst>(*moxReactorList(), 386, [](NotifieeConst& r) { r.onSize(); });
  }

 private:
  U32 size_ = 0;
};

class Other : public Mox::Entity {
 public:
  using Entity::Entity;
};

using Log = std::vector<std::string>;

// Writes its tag before running the action or throwing, so the log shows every call in order,
// including calls that fail.
class Recorder : public Special::NotifieeConst {
 public:
  Recorder(Log* log, std::string tag) : log_(log), tag_(std::move(tag)) {}
  void onColor() override {
    log_->push_back(tag_);
    if (action) action();
    if (throws) throw std::runtime_error("reactor failed");
  }
  void onSize() override { log_->push_back(tag_ + ".size"); }
  void onNotificationException(AttributeId id) override { log_->push_back(tag_ + ":exception " + std::to_string(id)); }

  std::function<void()> action;
  bool throws = false;

 private:
  Log* log_;
  std::string tag_;
};

// A reactor of the base level only.
class ThingRecorder : public Thing::NotifieeConst {
 public:
  explicit ThingRecorder(Log* log) : log_(log) {}
  void onColor() override { log_->push_back("thing"); }

 private:
  Log* log_;
};

Ptr<Recorder> watch(const Ptr<Special>& e, Log* log, std::string tag) {
  return MoxTest::watch<Recorder>(e, log, std::move(tag));
}

struct NotifyTest : ::testing::Test {
  Ptr<Special> thing = Mox::makePtr<Special>("thing-1");
  Log log;
};

TEST_F(NotifyTest, CallsReactorsInRegistrationOrderFromASnapshot) {
  auto a = watch(thing, &log, "a");
  auto b = watch(thing, &log, "b");
  auto c = watch(thing, &log, "c");
  EXPECT_EQ(thing->reactors().count(), 3u);
  thing->colorIs(1);
  thing->colorIs(1);  // unchanged: nobody is called
  EXPECT_EQ(log, (Log{"a", "b", "c"}));

  // Registering again moves a reactor to the tail.
  a->isRegisteredNotifieeIs(false);
  a->isRegisteredNotifieeIs(true);
  log.clear();
  thing->colorIs(2);
  EXPECT_EQ(log, (Log{"b", "c", "a"}));
}

TEST_F(NotifyTest, ThrowingReactorIsToldAndTheOthersStillRun) {
  auto a = watch(thing, &log, "a");
  auto b = watch(thing, &log, "b");
  auto c = watch(thing, &log, "c");
  b->throws = true;
  EXPECT_NO_THROW(thing->colorIs(7));
  // The exception stays inside the loop: b is told through onNotificationException with 258, the
  // attribute id that colorIs passes, and then c gets its turn.
  EXPECT_EQ(log, (Log{"a", "b", "b:exception 258", "c"}));
  EXPECT_EQ(thing->color(), 7u);  // the change stays made
}

TEST_F(NotifyTest, ReactorRegisteredDuringANotificationWaitsForTheNext) {
  auto a = watch(thing, &log, "a");
  Ptr<Recorder> late;
  a->action = [&] {
    // The action runs in both notifications; the check keeps the second from creating another
    // reactor.
    if (!late) late = watch(thing, &log, "late");
  };
  thing->colorIs(1);
  EXPECT_EQ(log, (Log{"a"}));
  thing->colorIs(2);
  EXPECT_EQ(log, (Log{"a", "a", "late"}));
}

TEST_F(NotifyTest, ReactorDroppedDuringTheLoopIsSkippedOneStillHeldIsCalled) {
  auto a = watch(thing, &log, "a");
  auto b = watch(thing, &log, "b");
  auto c = watch(thing, &log, "c");
  a->action = [&] {
    b = nullptr;                        // b's last other holder goes: skipped, destroyed
    c->isRegisteredNotifieeIs(false);  // c leaves the list but is still held: still called
  };
  thing->colorIs(1);
  EXPECT_EQ(log, (Log{"a", "c"}));
  // Only a is left: b was destroyed and so unlinked, and c unregistered itself from the list.
  EXPECT_EQ(thing->reactors().count(), 1u);
}

TEST_F(NotifyTest, NotificationOffLeavesTheListAndOnRejoinsAtTheTail) {
  auto a = watch(thing, &log, "a");
  auto b = watch(thing, &log, "b");
  // Being registered and being active are separate flags, and a reactor is linked only while both
  // are set and it has a notifier. Switching this one off unlinks it but keeps the registration.
  a->hasNotificationActiveIs(false);
  EXPECT_TRUE(a->isRegisteredNotifiee());
  EXPECT_EQ(thing->reactors().count(), 1u);
  thing->colorIs(1);
  EXPECT_EQ(log, (Log{"b"}));
  a->hasNotificationActiveIs(true);
  thing->colorIs(2);
  EXPECT_EQ(log, (Log{"b", "b", "a"}));

  // An unregistered reactor switched on stays out.
  a->isRegisteredNotifieeIs(false);
  a->hasNotificationActiveIs(false);
  a->hasNotificationActiveIs(true);
  EXPECT_FALSE(a->moxIsLinked());
  EXPECT_EQ(thing->reactors().count(), 1u);
}

TEST_F(NotifyTest, RegistrationCountsChangesAndNeedsANotifier) {
  auto r = Mox::makePtr<Recorder>(&log, "r");
  U32 changes = thing->reactors().changeCount();
  // Registering without a notifier is only remembered; the link is made when notifierIs supplies
  // an entity. Hence the change count rises by one there and by one more when the reactor is
  // destroyed.
  r->isRegisteredNotifieeIs(true);  // no notifier yet: no list
  EXPECT_EQ(thing->reactors().count(), 0u);
  r->notifierIs(thing);
  EXPECT_EQ(thing->reactors().count(), 1u);
  EXPECT_EQ(thing->reactors().changeCount(), changes + 1);
  EXPECT_EQ(r->name(), "thing-1");
  EXPECT_EQ(thing->references(), 2u);  // counted notifier
  r = nullptr;                          // destroying a registered reactor unlinks it
  EXPECT_EQ(thing->reactors().count(), 0u);
  EXPECT_EQ(thing->reactors().changeCount(), changes + 2);
  EXPECT_EQ(thing->references(), 1u);
}

TEST_F(NotifyTest, NotifierOfAnotherTypeLeavesNoNotifier) {
  auto r = watch(thing, &log, "r");
  auto other = Mox::makePtr<Other>("other");
  // Other is an Entity but not a Thing, so the cast gives null. The old notifier is released all
  // the same: thing drops back to one reference and loses the reactor from its list.
  r->notifierIs(other);
  EXPECT_EQ(r->notifierRaw(), nullptr);
  EXPECT_EQ(r->name(), "");
  EXPECT_EQ(thing->reactors().count(), 0u);
  EXPECT_EQ(thing->references(), 1u);
  EXPECT_EQ(other->references(), 1u);

  // Re-pointing at a second entity moves the reactor to that entity's list.
  auto second = Mox::makePtr<Special>("thing-2");
  // The registration outlived the failed change of notifier, so setting a fitting one links the
  // reactor again without another registration call.
  r->notifierIs(thing);
  r->notifierIs(second);
  EXPECT_EQ(thing->reactors().count(), 0u);
  EXPECT_EQ(second->reactors().count(), 1u);
  second->colorIs(3);
  EXPECT_EQ(log, (Log{"r"}));
}

TEST_F(NotifyTest, DerivedSetterSkipsReactorsOfTheBaseType) {
  auto base = Mox::makePtr<ThingRecorder>(&log);
  base->isRegisteredNotifieeIs(true);
  base->notifierIs(thing);
  auto derived = watch(thing, &log, "d");
  // The base reactor stands first in the same list but has no onSize, so only d is called. The
  // color change then reaches both, in list order.
  thing->sizeIs(4);
  EXPECT_EQ(log, (Log{"d.size"}));
  thing->colorIs(4);
  EXPECT_EQ(log, (Log{"d.size", "thing", "d"}));
}

TEST_F(NotifyTest, WeakReactorDoesNotKeepTheEntityAlive) {
  auto r = watch(thing, &log, "r");
  // Turning weak gives back the counted reference, from 2 to 1, while the reactor stays linked and
  // is still called. Turning strong again takes the reference anew.
  r->isWeakReferenceIs(true);
  EXPECT_EQ(thing->references(), 1u);
  thing->colorIs(1);
  EXPECT_EQ(log, (Log{"r"}));
  r->isWeakReferenceIs(false);
  EXPECT_EQ(thing->references(), 2u);
  r->isWeakReferenceIs(true);
  thing = nullptr;  // the entity goes; the reactor is left without a notifier
  EXPECT_EQ(r->notifierRaw(), nullptr);
  EXPECT_EQ(r->name(), "");
  EXPECT_FALSE(r->moxIsLinked());
}

// Neither reactor is in the list when the entity dies: one is switched off, the other was never
// registered. Emptying the list would not reach them, yet both must lose their pointer or it would
// dangle.
TEST_F(NotifyTest, WeakReactorOutOfTheListAlsoLosesADyingNotifier) {
  auto off = watch(thing, &log, "off");
  off->isWeakReferenceIs(true);
  off->hasNotificationActiveIs(false);
  auto unregistered = Mox::makePtr<Recorder>(&log, "unregistered");
  unregistered->isWeakReferenceIs(true);
  unregistered->notifierIs(thing);
  EXPECT_EQ(thing->references(), 1u);
  thing = nullptr;
  EXPECT_EQ(off->notifierRaw(), nullptr);
  EXPECT_EQ(unregistered->notifierRaw(), nullptr);
  off->hasNotificationActiveIs(true);  // nothing to rejoin
  EXPECT_FALSE(off->moxIsLinked());
}

TEST_F(NotifyTest, WeakReactorHoldingTheLastReferenceLetsTheEntityGo) {
  auto r = watch(thing, &log, "r");
  thing = nullptr;  // the reactor's count is the last
  ASSERT_NE(r->notifierRaw(), nullptr);
  // Gives up the last reference, so the entity is destroyed during this call and the reactor must
  // come out of it with a null notifier.
  r->isWeakReferenceIs(true);
  EXPECT_EQ(r->notifierRaw(), nullptr);
}

TEST_F(NotifyTest, LoopWithoutReactorsAndRegistrationAllocateNothing) {
  auto r = Mox::makePtr<Recorder>(&log, "r");
  log.reserve(8);
  // Read only after the reactor is made and the log has its room, since both may allocate. The
  // color is set before the reactor is linked, so no callback runs in the measured stretch.
  long before = test::allocations.load();
  thing->colorIs(1);  // no reactors
  r->isRegisteredNotifieeIs(true);
  r->notifierIs(thing);
  r->hasNotificationActiveIs(false);
  r->hasNotificationActiveIs(true);
  r->isRegisteredNotifieeIs(false);
  EXPECT_EQ(test::allocations.load(), before);
}

TEST_F(NotifyTest, ExpectMarksTheCallback) {
  auto r = watch(thing, &log, "r");
  // Starts at 99, which no mark in this test uses, so the 0 seen later proves that the callback
  // ran.
  U32 seen = 99;
  {
    Mox::Expect outer(7);
    // Inside the callback the current mark is 0, not the 7 set around the setter; the 7 is back
    // once the notification ends, and 0 once outer goes out of scope.
    r->action = [&] { seen = Mox::Expect::current(); };
    thing->colorIs(1);
    EXPECT_EQ(Mox::Expect::current(), 7u);
  }
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(Mox::Expect::current(), 0u);
}

TEST(Entity, ParentAndBaseAttributeNames) {
  auto parent = Mox::makePtr<Other>("root");
  auto child = Mox::makePtr<Other>("child");
  EXPECT_EQ(child->parent(), nullptr);
  EXPECT_EQ(child->parentAttrId(), Mox::kNoParentAttrId);
  child->parentAttrIdIs(266);
  child->parentIs(parent.ptr());
  EXPECT_EQ(child->parent(), parent.ptr());
  EXPECT_EQ(parent->references(), 1u);  // a child does not count its parent
  EXPECT_EQ(child->attributeString(5), "zeroReferences");
  EXPECT_EQ(child->attributeString(6), "isNondestructing");
  // Entity knows the names of its own attributes only; an id it does not know gives empty text.
  EXPECT_EQ(child->attributeString(258), "");
}

TEST(Assert, NamesUnitAndLine) {
  try {
    MOX_ASSERT_MSG(false, "Call to unimplemented base class method");
    // Reached only if the assertion did not throw.
    FAIL();
  } catch (const Mox::InternalException& e) {
    EXPECT_STREQ(e.unit(), "NotifyTest.cpp");
    EXPECT_GT(e.line(), 0);
    // The text is unit, line and message joined by colons. The line is taken from the exception
    // itself, so the test does not depend on where the assertion stands.
    EXPECT_EQ(std::string(e.what()),
              "NotifyTest.cpp:" + std::to_string(e.line()) + ": Call to unimplemented base class method");
  }
  EXPECT_THROW(Mox::throwRangeException("null ValidPtr"), Mox::RangeException);
  EXPECT_NO_THROW(MOX_ASSERT(1 + 1 == 2));
}

}  // namespace
