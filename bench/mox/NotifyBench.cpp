// Cost of a setter's notification: no reactors (the common case: no snapshot is built) and a few.

#include <benchmark/benchmark.h>

#include <vector>

#include "mox/Entity.h"
#include "mox/Notify.h"

namespace {

// The smallest entity that can notify: one attribute, one reactor list and a setter that tells the
// list only of real changes.
class Thing : public Mox::Entity {
 public:
  class NotifieeConst : public Mox::Entity::NotifieeConst {
   public:
    virtual void onColor() {}
  };
  using Entity::Entity;
  ~Thing() override { reactors_.clear(); }
  void colorIs(Mox::U32 c) {
    if (c == color_) return;
    color_ = c;
    Mox::notify<NotifieeConst>(reactors_, 258, [](NotifieeConst& r) { r.onColor(); });
  }
  // Const, yet it hands out a writable list, hence the mutable member.
  Mox::ListRaw* moxReactorList() const override { return &reactors_; }

 private:
  Mox::U32 color_ = 0;
  mutable Mox::ListRaw reactors_;
};

struct Counter : Thing::NotifieeConst {
  long calls = 0;
  void onColor() override { ++calls; }
};

void BM_Notify(benchmark::State& state) {
  auto thing = Mox::makePtr<Thing>("t");
  std::vector<Mox::Ptr<Counter>> reactors;
  for (int i = 0; i < state.range(0); ++i) {
    reactors.push_back(Mox::makePtr<Counter>());
    reactors.back()->isRegisteredNotifieeIs(true);
    reactors.back()->notifierIs(thing);
  }
  Mox::U32 c = 0;
  // The value must differ on every pass, since colorIs returns before notifying when it is equal;
  // color_ starts at 0 and the first call sets 1.
  for (auto _ : state) thing->colorIs(++c);
}
BENCHMARK(BM_Notify)->Arg(0)->Arg(1)->Arg(4)->Arg(16);

void BM_Register(benchmark::State& state) {
  auto thing = Mox::makePtr<Thing>("t");
  auto r = Mox::makePtr<Counter>();
  r->notifierIs(thing);
  // One iteration is a registration and its removal, so the list is as long after each pass as
  // before it.
  for (auto _ : state) {
    r->isRegisteredNotifieeIs(true);
    r->isRegisteredNotifieeIs(false);
  }
}
BENCHMARK(BM_Register);

}  // namespace
