// The whole initial update set of a large vCenter, recorded from the simulator (100 hosts in five
// clusters, 2,000 VMs with two Ethernet cards each, one distributed switch with two port groups, the
// event page; fixtures/initial-update-set.xml.gz, 17 MB of XML, recorded by RecordUpdateSet.cpp):
//
// BM_DecodeInitialUpdateSet: gSOAP's decode of the WaitForUpdates reply, as the loop receives it;
// BM_ApplyInitialUpdateSet: applyUpdateSet of the decoded set to an empty inventory, every pass and
//   the sweep of a complete set, as processUpdateSet runs it under the activity lock;
// BM_ApplyToDecodeRatio: both in each iteration, timed separately, so that a machine whose load
//   drifts still gives a fair ratio (the counter apply/decode; the target is at most 1).
//
// Per object (counter "time/object", in seconds): the time divided by the set's 2,110 object updates. Memory:
// "set heap MB" is what the decoded reply holds, "inventory heap MB" what the mirror holds after the
// apply, "peak heap MB" both together, which is the peak of a turn of the loop (glibc mallinfo2,
// allocator overhead included).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "inventory/Inventory.h"
#include "mox/ActivityLock.h"
#include "tests/support/GzipFile.h"
#include "vcenter/HostIds.h"
#include "vcenter/UpdateLoop.h"
#include "vim25/VimBinding.h"

namespace {

const std::string& reply() {
  static const std::string xml = MoxTest::readGzipFile(OMBRIX_UPDATE_SET_FIXTURE);
  return xml;
}

std::size_t heapInUse() { return mallinfo2().uordblks; }
double megabytes(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// Decodes the reply in binding's context; null when it does not decode.
ns2__UpdateSet* decode(VimBinding& binding) {
  std::istringstream in(reply());
  struct soap* soap = binding.context();
  soap->is = &in;
  _ns2__WaitForUpdatesResponse response;
  const int result = soap_recv___ns2__WaitForUpdates(soap, response);
  soap->is = nullptr;
  return result == SOAP_OK ? response.returnval : nullptr;
}

int objectUpdates(const ns2__UpdateSet& set) {
  int n = 0;
  for (const ns2__PropertyFilterUpdate* f : set.filterSet) n += static_cast<int>(f->objectSet.size());
  return n;
}

// An empty inventory with the update set applied, as the first turn after a connect leaves it.
Ombrix::VI::Ptr apply(ns2__UpdateSet* set) {
  Ombrix::VI::Ptr vi = Ombrix::vIFactory(Mox::Name("vi"));
  Mox::ActivityLockAnchor lock;
  Ombrix::applyUpdateSet(vi, set, true);
  return vi;
}

bool complete(const Ombrix::VI& vi) {
  int vms = 0;
  int nics = 0;
  for (auto it = vi.vmIteratorConst(); it; ++it) {
    if (it->vmName() == "VMKernel") continue;
    ++vms;
    for (auto n = it->vnicIteratorConst(); n; ++n) ++nics;
  }
  int hosts = 0;
  for (auto it = vi.esxHostIteratorConst(); it; ++it) ++hosts;
  return vms == 2000 && nics == 4000 && hosts == 100;
}

void perObject(benchmark::State& state, int objects) {
  state.counters["time/object"] =
      benchmark::Counter(objects, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DecodeInitialUpdateSet(benchmark::State& state) {
  VimBinding binding;
  int objects = 0;
  std::size_t setHeap = 0;
  for (auto _ : state) {
    const std::size_t before = heapInUse();
    ns2__UpdateSet* set = decode(binding);
    if (set == nullptr) {
      state.SkipWithError("the reply does not decode");
      break;
    }
    objects = objectUpdates(*set);
    setHeap = heapInUse() - before;
    binding.releaseCallMemory();
  }
  perObject(state, objects);
  state.counters["set heap MB"] = megabytes(setHeap);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply().size()));
}
BENCHMARK(BM_DecodeInitialUpdateSet)->Unit(benchmark::kMillisecond);

void BM_ApplyInitialUpdateSet(benchmark::State& state) {
  VimBinding binding;
  const std::size_t start = heapInUse();
  ns2__UpdateSet* set = decode(binding);
  if (set == nullptr) {
    state.SkipWithError("the reply does not decode");
    return;
  }
  const std::size_t decoded = heapInUse();
  std::size_t inventoryHeap = 0;
  std::size_t peakHeap = 0;
  for (auto _ : state) {
    Ombrix::VI::Ptr vi = apply(set);
    state.PauseTiming();
    inventoryHeap = heapInUse() - decoded;
    peakHeap = heapInUse() - start;
    if (!complete(*vi)) state.SkipWithError("the set was not applied whole");
    vi = nullptr;  // tearing the inventory down is not part of a turn
    Ombrix::freeAllHostIds();
    state.ResumeTiming();
  }
  perObject(state, objectUpdates(*set));
  state.counters["inventory heap MB"] = megabytes(inventoryHeap);
  state.counters["peak heap MB"] = megabytes(peakHeap);
}
BENCHMARK(BM_ApplyInitialUpdateSet)->Unit(benchmark::kMillisecond);

void BM_ApplyToDecodeRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  VimBinding binding;
  Clock::duration decoding{};
  Clock::duration applying{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ns2__UpdateSet* set = decode(binding);
    const auto t1 = Clock::now();
    if (set == nullptr) {
      state.SkipWithError("the reply does not decode");
      break;
    }
    Ombrix::VI::Ptr vi = apply(set);
    const auto t2 = Clock::now();
    decoding += t1 - t0;
    applying += t2 - t1;
    state.PauseTiming();
    vi = nullptr;
    Ombrix::freeAllHostIds();
    binding.releaseCallMemory();
    state.ResumeTiming();
  }
  state.counters["apply/decode"] =
      decoding.count() > 0 ? static_cast<double>(applying.count()) / static_cast<double>(decoding.count()) : 0.0;
}
BENCHMARK(BM_ApplyToDecodeRatio)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
