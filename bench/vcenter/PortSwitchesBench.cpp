// Finding the switches of distributed ports: dvPortsBySwitch for K pending keys (the second
// argument) over an inventory of N VMs with one NIC each on two switches (the first argument), as
// the pending-port fetch and the shut-down pass do once per call. The keys are looked up in the
// port index, so the time per key should hardly grow with N.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "inventory/Inventory.h"
#include "mox/ActivityLock.h"
#include "vcenter/PortSwitches.h"

namespace {

void BM_PortsBySwitch(benchmark::State& state) {
  const int vms = static_cast<int>(state.range(0));
  const int keys = static_cast<int>(state.range(1));
  Mox::ActivityLockAnchor lock;
  Ombrix::VI::Ptr vi = Ombrix::vIFactory(Mox::Name("vi"));
  vi->dvsIs(Mox::Name("dvs-1"))->uuIdIs(Mox::String8("uuid-1"));
  vi->dvsIs(Mox::Name("dvs-2"))->uuIdIs(Mox::String8("uuid-2"));
  for (int i = 0; i < vms; ++i) {
    auto nic = vi->vmIs(Mox::Name("vm-" + std::to_string(i)))->vnicIs(Mox::Name("4000"));
    nic->portKeyIs(Mox::String8(std::to_string(i)));
    nic->switchIdIs(Mox::String8(i % 2 ? "uuid-1" : "uuid-2"));
  }
  std::vector<std::string> wanted;
  for (int k = 0; k < keys; ++k) wanted.push_back(std::to_string(k * (vms / keys)));
  for (auto _ : state) {
    Ombrix::DvPortsBySwitch bySwitch = Ombrix::dvPortsBySwitch(*vi, wanted);
    benchmark::DoNotOptimize(bySwitch);
  }
  state.SetItemsProcessed(state.iterations() * keys);
}
BENCHMARK(BM_PortsBySwitch)->Args({1000, 10})->Args({10000, 10})->Args({10000, 1000})->Args({50000, 10})->Unit(benchmark::kMicrosecond);

}  // namespace
