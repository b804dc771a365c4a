#include "mox/Ptr.h"

#include <gtest/gtest.h>

namespace {

struct Counted : Mox::PtrInterface {
  explicit Counted(int* deaths) : deaths_(deaths) {}
  ~Counted() override { ++*deaths_; }
  int* deaths_;
};

TEST(Ptr, FirstOwnerTakesOverTheBirthReference) {
  int deaths = 0;
  {
    auto p = Mox::makePtr<Counted>(&deaths);
    EXPECT_EQ(p->references(), 1u);
    Mox::Ptr<Counted> q = p;
    EXPECT_EQ(p->references(), 2u);
    Mox::PtrConst<Counted> c = q;
    EXPECT_EQ(p->references(), 3u);
  }
  EXPECT_EQ(deaths, 1);
}

// Destruction code that hands out a reference to the dying object (a reactor reading its
// notifier while a collection empties) must not delete it again when that reference goes.
struct SelfReferencing : Mox::PtrInterface {
  explicit SelfReferencing(int* deaths) : deaths_(deaths) {}
  ~SelfReferencing() override {
    Mox::Ptr<SelfReferencing> again(this);
    ++*deaths_;
  }
  int* deaths_;
};

TEST(Ptr, ReferenceTakenDuringDestructionDoesNotDeleteAgain) {
  int deaths = 0;
  { auto p = Mox::makePtr<SelfReferencing>(&deaths); }
  EXPECT_EQ(deaths, 1);
}

TEST(Ptr, ImmortalObjectSurvivesItsLastReference) {
  int deaths = 0;
  auto* raw = new Counted(&deaths);
  raw->isNondestructingIs(true);
  { auto p = Mox::Ptr<Counted>::adopt(raw); }
  EXPECT_EQ(deaths, 0);
  raw->isNondestructingIs(false);
  delete raw;
  EXPECT_EQ(deaths, 1);
}

}  // namespace
