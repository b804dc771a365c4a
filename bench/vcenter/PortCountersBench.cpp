// Port-counter refresh, per NIC: a FetchDVPorts reply for every VM NIC of an inventory of N VMs (the
// argument) applied with updateCounters, as the update loop does after each update set. Every
// refresh brings new counters (the steady state: traffic moves them), the same link state and MTU.
//
// BM_RefreshCounters is the refresh without reactors; BM_RefreshCountersWatched has one reactor per
// NIC, as an agent that follows the counters would. Per-NIC time flat across the sizes means the
// lookups (VM by name, then NIC by key) do not grow with the inventory.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "inventory/Inventory.h"
#include "mox/ActivityLock.h"
#include "tests/vim25/VimTestObjects.h"
#include "vcenter/PortCounters.h"
#include "vim25/VimBinding.h"

namespace {

using namespace ombrix::test;

std::string vmName(int i) { return "vm-" + std::to_string(1000 + i); }

Ombrix::VI::Ptr inventory(int vms) {
  Ombrix::VI::Ptr vi = Ombrix::vIFactory(Mox::Name("vi"));
  for (int i = 0; i < vms; ++i) {
    auto vm = vi->vmIs(Mox::Name(vmName(i)));
    vm->vnicIs(Mox::Name("4000"))->portKeyIs(Mox::String8(std::to_string(i)));
  }
  return vi;
}

// One reply per round, so that consecutive refreshes carry different counters.
_ns2__FetchDVPortsResponse* reply(struct soap* soap, int vms, int round) {
  auto* r = make<_ns2__FetchDVPortsResponse>(soap);
  for (int i = 0; i < vms; ++i) {
    auto* port = make<ns2__DistributedVirtualPort>(soap);
    port->key = std::to_string(i);
    port->connectee = make<ns2__DistributedVirtualSwitchPortConnectee>(soap);
    port->connectee->connectedEntity = ref(soap, "VirtualMachine", vmName(i));
    port->connectee->nicKey = text(soap, "4000");
    port->connectee->type = text(soap, "vmVnic");
    port->state = make<ns2__DVPortState>(soap);
    port->state->runtimeInfo = make<ns2__DVPortStatus>(soap);
    port->state->runtimeInfo->linkUp = true;
    port->state->runtimeInfo->mtu = static_cast<int*>(soap_malloc(soap, sizeof(int)));
    *port->state->runtimeInfo->mtu = 1500;
    auto* s = make<ns2__DistributedVirtualSwitchPortStatistics>(soap);
    const xsd__long base = 1000LL * (round + 1) + i;
    s->packetsInUnicast = base;
    s->packetsOutUnicast = base + 1;
    s->bytesInUnicast = 1500 * base;
    s->bytesOutUnicast = 1500 * (base + 1);
    s->packetsInMulticast = s->packetsOutMulticast = round;
    s->packetsInBroadcast = s->packetsOutBroadcast = round;
    port->state->stats = s;
    r->returnval.push_back(port);
  }
  return r;
}

struct Counter : Ombrix::Vnic::NotifieeConst {
  long calls = 0;
  void onStats() override { ++calls; }
};

void refresh(benchmark::State& state, bool watched) {
  const int vms = static_cast<int>(state.range(0));
  struct soap* soap = soap_new();
  soap_set_namespaces(soap, namespaces);
  _ns2__FetchDVPortsResponse* replies[2] = {reply(soap, vms, 0), reply(soap, vms, 1)};
  Mox::ActivityLockAnchor lock;
  Ombrix::VI::Ptr vi = inventory(vms);
  std::vector<Mox::Ptr<Counter>> reactors;
  if (watched) {
    for (auto vm = vi->vmIterator(); vm; ++vm) {
      auto r = Mox::makePtr<Counter>();
      r->isRegisteredNotifieeIs(true);
      r->notifierIs(vm->vnic(Mox::Name("4000")));
      reactors.push_back(r);
    }
  }
  int round = 0;
  for (auto _ : state) Ombrix::updateCounters(vi, *replies[round++ & 1]);
  if (vi->vm(Mox::Name(vmName(vms - 1)))->vnic(Mox::Name("4000"))->stats().inUcastPkts() == 0) {
    state.SkipWithError("the counters were not applied");
  }
  state.SetItemsProcessed(state.iterations() * vms);
  reactors.clear();
  vi = nullptr;
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
}

void BM_RefreshCounters(benchmark::State& state) { refresh(state, false); }
BENCHMARK(BM_RefreshCounters)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_RefreshCountersWatched(benchmark::State& state) { refresh(state, true); }
BENCHMARK(BM_RefreshCountersWatched)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
