// The host processor with hand-built object updates: identity, ids, hardware, parent chain, the
// VMkernel VM and removal.

#include "vcenter/HostUpdates.h"

#include "tests/vcenter/HostTestSupport.h"
#include "vcenter/HostIds.h"
#include "vcenter/HostRemoval.h"

namespace ombrix::test {
namespace {

using Ombrix::EsxHost;
using Ombrix::Vm;

// Applies hand-built change sets to the host processor through apply(kind, ref, changes) and
// checks the inventory that results in vi. The builders give two matching halves of one host: the
// hardware names PCI devices, and the network's NICs carry the same PCI addresses. Datacenter
// links have to be in vi before a parent change is applied, since dcRef is derived at that moment.
// Host ids come from the table Ombrix::hostIds, which lies outside vi, so the expected ids need it
// empty when a test begins. Tests that hold a host or VM pointer across later updates also check
// that the same object is updated.
class HostUpdatesTest : public HostFixture {
 protected:
  // Each PCI name is written as vendor and model around a slash, so "Broadcom/BCM57810" is later
  // expected as vendor "Broadcom". The addresses have to equal those of the NICs in
  // simpleNetwork(), because a NIC finds its names by PCI address.
  ns2__HostHardwareInfo* fullHardware() const {
    auto* hw = data.hardware({{"0000:0b:00.0", "Intel Corporation/82599 10 Gigabit"},
                              {"0000:13:00.0", "Broadcom/BCM57810"}});
    auto* pkg = make<ns2__HostCpuPackage>(soap);
    pkg->description = "Intel(R) Xeon(R) Gold";
    // The second package is given no description, so the host's CPU text has to come from the
    // first one.
    hw->cpuPkg = {pkg, make<ns2__HostCpuPackage>(soap)};
    hw->cpuInfo = make<ns2__HostCpuInfo>(soap);
    hw->cpuInfo->numCpuPackages = 2;
    hw->cpuInfo->numCpuCores = 24;
    hw->systemInfo = make<ns2__HostSystemInfo>(soap);
    hw->systemInfo->vendor = "Dell Inc.";
    hw->systemInfo->model = "PowerEdge R740";
    // The two ServiceTag entries stand between other kinds, so the test sees both the selection by
    // key and the overwriting: AssetTag and OtherTag are passed over, and SVC-1 gives way to
    // SVC-2.
    hw->systemInfo->otherIdentifyingInfo = {identifier("AssetTag", "A-1"), identifier("ServiceTag", "SVC-1"),
                                            identifier("ServiceTag", "SVC-2"), identifier("OtherTag", "X")};
    return hw;
  }
  // The kind is the key of a nested description object, which must be allocated before the key can
  // be set.
  ns2__HostSystemIdentificationInfo* identifier(const std::string& kind, const std::string& value) const {
    auto* id = make<ns2__HostSystemIdentificationInfo>(soap);
    id->identifierValue = value;
    id->identifierType = make<ns2__ElementDescription>(soap);
    id->identifierType->key = kind;
    return id;
  }
  ns2__HostNetworkInfo* simpleNetwork() const {
    auto* n = network();
    n->vswitch = {data.vswitch("vSwitch0", "key-vim.host.VirtualSwitch-vSwitch0", {"vmnic0"})};
    n->pnic = {data.pnic("vmnic0", "0000:0b:00.0", "00:0c:29:81:d8:a0", 10000),
               data.pnic("vmnic1", "0000:13:00.0", "00:0c:29:81:d8:aa", 1000)};
    n->portgroup = {data.portGroup("key-vim.host.PortGroup-VM Network", "key-vim.host.VirtualSwitch-vSwitch0",
                                   "VM Network", 0)};
    n->vnic = {data.vnic("vmk0", "Management Network", "10.1.2.3", "255.255.252.0")};
    return n;
  }
  // Fills the three links that a parent is followed through: domain-c7 to group-h4, group-h4 to
  // datacenter-2, datacenter-2 to the name DC0. If one link is absent, the datacenter cannot be
  // reached from the parent.
  void knownDatacenter() {
    vi->compResToHostFolderIs("domain-c7", "group-h4");
    vi->hostFolderTodcRefIs("group-h4", "datacenter-2");
    vi->dcRefTodcNameIs("datacenter-2", "DC0");
  }
};

// The full enter, with "config.network" before "hardware" in the change set: the PCI names still
// reach the new NICs.
TEST_F(HostUpdatesTest, EnterCreatesTheHostWithItsVmKernelVmAndNetwork) {
  knownDatacenter();
  apply("enter", "host-21",
        {{"config.network", simpleNetwork()},
         {"name", stringValue(soap, "esx1.example.com")},
         {"configManager.networkSystem", ref(soap, "HostNetworkSystem", "networkSystem-21")},
         {"parent", ref(soap, "ClusterComputeResource", "domain-c7")},
         {"hardware", fullHardware()}});

  EsxHost::Ptr host = vi->esxHost("host-21");
  ASSERT_TRUE(host);
  EXPECT_EQ(host->hostId(), 1u);
  EXPECT_EQ(host->hostName(), "esx1.example.com");
  EXPECT_EQ(host->networkId(), "networkSystem-21");
  EXPECT_EQ(host->parentRef(), "domain-c7");
  EXPECT_EQ(host->dcRef(), "datacenter-2");
  EXPECT_TRUE(traced(7, "dcName   DC0 dcRef datacenter-2"));
  EXPECT_EQ(host->cpuDescription(), "Intel(R) Xeon(R) Gold");
  EXPECT_EQ(host->numCpus(), 2u);
  EXPECT_EQ(host->numCores(), 24u);
  EXPECT_EQ(host->vendor(), "Dell Inc.");
  EXPECT_EQ(host->model(), "PowerEdge R740");
  EXPECT_EQ(host->serviceTag(), "SVC-2") << "the last ServiceTag wins";

  // The VMkernel VM is filed under the host's own reference, so the same string finds the host in
  // one collection and its VM in the other.
  Vm::Ptr vm = vi->vm("host-21");
  ASSERT_TRUE(vm);
  EXPECT_EQ(host->vm(), vm);
  EXPECT_EQ(vm->vmName(), "VMKernel");
  EXPECT_EQ(vm->hostRef(), "host-21");
  // The name stands after the network in the change set, yet the VM has it, so the result does not
  // depend on the VM being set up after the name is known.
  EXPECT_EQ(vm->hostName(), "esx1.example.com");
  EXPECT_TRUE(vm->powerState());

  auto vmnic0 = host->pnic("vmnic0");
  auto vmnic1 = host->pnic("vmnic1");
  ASSERT_TRUE(vmnic0 && vmnic1);
  EXPECT_EQ(vmnic0->vendor(), "Intel Corporation");
  EXPECT_EQ(vmnic0->model(), "82599 10 Gigabit");
  EXPECT_EQ(vmnic1->vendor(), "Broadcom");
  // Switch and port group keys get the host reference appended without a separator. Different
  // hosts can report the same key, such as two with a vSwitch0, and the suffix keeps their entries
  // apart.
  EXPECT_EQ(vmnic0->switchId(), "key-vim.host.VirtualSwitch-vSwitch0host-21");
  EXPECT_EQ(host->vswitch("key-vim.host.VirtualSwitch-vSwitch0host-21"), "vSwitch0");
  EXPECT_TRUE(host->portGroup("key-vim.host.PortGroup-VM Networkhost-21"));
  ASSERT_TRUE(vm->vnic("vmk0"));
  EXPECT_EQ(vm->vnic("vmk0")->ipAddrWithMask().stringValue(), "10.1.2.3/22");
  // The VMkernel interface is reachable from the host as well as from its VM.
  ASSERT_TRUE(host->vnic("vmk0"));
  EXPECT_EQ(Ombrix::hostIds[1], 1);
}

// The ids run 1, 2, 3, and the leave frees 2. The repeated enter of host-1 takes no new id, so
// host-4 gets the freed 2. Then 1, 2 and 3 are held again and host-5 gets 4.
TEST_F(HostUpdatesTest, HostsTakeTheLowestFreeIdAndKeepIt) {
  apply("enter", "host-1");
  apply("enter", "host-2");
  apply("enter", "host-3");
  apply("leave", "host-2");
  apply("enter", "host-1", {{"name", stringValue(soap, "again")}});  // a repeated enter is a modify
  apply("modify", "host-4");  // a modify for an absent host is its enter
  apply("enter", "host-5");
  EXPECT_EQ(vi->esxHost("host-1")->hostId(), 1u);
  EXPECT_EQ(vi->esxHost("host-1")->hostName(), "again");
  EXPECT_EQ(vi->esxHost("host-4")->hostId(), 2u);
  EXPECT_EQ(vi->esxHost("host-5")->hostId(), 4u);
  EXPECT_FALSE(vi->esxHost("host-2"));
}

TEST_F(HostUpdatesTest, FullIdTableGivesEveryNewHost4096) {
  // Occupies the slots of ids 1 to 4095 by hand, so that no free one is left for the hosts below.
  for (Mox::U32 id = 1; id <= 4095; ++id) Ombrix::hostIds[id] = 1;
  apply("enter", "host-1");
  apply("enter", "host-2");
  // 4096 is the answer when the table is full, not a slot that gets reserved: both hosts carry it,
  // so a host id is not unique in this state.
  EXPECT_EQ(vi->esxHost("host-1")->hostId(), 4096u);
  EXPECT_EQ(vi->esxHost("host-2")->hostId(), 4096u);
  apply("leave", "host-1");  // freeing 4096 frees nothing
  EXPECT_EQ(Ombrix::getHostId(), 4096u);
}

// The VM exists as soon as the host does, but it counts as powered on once the host has a name.
// The pointer taken after the enter is kept throughout, so the later checks show that each rename
// reaches that same VM.
TEST_F(HostUpdatesTest, NameFollowsIntoTheVmKernelVm) {
  apply("enter", "host-1", {{"configManager.networkSystem", ref(soap, "HostNetworkSystem", "ns-1")}});
  Vm::Ptr vm = vi->vm("host-1");
  ASSERT_TRUE(vm);
  EXPECT_FALSE(vm->powerState()) << "no name yet";
  EXPECT_EQ(vm->vmName(), "") << "set by the network step only";
  apply("modify", "host-1", {{"name", stringValue(soap, "esx-a")}});
  EXPECT_TRUE(vm->powerState());
  EXPECT_EQ(vm->hostName(), "esx-a");
  apply("modify", "host-1", {{"name", stringValue(soap, "esx-b")}});
  EXPECT_EQ(vm->hostName(), "esx-b");
  EXPECT_EQ(vi->esxHost("host-1")->vm(), vm) << "one VMkernel VM for the host's life";
}

TEST_F(HostUpdatesTest, HardwareWithoutSystemInfoKeepsVendorAndStillNamesNewNics) {
  // No network is sent here, so no NIC exists yet that could pick up the Intel and Broadcom names.
  apply("enter", "host-1", {{"hardware", fullHardware()}});
  auto* hw = data.hardware({{"0000:0b:00.0", "Acme/Fast NIC"}});
  auto* n = network();
  n->pnic = {data.pnic("vmnic0", "0000:0b:00.0", "m0")};
  // Hardware comes before the network here, the reverse of the full enter test. The new NIC is
  // expected to get the names of this update's hardware, not those from the enter.
  apply("modify", "host-1", {{"hardware", hw}, {"config.network", n}});
  EsxHost::Ptr host = vi->esxHost("host-1");
  // The second hardware object carries neither system nor CPU information, and what is absent
  // leaves the stored values as they were.
  EXPECT_EQ(host->vendor(), "Dell Inc.");
  EXPECT_EQ(host->serviceTag(), "SVC-2");
  EXPECT_EQ(host->numCores(), 24u);
  EXPECT_EQ(host->pnic("vmnic0")->vendor(), "Acme");
  EXPECT_EQ(host->pnic("vmnic0")->model(), "Fast NIC");

  // Later hardware with other names does not rename a NIC that has its vendor.
  auto* renamed = network();
  renamed->pnic = {data.pnic("vmnic0", "0000:0b:00.0", "m0")};
  // The network has to be sent along with the hardware, because hardware alone does not touch a
  // NIC and the check would then pass for the wrong reason.
  apply("modify", "host-1", {{"hardware", data.hardware({{"0000:0b:00.0", "Other/Model"}})}, {"config.network", renamed}});
  EXPECT_EQ(host->pnic("vmnic0")->vendor(), "Acme");
}

TEST_F(HostUpdatesTest, NicsSeenWithoutHardwareGetTheirNamesLater) {
  auto* n = network();
  n->pnic = {data.pnic("vmnic0", "0000:0b:00.0", "m0")};
  apply("enter", "host-1", {{"config.network", n}});
  EsxHost::Ptr host = vi->esxHost("host-1");
  EXPECT_EQ(host->pnic("vmnic0")->vendor(), "");
  apply("modify", "host-1", {{"hardware", data.hardware({{"0000:0b:00.0", "Acme/Fast NIC"}})}});
  EXPECT_EQ(host->pnic("vmnic0")->vendor(), "") << "hardware alone changes no NIC";
  // The NIC already exists, but its vendor is still empty, so a network change that arrives with
  // hardware fills the names in. Once a vendor is set, later names are not taken over.
  apply("modify", "host-1", {{"config.network", n}, {"hardware", data.hardware({{"0000:0b:00.0", "Acme/Fast NIC"}})}});
  EXPECT_EQ(host->pnic("vmnic0")->vendor(), "Acme");
}

TEST_F(HostUpdatesTest, ParentResolvesTheDatacenterOnlyThroughAnUnbrokenChain) {
  knownDatacenter();
  vi->compResToHostFolderIs("domain-s9", "group-sub");        // a subfolder: no datacenter
  vi->compResToHostFolderIs("domain-s8", "group-h5");
  vi->hostFolderTodcRefIs("group-h5", "datacenter-unnamed");  // a datacenter without name
  apply("enter", "host-1", {{"parent", ref(soap, "ClusterComputeResource", "domain-c7")}});
  EsxHost::Ptr host = vi->esxHost("host-1");
  EXPECT_EQ(host->dcRef(), "datacenter-2");

  // The rows run in order on one host and build on each other: the first two fail to resolve and
  // keep datacenter-2 from the enter, while the third replaces it.
  struct Case {
    const char* parent;
    const char* dcRef;
    bool tracedDc;
  } cases[] = {
      {"domain-unknown", "datacenter-2", false},
      {"domain-s9", "datacenter-2", false},
      {"domain-s8", "datacenter-unnamed", true},
  };
  for (const Case& c : cases) {
    // Without this, the dcName trace left by the enter or by an earlier row would be counted for
    // the current one.
    traces.clear();
    apply("modify", "host-1", {{"parent", ref(soap, "ComputeResource", c.parent)}});
    // The parent itself is stored even when no datacenter can be reached from it, so parentRef and
    // dcRef may belong to different chains.
    EXPECT_EQ(host->parentRef(), c.parent);
    EXPECT_EQ(host->dcRef(), c.dcRef) << c.parent;
    EXPECT_EQ(tracedStartingWith(7, "dcName"), c.tracedDc) << c.parent;
    if (c.tracedDc) {
      // The trace has three spaces before the name and one after it. With an empty name these run
      // together into the four spaces expected here.
      EXPECT_TRUE(traced(7, std::string("dcName    dcRef ") + c.dcRef));
    }
  }
}

// The one usable change stands last, so its arrival in networkId shows that the unusable ones
// before it did not stop the rest of the change set.
TEST_F(HostUpdatesTest, ChangesWithoutValueOrOfAnotherTypeArePassedOver) {
  apply("enter", "host-1",
        {{"name", nullptr},
         {"name", intValue(soap, 3)},
         {"parent", stringValue(soap, "not a reference")},
         {"hardware", stringValue(soap, "no hardware")},
         {"config.network", stringValue(soap, "no network")},
         {"summary", stringValue(soap, "ignored")},
         {"configManager.networkSystem", ref(soap, "HostNetworkSystem", "ns-1")}});
  EsxHost::Ptr host = vi->esxHost("host-1");
  ASSERT_TRUE(host);
  EXPECT_EQ(host->hostName(), "");
  EXPECT_EQ(host->parentRef(), "");
  EXPECT_EQ(host->networkId(), "ns-1");
  EXPECT_TRUE(tracedAtLevel0Containing("name"));
}

// Both hosts get the same network, so their switch and port group keys differ just by the host
// suffix, and removing one host must leave the other in place.
TEST_F(HostUpdatesTest, LeaveRemovesTheHostWithItsVmKernelVmAndFreesItsId) {
  apply("enter", "host-1", {{"config.network", simpleNetwork()}});
  apply("enter", "host-2", {{"config.network", simpleNetwork()}});
  vi->vmIs("vm-9");  // a virtual machine of another name stays
  // This reference keeps the removed object alive, so that its parent link can still be examined
  // afterwards.
  EsxHost::Ptr gone = vi->esxHost("host-1");

  apply("leave", "host-1");
  EXPECT_FALSE(vi->esxHost("host-1"));
  EXPECT_FALSE(vi->vm("host-1"));
  EXPECT_TRUE(vi->vm("host-2") && vi->vm("vm-9") && vi->esxHost("host-2"));
  EXPECT_EQ(gone->parent(), nullptr);
  EXPECT_EQ(Ombrix::hostIds[1], 0);

  apply("leave", "host-1");  // unknown now: nothing
  apply("leave", "host-77");
  EXPECT_TRUE(vi->esxHost("host-2"));
  apply("enter", "host-3");
  // host-2 still holds id 2, so the freed 1 is the lowest one available.
  EXPECT_EQ(vi->esxHost("host-3")->hostId(), 1u);
}

TEST_F(HostUpdatesTest, EmptyModifyChangesNothing) {
  apply("enter", "host-1", {{"config.network", simpleNetwork()}, {"name", stringValue(soap, "esx")}});
  // Adds up NIC, port group and host name notifications in one count. Changes of other attributes
  // would not show here.
  struct Counter : EsxHost::Notifiee {
    int calls = 0;
    void onPnic(const Mox::Name&) override { ++calls; }
    void onPortGroup(const Mox::Name&) override { ++calls; }
    void onHostName() override { ++calls; }
  };
  // Attached after the enter, so that the notifications from filling the host are not counted.
  auto counter = watch<Counter>(vi->esxHost("host-1"));
  apply("modify", "host-1");
  EXPECT_EQ(counter->calls, 0);
  EXPECT_TRUE(vi->esxHost("host-1")->pnic("vmnic0")) << "the sweep removes nothing that was not marked";
}

}  // namespace
}  // namespace ombrix::test
