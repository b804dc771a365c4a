// Generated members: time per call and heap allocations per call ("allocs" counter).
// Expected: 0 allocations for an unchanged setter, for a setter on an entity without reactors,
// for a change notified to a few reactors, and for registration; collections grow amortised
// and look up in constant time whatever their size; a queue allocates its entry on enqueue only.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/moxgen/MoxBench.h"
#include "tests/mox/AllocCounter.h"

namespace {

using MoxBench::Holder;

struct Counter : Holder::NotifieeConst {
  long calls = 0;
  void onCount() override { ++calls; }
};

std::vector<Mox::Ptr<Counter>> watchers(const Mox::Ptr<Holder>& h, int n) {
  std::vector<Mox::Ptr<Counter>> out;
  for (int i = 0; i < n; ++i) {
    auto r = Mox::makePtr<Counter>();
    r->isRegisteredNotifieeIs(true);
    r->notifierIs(h);
    out.push_back(r);
  }
  return out;
}

// Reports allocations per iteration over the timed loop.
class AllocScope {
 public:
  explicit AllocScope(benchmark::State& s) : state_(s), start_(test::allocations.load()) {}
  ~AllocScope() {
    state_.counters["allocs"] = benchmark::Counter(static_cast<double>(test::allocations.load() - start_),
                                                   benchmark::Counter::kAvgIterations);
  }

 private:
  benchmark::State& state_;
  long start_;
};

void BM_SetterUnchanged(benchmark::State& state) {
  auto h = Mox::makePtr<Holder>(Mox::Name("h"));
  auto rs = watchers(h, static_cast<int>(state.range(0)));
  h->countIs(1);
  AllocScope a(state);
  for (auto _ : state) h->countIs(1);
}
BENCHMARK(BM_SetterUnchanged)->Arg(0)->Arg(4);

void BM_SetterChanged(benchmark::State& state) {
  auto h = Mox::makePtr<Holder>(Mox::Name("h"));
  auto rs = watchers(h, static_cast<int>(state.range(0)));
  Mox::U32 v = 0;
  AllocScope a(state);
  for (auto _ : state) h->countIs(++v);
}
BENCHMARK(BM_SetterChanged)->Arg(0)->Arg(1)->Arg(4)->Arg(16);

void BM_TextSetterChanged(benchmark::State& state) {
  auto h = Mox::makePtr<Holder>(Mox::Name("h"));
  Mox::String8 texts[2] = {Mox::String8("first text"), Mox::String8("second text")};
  int i = 0;
  AllocScope a(state);
  for (auto _ : state) h->titleIs(texts[++i & 1]);
}
BENCHMARK(BM_TextSetterChanged);

void BM_RegisterUnregister(benchmark::State& state) {
  auto h = Mox::makePtr<Holder>(Mox::Name("h"));
  auto rs = watchers(h, 4);
  auto r = Mox::makePtr<Counter>();
  r->notifierIs(h);
  AllocScope a(state);
  for (auto _ : state) {
    r->isRegisteredNotifieeIs(true);
    r->isRegisteredNotifieeIs(false);
  }
}
BENCHMARK(BM_RegisterUnregister);

std::vector<Mox::Name> names(Mox::U32 n) {
  std::vector<Mox::Name> out;
  for (Mox::U32 i = 0; i < n; ++i) out.emplace_back("item-" + std::to_string(i));
  return out;
}

// Find-or-create of a new member, per member, for collections of growing size.
void BM_CollectionFill(benchmark::State& state) {
  const auto n = static_cast<Mox::U32>(state.range(0));
  auto keys = names(n);
  for (auto _ : state) {
    auto h = Mox::makePtr<Holder>(Mox::Name("h"));
    for (auto& k : keys) h->itemIs(k);
    state.PauseTiming();
    h = nullptr;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<long>(state.iterations()) * n);
}
BENCHMARK(BM_CollectionFill)->Arg(1000)->Arg(10000)->Arg(100000);

// Lookup of a present member: constant time whatever the collection's size.
void BM_CollectionLookup(benchmark::State& state) {
  const auto n = static_cast<Mox::U32>(state.range(0));
  auto keys = names(n);
  auto h = Mox::makePtr<Holder>(Mox::Name("h"));
  for (auto& k : keys) h->itemIs(k);
  Mox::U32 i = 0;
  AllocScope a(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(h->item(keys[i]));
    if (++i == n) i = 0;
  }
}
BENCHMARK(BM_CollectionLookup)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_StringMapUnchanged(benchmark::State& state) {
  auto h = Mox::makePtr<Holder>(Mox::Name("h"));
  Mox::String8 k("key"), v("value");
  h->labelIs(k, v);
  AllocScope a(state);
  for (auto _ : state) h->labelIs(k, v);
}
BENCHMARK(BM_StringMapUnchanged);

// Walk of a whole collection with the deleting iterator, which holds the owner.
void BM_CollectionWalk(benchmark::State& state) {
  const auto n = static_cast<Mox::U32>(state.range(0));
  auto h = Mox::makePtr<Holder>(Mox::Name("h"));
  for (auto& k : names(n)) h->itemIs(k);
  AllocScope a(state);
  for (auto _ : state) {
    for (auto it = h->itemIterator(); it; ++it) benchmark::DoNotOptimize(it.ptr());
  }
  state.SetItemsProcessed(static_cast<long>(state.iterations()) * n);
}
BENCHMARK(BM_CollectionWalk)->Arg(1000);

struct JobCounter : MoxBench::Line::NotifieeConst {
  long calls = 0;
  void onJob(Mox::U32) override { ++calls; }
};

// Enqueue then dequeue of one value, heard by a number of reactors.
void BM_QueueEnqDeq(benchmark::State& state) {
  auto l = Mox::makePtr<MoxBench::Line>(Mox::Name("l"));
  std::vector<Mox::Ptr<JobCounter>> rs;
  for (long i = 0; i < state.range(0); ++i) {
    auto r = Mox::makePtr<JobCounter>();
    r->isRegisteredNotifieeIs(true);
    r->notifierIs(l);
    rs.push_back(r);
  }
  Mox::U32 v = 0;
  AllocScope a(state);
  for (auto _ : state) {
    l->jobEnq(++v);
    benchmark::DoNotOptimize(l->jobDeq());
  }
}
BENCHMARK(BM_QueueEnqDeq)->Arg(0)->Arg(4);

}  // namespace
