// A trace statement that is off must cost a flag test and nothing else: the "formats" counter
// shows how often the statement's pieces were evaluated per iteration (0 when off).

#include <benchmark/benchmark.h>

#include <string>

#include "mox/Trace.h"

namespace {

MOX_TRACE_HANDLE(benchTrace, "BenchFacility")

long formats = 0;

std::string expensiveText(int i) {
  ++formats;
  return "counter " + std::to_string(i) + " of port " + std::string(64, 'x');
}

void runTraces(benchmark::State& state) {
  formats = 0;
  int i = 0;
  for (auto _ : state) {
    MOX_TRACE(benchTrace(), 7, expensiveText(++i) << ' ' << 0.25 << ' ' << true);
    benchmark::ClobberMemory();
  }
  state.counters["formats"] = benchmark::Counter(static_cast<double>(formats), benchmark::Counter::kAvgIterations);
}

void BM_TraceOff(benchmark::State& state) {
  Mox::traceConfigIs("BenchFacility=off");
  runTraces(state);
}
BENCHMARK(BM_TraceOff);

void BM_TraceFacilityOnLevelOff(benchmark::State& state) {
  Mox::traceConfigIs("BenchFacility=0-6");
  runTraces(state);
}
BENCHMARK(BM_TraceFacilityOnLevelOff);

void BM_TraceOn(benchmark::State& state) {
  Mox::traceConfigIs("BenchFacility=7");
  Mox::traceSinkIs([](const Mox::TraceRecord& r) { benchmark::DoNotOptimize(r.text.size()); });
  runTraces(state);
  Mox::traceSinkIs(nullptr);
}
BENCHMARK(BM_TraceOn);

}  // namespace
