// The host processor on a large initial update set: 128 hosts entering, each with its hardware
// (ten PCI devices), four physical NICs (two on a standard switch's bond bridge, two uplinks of a
// distributed switch), three port groups and two VMkernel NICs.
//
// BM_DecodeHostUpdateSet is gSOAP's decode of the set as WaitForUpdates would receive it;
// BM_ApplyHostUpdateSet applies the decoded set to an empty inventory through the dispatcher, as the
// update loop's enter pass does. Both report per host; the apply also reports the inventory's heap
// bytes per host (glibc mallinfo2, allocator overhead included).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <string>

#include "inventory/Inventory.h"
#include "mox/ActivityLock.h"
#include "tests/vim25/VimTestObjects.h"
#include "vcenter/HostIds.h"
#include "vcenter/HostUpdates.h"
#include "vcenter/UpdateDispatch.h"
#include "vim25/VimBinding.h"

namespace {

using namespace ombrix::test;

constexpr int kHosts = 128;

// Formats one int: fmt must hold exactly one int conversion, and a result over 95 characters is
// cut.
std::string num(const char* fmt, int i) {
  char buf[96];
  std::snprintf(buf, sizeof buf, fmt, i);
  return buf;
}

// Optional numbers in the bound types are pointers; this one's memory belongs to the soap context
// and goes with soap_end, so it must not be deleted.
int* integer(struct soap* soap, int v) {
  int* p = static_cast<int*>(soap_malloc(soap, sizeof(int)));
  *p = v;
  return p;
}

ns2__HostHardwareInfo* hardware(struct soap* soap, int h) {
  auto* hw = make<ns2__HostHardwareInfo>(soap);
  hw->systemInfo = make<ns2__HostSystemInfo>(soap);
  hw->systemInfo->vendor = "Dell Inc.";
  hw->systemInfo->model = "PowerEdge R740";
  auto* tag = make<ns2__HostSystemIdentificationInfo>(soap);
  tag->identifierValue = num("SVC%05d", h);
  tag->identifierType = make<ns2__ElementDescription>(soap);
  tag->identifierType->key = "ServiceTag";
  hw->systemInfo->otherIdentifyingInfo = {tag};
  hw->cpuInfo = make<ns2__HostCpuInfo>(soap);
  hw->cpuInfo->numCpuPackages = 2;
  hw->cpuInfo->numCpuCores = 32;
  auto* pkg = make<ns2__HostCpuPackage>(soap);
  pkg->description = "Intel(R) Xeon(R) Gold 6130 CPU @ 2.10GHz";
  // One package object listed twice, so that the list's length agrees with numCpuPackages.
  hw->cpuPkg = {pkg, pkg};
  for (int d = 0; d < 10; ++d) {
    auto* pci = make<ns2__HostPciDevice>(soap);
    // Ids run from 0000:10:00.0 to 0000:19:00.0. The first four are the ones network() gives
    // vmnic0 to vmnic3, so both loops must keep the same 0x10 base for a NIC to find its PCI
    // device.
    pci->id = num("0000:%02x:00.0", 0x10 + d);
    pci->vendorName = d < 4 ? "Intel(R)" : "VMware";
    pci->deviceName = d < 4 ? "Ethernet Controller X710 for 10GbE SFP+" : "PCI Express Root Port";
    hw->pciDevice.push_back(pci);
  }
  return hw;
}

ns2__HostNetworkInfo* network(struct soap* soap, int h) {
  auto* n = make<ns2__HostNetworkInfo>(soap);
  auto* vs = make<ns2__HostVirtualSwitch>(soap);
  vs->name = "vSwitch0";
  vs->key = "key-vim.host.VirtualSwitch-vSwitch0";
  vs->mtu = integer(soap, 1500);
  vs->spec = make<ns2__HostVirtualSwitchSpec>(soap);
  auto* bond = make<ns2__HostVirtualSwitchBondBridge>(soap);
  bond->nicDevice = {"vmnic0", "vmnic1"};
  vs->spec->bridge = bond;
  n->vswitch = {vs};

  auto* ps = make<ns2__HostProxySwitch>(soap);
  ps->dvsUuid = "50 2a 6f 3c 1b 7e 44 0d-9a 8e 51 33 07 c4 2b 11";
  ps->dvsName = "DSwitch-Production";
  ps->mtu = integer(soap, 9000);
  auto* backing = make<ns2__DistributedVirtualSwitchHostMemberPnicBacking>(soap);
  // The port key ties the two lists together: pnicSpec maps a NIC to a key, uplinkPort maps that
  // key to an uplink name. For host 1, vmnic2 has key 4, named "Uplink 1", and vmnic3 has key 5,
  // named "Uplink 2". The step of 4 per host keeps keys distinct across hosts.
  for (int u = 0; u < 2; ++u) {
    auto* s = make<ns2__DistributedVirtualSwitchHostMemberPnicSpec>(soap);
    s->pnicDevice = num("vmnic%d", 2 + u);
    s->uplinkPortKey = text(soap, num("%d", 4 * h + u));
    backing->pnicSpec.push_back(s);
    auto* kv = make<ns2__KeyValue>(soap);
    kv->key = num("%d", 4 * h + u);
    kv->value = num("Uplink %d", u + 1);
    ps->uplinkPort.push_back(kv);
  }
  ps->spec = make<ns2__HostProxySwitchSpec>(soap);
  ps->spec->backing = backing;
  n->proxySwitch = {ps};

  for (int p = 0; p < 4; ++p) {
    auto* nic = make<ns2__PhysicalNic>(soap);
    nic->device = num("vmnic%d", p);
    nic->pci = num("0000:%02x:00.0", 0x10 + p);
    // The modulo keeps the varying byte at two hex digits.
    nic->mac = num("3c:fd:fe:%02x:00:00", (4 * h + p) % 256);
    nic->linkSpeed = make<ns2__PhysicalNicLinkInfo>(soap);
    nic->linkSpeed->speedMb = 10000;
    nic->linkSpeed->duplex = true;
    n->pnic.push_back(nic);
  }
  const char* groups[] = {"Management Network", "VM Network", "vMotion"};
  for (int g = 0; g < 3; ++g) {
    auto* pg = make<ns2__HostPortGroup>(soap);
    pg->key = text(soap, std::string("key-vim.host.PortGroup-") + groups[g]);
    // Refers to the standard switch by the key set above, so the two cannot drift apart.
    pg->vswitch = text(soap, vs->key);
    pg->spec = make<ns2__HostPortGroupSpec>(soap);
    pg->spec->name = groups[g];
    // Gives 100, 4095 and 102 for the three groups in order.
    pg->spec->vlanId = g == 1 ? 4095 : 100 + g;
    n->portgroup.push_back(pg);
  }
  for (int v = 0; v < 2; ++v) {
    auto* vmk = make<ns2__HostVirtualNic>(soap);
    vmk->device = num("vmk%d", v);
    vmk->key = "key-vim.host.VirtualNic-" + vmk->device;
    // vmk0 sits on "Management Network" and vmk1 on "vMotion"; "VM Network" gets no VMkernel NIC.
    vmk->portgroup = groups[v == 0 ? 0 : 2];
    vmk->spec = make<ns2__HostVirtualNicSpec>(soap);
    vmk->spec->ip = make<ns2__HostIpConfig>(soap);
    // The last octet stays within 1 to 250 and the third counts blocks of 250 hosts: h = 127 with
    // v = 1 gives 10.1.0.128.
    vmk->spec->ip->ipAddress = text(soap, num("10.%d.", v) + num("%d.", h / 250) + num("%d", h % 250 + 1));
    vmk->spec->ip->subnetMask = text(soap, "255.255.252.0");
    vmk->spec->mac = text(soap, num("00:50:56:6a:%02x:00", h % 256));
    vmk->spec->mtu = integer(soap, 1500);
    n->vnic.push_back(vmk);
  }
  return n;
}

// The set, built and then written out as XML, so that every benchmark starts from the wire form.
std::string recordedSet() {
  struct soap* soap = soap_new();
  soap_set_namespaces(soap, namespaces);
  UpdateSetBuilder b(soap, "1");
  for (int h = 0; h < kHosts; ++h) {
    b.object("enter", "HostSystem", num("host-%d", 1000 + h))
        .change("name", stringValue(soap, num("esx%03d.lab.example.com", h)))
        .change("configManager.networkSystem", ref(soap, "HostNetworkSystem", num("networkSystem-%d", 1000 + h)))
        .change("parent", ref(soap, "ClusterComputeResource", num("domain-c%d", 7 + h / 32)))
        .change("hardware", hardware(soap, h))
        .change("config.network", network(soap, h));
  }
  // The XML is a string of its own, so it outlives the context and the objects released next.
  std::string xml = encode(soap, *b.build(), "ns2:UpdateSet");
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
  return xml;
}

// Built on the first call and shared by both benchmarks from then on.
const std::string& setXml() {
  static const std::string xml = recordedSet();
  return xml;
}

// Owns a soap context for one benchmark. Objects decoded into it die with it at the latest, in
// gSOAP's order: class instances, then plain memory, then the context itself.
struct Context {
  Context() : soap(soap_new()) { soap_set_namespaces(soap, namespaces); }
  ~Context() {
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
  }
  struct soap* soap;
};

void BM_DecodeHostUpdateSet(benchmark::State& state) {
  Context c;
  for (auto _ : state) {
    ns2__UpdateSet* set = decode<ns2__UpdateSet>(c.soap, setXml());
    // SkipWithError does not leave the loop body, so the cleanup below still runs.
    if (set == nullptr) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(set);
    // Frees the decoded set but keeps the context for the next pass. Without this, memory would
    // grow with the iteration count; its cost is part of the measured time.
    soap_destroy(c.soap);
    soap_end(c.soap);
  }
  state.SetItemsProcessed(state.iterations() * kHosts);
  state.counters["bytes/host"] = static_cast<double>(setXml().size()) / kHosts;
}
BENCHMARK(BM_DecodeHostUpdateSet)->Unit(benchmark::kMillisecond);

void BM_ApplyHostUpdateSet(benchmark::State& state) {
  Context c;
  // Decoded once, outside the timing, and applied again in every pass, so the context must not be
  // cleaned inside the loop.
  ns2__UpdateSet* set = decode<ns2__UpdateSet>(c.soap, setXml());
  if (set == nullptr) {
    state.SkipWithError("decode failed");
    return;
  }
  // Held to the end of the function, so building, applying and dropping each inventory all happen
  // under the lock.
  Mox::ActivityLockAnchor lock;
  double heapPerHost = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The call takes no inventory, so a new vi alone is not relied on to release the previous
    // pass's host ids.
    Ombrix::freeAllHostIds();
    Ombrix::VI::Ptr vi = Ombrix::vIFactory(Mox::Name("vi"));
    // Taken after the empty inventory exists, so its own bytes are left out of the figure.
    const std::size_t before = mallinfo2().uordblks;
    state.ResumeTiming();
    Ombrix::processUpdates(vi, set, Ombrix::processHostUpdates, "HostSystem", false, Ombrix::ObjectUpdateKind::enter);
    state.PauseTiming();
    // Overwritten rather than summed: the counter reports the last pass, as heap growth divided by
    // 128.
    heapPerHost = static_cast<double>(mallinfo2().uordblks - before) / kHosts;
    // Checks the first host only, as a sign that the set really arrived. pnicId moves up by one
    // per physical NIC, so four NICs numbered from 1 leave it at 5. Timing is paused here, so the
    // lookups cost nothing in the result.
    if (!vi->esxHost(Mox::Name("host-1000")) || vi->esxHost(Mox::Name("host-1000"))->pnicId() != 5) {
      state.SkipWithError("the set was not applied");
    }
    vi = nullptr;  // the inventory's teardown is not part of the apply
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kHosts);
  state.counters["heap bytes/host"] = heapPerHost;
}
BENCHMARK(BM_ApplyHostUpdateSet)->Unit(benchmark::kMillisecond);

}  // namespace
