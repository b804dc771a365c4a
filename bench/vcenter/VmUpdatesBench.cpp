// The VM processor on the initial update set of a large inventory, per VM: every VM enters with the
// hardware govmomi's simulator gives it (thirteen devices, one an E1000 card on a distributed port
// group), its name, power state and host; the argument is the number of VMs in the set.
//
// BM_DecodeVmUpdateSet is gSOAP's decode of the set as WaitForUpdates receives it, with the heap
// the decoded set holds per VM;
// BM_ApplyVmUpdateSet applies the decoded set to an inventory that holds the hosts, as the update
// loop's enter pass does; BM_ReapplyVmUpdateSet applies it again as modify updates of the same VMs,
// where nothing changes (the steady state of a stream that repeats a property). Per-VM time flat
// across the sizes means the collections scale. The apply also reports the inventory's heap bytes
// per VM (glibc mallinfo2, allocator overhead included).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <string>

#include "inventory/Inventory.h"
#include "mox/ActivityLock.h"
#include "tests/vim25/VimTestObjects.h"
#include "vcenter/UpdateDispatch.h"
#include "vcenter/VmUpdates.h"
#include "vim25/VimBinding.h"

namespace {

using namespace ombrix::test;

// Shared by setXml and inventoryWithHosts, which must agree on it: the first puts VM i on host i /
// 50, the second creates just the hosts that this division can give.
constexpr int kVmsPerHost = 50;

// One VM's object update as the simulator sends it (captured, then numbered): @ID@ is the VM's
// number, @HOST@ its host's.
constexpr const char* kVmTemplate =
    R"(<objectSet><kind>@KIND@</kind><obj type="VirtualMachine">vm-@ID@</obj>)"
    R"(<changeSet><name>name</name><op>assign</op><val xsi:type="xsd:string">DC0_C0_RP0_VM@ID@</val></changeSet>)"
    R"(<changeSet><name>runtime.powerState</name><op>assign</op><val xsi:type="VirtualMachinePowerState">poweredOn</val></changeSet>)"
    R"(<changeSet><name>config.hardware</name><op>assign</op><val xsi:type="VirtualHardware">)"
    R"(<numCPU>1</numCPU><numCoresPerSocket>1</numCoresPerSocket><memoryMB>32</memoryMB>)"
    R"(<device xsi:type="VirtualIDEController"><key>200</key><deviceInfo xsi:type="Description"><label>IDE 0</label><summary>IDE 0</summary></deviceInfo><busNumber>0</busNumber></device>)"
    R"(<device xsi:type="VirtualIDEController"><key>201</key><deviceInfo xsi:type="Description"><label>IDE 1</label><summary>IDE 1</summary></deviceInfo><busNumber>1</busNumber></device>)"
    R"(<device xsi:type="VirtualPS2Controller"><key>300</key><deviceInfo xsi:type="Description"><label>PS2 controller 0</label><summary>PS2 controller 0</summary></deviceInfo><busNumber>0</busNumber><device>600</device><device>700</device></device>)"
    R"(<device xsi:type="VirtualPCIController"><key>100</key><deviceInfo xsi:type="Description"><label>PCI controller 0</label><summary>PCI controller 0</summary></deviceInfo><busNumber>0</busNumber><device>500</device><device>12000</device></device>)"
    R"(<device xsi:type="VirtualSIOController"><key>400</key><deviceInfo xsi:type="Description"><label>SIO controller 0</label><summary>SIO controller 0</summary></deviceInfo><busNumber>0</busNumber></device>)"
    R"(<device xsi:type="VirtualKeyboard"><key>600</key><deviceInfo xsi:type="Description"><label>Keyboard </label><summary>Keyboard</summary></deviceInfo><controllerKey>300</controllerKey><unitNumber>0</unitNumber></device>)"
    R"(<device xsi:type="VirtualPointingDevice"><key>700</key><deviceInfo xsi:type="Description"><label>Pointing device</label><summary>Pointing device; Device</summary></deviceInfo><backing xsi:type="VirtualPointingDeviceDeviceBackingInfo"><deviceName></deviceName><useAutoDetect>false</useAutoDetect><hostPointingDevice>autodetect</hostPointingDevice></backing><controllerKey>300</controllerKey><unitNumber>1</unitNumber></device>)"
    R"(<device xsi:type="VirtualMachineVideoCard"><key>500</key><deviceInfo xsi:type="Description"><label>Video card </label><summary>Video card</summary></deviceInfo><controllerKey>100</controllerKey><unitNumber>0</unitNumber><videoRamSizeInKB>4096</videoRamSizeInKB><numDisplays>1</numDisplays><useAutoDetect>false</useAutoDetect><enable3DSupport>false</enable3DSupport><use3dRenderer>automatic</use3dRenderer><graphicsMemorySizeInKB>262144</graphicsMemorySizeInKB></device>)"
    R"(<device xsi:type="VirtualMachineVMCIDevice"><key>12000</key><deviceInfo xsi:type="Description"><label>VMCI device</label><summary>Device on the virtual machine PCI bus that provides support for the virtual machine communication interface</summary></deviceInfo><controllerKey>100</controllerKey><unitNumber>17</unitNumber><id>-1</id><allowUnrestrictedCommunication>false</allowUnrestrictedCommunication><filterEnable>true</filterEnable></device>)"
    R"(<device xsi:type="ParaVirtualSCSIController"><key>202</key><deviceInfo xsi:type="Description"><label>pvscsi-202</label><summary>pvscsi-202</summary></deviceInfo><busNumber>0</busNumber><sharedBus>noSharing</sharedBus><scsiCtlrUnitNumber>7</scsiCtlrUnitNumber></device>)"
    R"(<device xsi:type="VirtualCdrom"><key>1697971134</key><deviceInfo xsi:type="Description"><label>cdrom-1697971134</label><summary>cdrom-1697971134</summary></deviceInfo><backing xsi:type="VirtualCdromAtapiBackingInfo"><deviceName>cdrom--201-824637540416</deviceName><useAutoDetect>false</useAutoDetect></backing><connectable><startConnected>true</startConnected><allowGuestControl>true</allowGuestControl><connected>true</connected></connectable><controllerKey>202</controllerKey><unitNumber>0</unitNumber></device>)"
    R"(<device xsi:type="VirtualDisk"><key>255511522</key><deviceInfo xsi:type="Description"><label>disk-202-0</label><summary>1,024 KB</summary></deviceInfo><backing xsi:type="VirtualDiskFlatVer2BackingInfo"><fileName>[LocalDS_0] DC0_C0_RP0_VM@ID@/disk1.vmdk</fileName><datastore type="Datastore">/tmp/govcsim-DC0-LocalDS_0-1199785220@folder-5</datastore><diskMode>persistent</diskMode><split>false</split><writeThrough>false</writeThrough><thinProvisioned>true</thinProvisioned><eagerlyScrub>false</eagerlyScrub><digestEnabled>false</digestEnabled></backing><controllerKey>202</controllerKey><unitNumber>0</unitNumber><capacityInKB>1024</capacityInKB></device>)"
    R"(<device xsi:type="VirtualE1000"><key>4000</key><deviceInfo xsi:type="Description"><label>ethernet-0</label><summary>DVSwitch: fea97929-4b2d-5972-b146-930c6d0b4014</summary></deviceInfo><backing xsi:type="VirtualEthernetCardDistributedVirtualPortBackingInfo"><port><switchUuid>fea97929-4b2d-5972-b146-930c6d0b4014</switchUuid><portgroupKey>dvportgroup-13</portgroupKey></port></backing><connectable><startConnected>true</startConnected><allowGuestControl>true</allowGuestControl><connected>false</connected><status>untried</status></connectable><slotInfo xsi:type="VirtualDevicePciBusSlotInfo"><pciSlotNumber>32</pciSlotNumber></slotInfo><controllerKey>100</controllerKey><unitNumber>7</unitNumber><addressType>generated</addressType><macAddress>00:0c:29:@MAC@</macAddress><wakeOnLanEnabled>true</wakeOnLanEnabled></device>)"
    R"(</val></changeSet>)"
    R"(<changeSet><name>runtime.host</name><op>assign</op><val xsi:type="ManagedObjectReference" type="HostSystem">host-@HOST@</val></changeSet>)"
    R"(<changeSet><name>config.ftInfo</name><op>assign</op></changeSet></objectSet>)";

// Replaces every occurrence in place, from left to right. The search resumes behind the inserted
// text, so a replacement that contains the searched text is not expanded again. The searched text
// must not be empty, since an empty one matches everywhere and the loop would not end.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// Builds one UpdateSet with a single filterSet that holds one object update per VM, numbered from
// 0. The kind is written into each update; callers pass the same kind to processUpdates as an
// ObjectUpdateKind, so the two must be kept in step.
std::string setXml(int vms, const char* kind) {
  std::string xml =
      R"(<UpdateSet xmlns="urn:vim25" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
      R"(xmlns:xsd="http://www.w3.org/2001/XMLSchema"><version>1</version><filterSet>)"
      R"(<filter type="PropertyFilter">session[3f0c]filter-1</filter>)";
  for (int i = 0; i < vms; ++i) {
    std::string vm = kVmTemplate;
    char mac[16];
    // Spreads the low 24 bits of the VM's number over the last three bytes of the MAC address, so
    // the cards' addresses differ: VM 3999 (0x0f9f) gets 00:0f:9f. The masks keep each part at two
    // digits, eight characters and a NUL in all, which fits the buffer.
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x", (i >> 16) & 0xff, (i >> 8) & 0xff, i & 0xff);
    // The order of the four replacements does not matter, as none of the inserted values contains
    // an @ and so none can form another placeholder.
    replaceAll(vm, "@KIND@", kind);
    replaceAll(vm, "@ID@", std::to_string(i));
    // Integer division fills the hosts one after the other: VMs 0 to 49 name host-0, VM 50 is the
    // first on host-1.
    replaceAll(vm, "@HOST@", std::to_string(i / kVmsPerHost));
    replaceAll(vm, "@MAC@", mac);
    xml += vm;
  }
  return xml + "</filterSet></UpdateSet>";
}

// Owns the gSOAP context of one benchmark run. A decoded set lives in the context's memory, so its
// pointer is good only until soap_destroy and soap_end are called or the Context goes out of
// scope.
struct Context {
  Context() : soap(soap_new()) { soap_set_namespaces(soap, namespaces); }
  ~Context() {
    // The order matters: soap_destroy deletes the C++ objects the context manages, soap_end frees
    // its remaining data, and soap_free releases the context itself, which the first two still
    // need.
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
  }
  struct soap* soap;
};

// The hosts the VMs run on, as the host pass of the same set leaves them.
Ombrix::VI::Ptr inventoryWithHosts(int vms) {
  Ombrix::VI::Ptr vi = Ombrix::vIFactory(Mox::Name("vi"));
  // Rounds up, so that a last, partly filled host exists too: 1000 VMs give host-0 to host-19,
  // 1001 would add host-20.
  for (int h = 0; h * kVmsPerHost < vms; ++h) {
    // The second argument starts at 1, so every host gets a different number and none gets 0.
    auto host = vi->esxHostIs(Mox::Name("host-" + std::to_string(h)), static_cast<Mox::U32>(h + 1));
    // The VM updates carry their host only as a reference such as host-3, without a name, so the
    // name has to be set here.
    host->hostNameIs(Mox::String8("DC0_C0_H" + std::to_string(h)));
  }
  return vi;
}

// A spot check on the VM with the highest number, vm-999 for 1000 VMs, which is the last object
// update in the set. It must exist, have the card with key 4000 and know a host name. The tests
// stop at the first failure, so a missing VM gives false and is not dereferenced.
bool applied(const Ombrix::VI::Ptr& vi, int vms) {
  auto vm = vi->vm(Mox::Name("vm-" + std::to_string(vms - 1)));
  return vm && vm->vnic(Mox::Name("4000")) && !vm->hostName().empty();
}

void BM_DecodeVmUpdateSet(benchmark::State& state) {
  const int vms = static_cast<int>(state.range(0));
  // Built once before the loop, so that composing the text does not count as decoding time.
  const std::string xml = setXml(vms, "enter");
  Context c;
  double heapPerVm = 0;
  for (auto _ : state) {
    const std::size_t before = mallinfo2().uordblks;
    ns2__UpdateSet* set = decode<ns2__UpdateSet>(c.soap, xml);
    if (set == nullptr) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(set);
    // Must be read before the set is released below, while everything decoded is still allocated.
    // Each iteration overwrites the value, so the counter shows the last one.
    heapPerVm = static_cast<double>(mallinfo2().uordblks - before) / vms;
    // Empties the context but keeps it for the next iteration; without this the sets would pile
    // up. It runs with the clock on, so the reported time covers releasing a set as well as
    // decoding it.
    soap_destroy(c.soap);
    soap_end(c.soap);
  }
  // Reports VMs per second, the figure to compare between the two sizes: an equal rate means a
  // flat time per VM.
  state.SetItemsProcessed(state.iterations() * vms);
  state.counters["bytes/VM"] = static_cast<double>(xml.size()) / vms;
  state.counters["heap bytes/VM"] = heapPerVm;
}
BENCHMARK(BM_DecodeVmUpdateSet)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

void BM_ApplyVmUpdateSet(benchmark::State& state) {
  const int vms = static_cast<int>(state.range(0));
  Context c;
  // Decoded once and applied in every iteration, each time to a new inventory, so only the apply
  // is timed. The set stays valid throughout because c outlives the loop.
  ns2__UpdateSet* set = decode<ns2__UpdateSet>(c.soap, setXml(vms, "enter"));
  if (set == nullptr) {
    state.SkipWithError("decode failed");
    return;
  }
  // Held until the function returns, and so also while each iteration's inventory is filled,
  // checked and torn down.
  Mox::ActivityLockAnchor lock;
  double heapPerVm = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Ombrix::VI::Ptr vi = inventoryWithHosts(vms);
    // Taken after the hosts are built, so that their memory is not charged to the VMs.
    const std::size_t before = mallinfo2().uordblks;
    state.ResumeTiming();
    Ombrix::processUpdates(vi, set, Ombrix::processVMUpdates, "VirtualMachine", false, Ombrix::ObjectUpdateKind::enter);
    state.PauseTiming();
    // Read before the inventory is dropped, since afterwards the difference would no longer
    // contain the VMs.
    heapPerVm = static_cast<double>(mallinfo2().uordblks - before) / vms;
    if (!applied(vi, vms)) state.SkipWithError("the set was not applied");
    vi = nullptr;  // the inventory's teardown is not part of the apply
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * vms);
  state.counters["heap bytes/VM"] = heapPerVm;
}
BENCHMARK(BM_ApplyVmUpdateSet)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// Fills the inventory once from the enter set, then times only the modify set. The two sets differ
// in nothing but the kind, so each pass brings values the inventory was already given.
void BM_ReapplyVmUpdateSet(benchmark::State& state) {
  const int vms = static_cast<int>(state.range(0));
  Context c;
  ns2__UpdateSet* enter = decode<ns2__UpdateSet>(c.soap, setXml(vms, "enter"));
  ns2__UpdateSet* modify = decode<ns2__UpdateSet>(c.soap, setXml(vms, "modify"));
  if (enter == nullptr || modify == nullptr) {
    state.SkipWithError("decode failed");
    return;
  }
  Mox::ActivityLockAnchor lock;
  // Declared after the lock and the context, so it is destroyed first, with the lock still held
  // and the decoded sets still in memory.
  Ombrix::VI::Ptr vi = inventoryWithHosts(vms);
  Ombrix::processUpdates(vi, enter, Ombrix::processVMUpdates, "VirtualMachine", false, Ombrix::ObjectUpdateKind::enter);
  // An error reported before the loop makes the loop run no iterations, so a failed fill yields an
  // error instead of a time.
  if (!applied(vi, vms)) state.SkipWithError("the set was not applied");
  // No pause or reset is needed between iterations, as each pass leaves the inventory ready for
  // the next.
  for (auto _ : state) {
    Ombrix::processUpdates(vi, modify, Ombrix::processVMUpdates, "VirtualMachine", false, Ombrix::ObjectUpdateKind::modify);
  }
  state.SetItemsProcessed(state.iterations() * vms);
}
BENCHMARK(BM_ReapplyVmUpdateSet)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
