// Memory and build time of the inventory: heap bytes per VM with two NICs and per ESX host with
// four physical NICs, filled as the vCenter update processors fill them (every text a fresh
// string, as decoded replies give them). Bytes are the heap in use (glibc mallinfo2, allocator
// overhead included) after building 1000 objects, divided by 1000.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "inventory/Inventory.h"

namespace {

using namespace Ombrix;

constexpr int kObjects = 1000;

std::size_t heapInUse() { return mallinfo2().uordblks; }

Mox::String8 text(const char* fmt, int i) { return Mox::format(fmt, i); }

void addVm(VI& vi, int i) {
  auto vm = vi.vmIs(Mox::Name(text("vm-%d", 1000 + i)));
  vm->vmNameIs(text("app-server-%04d", i));
  vm->hostRefIs(text("host-%d", i % 100));
  vm->hostNameIs(text("esx%02d.lab.example.com", i % 100));
  vm->powerStateIs(true);
  for (int n = 0; n < 2; ++n) {
    auto nic = vm->vnicIs(Mox::Name(text("%d", 4000 + n)));
    nic->macAddressIs(text("00:50:56:a1:%02x:00", i % 256));
    nic->portKeyIs(text("%d", 100 + 2 * i + n));
    nic->switchIdIs(text("50 2a 6f 3c 1b 7e 44 0d-9a 8e 51 33 07 c4 %02x 11", n));
    nic->labelIs(text("Network adapter %d", n + 1));
    nic->portGroupIs(text("dvportgroup-%d", 20 + n));
    nic->activeIs(true);
    nic->configIdIs(1);
  }
  vi.modifiedVmsIs(text("vm-%d", 1000 + i), text("vm-%d", 1000 + i));
}

void addHost(VI& vi, int i) {
  auto h = vi.esxHostIs(Mox::Name(text("host-%d", i)), static_cast<Mox::U32>(i + 1));
  h->hostNameIs(text("esx%04d.lab.example.com", i));
  h->networkIdIs(text("networkSystem-%d", i));
  h->dcRefIs(text("datacenter-%d", 2));
  h->parentRefIs(text("domain-c%d", 7));
  h->cpuDescriptionIs(text("Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz %d", 0));
  h->numCpusIs(2);
  h->numCoresIs(40);
  h->vendorIs(text("Dell Inc.%.0d", 0));
  h->modelIs(text("PowerEdge R640%.0d", 0));
  h->serviceTagIs(text("SVC%05d", i));
  for (int n = 0; n < 4; ++n) {
    const Mox::U32 id = h->pnicId();
    auto p = h->pnicIs(Mox::Name(text("vmnic%d", n)), static_cast<Mox::U8>(id));
    h->pnicIdIs(id + 1);
    p->macAddressIs(text("3c:fd:fe:00:%02x:00", n));
    p->labelIs(text("vmnic%d", n));
    p->deviceNameIs(text("vmnic%d", n));
    p->uplinkPortKeyIs(text("%d", 10 + n));
    p->switchIdIs(text("50 2a 6f 3c 1b 7e 44 0d-9a 8e 51 33 07 c4 %02x 11", 0));
    p->dvsNameIs(text("dvs-prod%.0d", 0));
    p->uplinkNameIs(text("uplink%d", n + 1));
    p->vendorIs(text("Intel Corporation%.0d", 0));
    p->modelIs(text("Ethernet Controller X710 for 10GbE SFP+%.0d", 0));
    p->speedIs(Interface::EthSpeed::speed10Gbps);
    p->duplexIs(Interface::EthDuplex::duplexFull);
    p->mtuIs(9000);
    p->activeIs(true);
  }
}

template <void (*Add)(VI&, int)>
void buildAndMeasure(benchmark::State& state, const char* counter) {
  double bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    VI::Ptr vi = vIFactory("vi");
    const std::size_t before = heapInUse();
    state.ResumeTiming();
    for (int i = 0; i < kObjects; ++i) Add(*vi, i);
    state.PauseTiming();
    bytes += static_cast<double>(heapInUse() - before) / kObjects;
    vi = nullptr;
    state.ResumeTiming();
  }
  state.counters[counter] = bytes / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kObjects);
}

// A virtual machine with two network adapters, and its modifiedVms entry.
void BM_VmWithTwoNics(benchmark::State& state) { buildAndMeasure<addVm>(state, "bytes_per_vm"); }
BENCHMARK(BM_VmWithTwoNics)->Unit(benchmark::kMillisecond);

// An ESX host with four physical NICs (its VMkernel VM, port groups and switches not counted).
void BM_HostWithFourPnics(benchmark::State& state) { buildAndMeasure<addHost>(state, "bytes_per_host"); }
BENCHMARK(BM_HostWithFourPnics)->Unit(benchmark::kMillisecond);

// Sizes of the entity classes themselves, for orientation.
void BM_ClassSizes(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(sizeof(Vm));
  state.counters["sizeof_Vm"] = sizeof(Vm);
  state.counters["sizeof_Vnic"] = sizeof(Vnic);
  state.counters["sizeof_EsxHost"] = sizeof(EsxHost);
  state.counters["sizeof_Pnic"] = sizeof(Pnic);
}
BENCHMARK(BM_ClassSizes);

}  // namespace
