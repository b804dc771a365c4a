// Port link events, per event: an event collector page of 100 DvsPortLinkUp/Down events applied with
// processPortEvents, as the update loop's event pass does, to an inventory of N VMs with two NICs on
// distributed ports each and one host per 50 VMs with four uplinks (the argument is N).
//
// A link event names only a port key; the inventory's index of port keys finds the first VM NIC on
// it, otherwise the uplinks on it. BM_VmNicLinkEvents takes ports of VM NICs spread over the
// inventory, BM_UplinkLinkEvents ports of uplinks (no VM NIC on them). The counter "ns/event" should
// stay flat from 1,000 to 50,000 VMs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "inventory/Inventory.h"
#include "mox/ActivityLock.h"
#include "tests/vim25/VimTestObjects.h"
#include "vcenter/Events.h"
#include "vim25/VimBinding.h"

namespace {

using namespace ombrix::test;

constexpr int kVmsPerHost = 50;
constexpr int kPnicsPerHost = 4;
constexpr int kEventsPerPage = 100;

std::string vmPort(int vm, int nic) { return std::to_string(2 * vm + nic); }
std::string uplinkPort(int host, int pnic) { return std::to_string(1000000 + kPnicsPerHost * host + pnic); }

Ombrix::VI::Ptr inventory(int vms) {
  Ombrix::VI::Ptr vi = Ombrix::vIFactory(Mox::Name("vi"));
  for (int i = 0; i < vms; ++i) {
    auto vm = vi->vmIs(Mox::Name("vm-" + std::to_string(1000 + i)));
    for (int n = 0; n < 2; ++n) {
      vm->vnicIs(Mox::Name(std::to_string(4000 + n)))->portKeyIs(Mox::String8(vmPort(i, n)));
    }
  }
  for (int h = 0; h * kVmsPerHost < vms; ++h) {
    auto host = vi->esxHostIs(Mox::Name("host-" + std::to_string(h)), static_cast<Mox::U32>(h + 1));
    for (int p = 0; p < kPnicsPerHost; ++p) {
      host->pnicIs(Mox::Name("vmnic" + std::to_string(p)), static_cast<Mox::U8>(p + 1))->uplinkPortKeyIs(Mox::String8(uplinkPort(h, p)));
    }
  }
  return vi;
}

// The collector's latestPage as an update of the collector object; up and down alternate per key, so
// that applying the page twice changes every NIC both times.
ns2__ObjectUpdate* page(struct soap* soap, const std::string (&keys)[kEventsPerPage], bool up) {
  auto* events = make<ns2__ArrayOfEvent>(soap);
  for (const std::string& key : keys) {
    if (up) {
      auto* e = make<ns2__DvsPortLinkUpEvent>(soap);
      e->portKey = key;
      events->Event.push_back(e);
    } else {
      auto* e = make<ns2__DvsPortLinkDownEvent>(soap);
      e->portKey = key;
      events->Event.push_back(e);
    }
  }
  UpdateSetBuilder b(soap, "2");
  b.object("modify", "EventHistoryCollector", "session[1]collector-1").change("latestPage", events);
  return b.build()->filterSet[0]->objectSet[0];
}

void apply(benchmark::State& state, bool uplinks) {
  const int vms = static_cast<int>(state.range(0));
  const int hosts = (vms + kVmsPerHost - 1) / kVmsPerHost;
  std::string keys[kEventsPerPage];
  for (int i = 0; i < kEventsPerPage; ++i) {
    // Spread over the inventory: an event at every stride, not all at its start.
    keys[i] = uplinks ? uplinkPort(i * hosts / kEventsPerPage, i % kPnicsPerHost)
                      : vmPort(static_cast<int>(static_cast<long>(i) * vms / kEventsPerPage), i & 1);
  }
  struct soap* soap = soap_new();
  soap_set_namespaces(soap, namespaces);
  ns2__ObjectUpdate* pages[2] = {page(soap, keys, true), page(soap, keys, false)};
  Mox::ActivityLockAnchor lock;
  Ombrix::VI::Ptr vi = inventory(vms);
  int round = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) Ombrix::processPortEvents(pages[round++ & 1], vi);
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  state.SetItemsProcessed(state.iterations() * kEventsPerPage);
  state.counters["ns/event"] = ns / (static_cast<double>(state.iterations()) * kEventsPerPage);
  vi = nullptr;
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
}

void BM_VmNicLinkEvents(benchmark::State& state) { apply(state, false); }
BENCHMARK(BM_VmNicLinkEvents)->Arg(1000)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_UplinkLinkEvents(benchmark::State& state) { apply(state, true); }
BENCHMARK(BM_UplinkLinkEvents)->Arg(1000)->Arg(5000)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace
