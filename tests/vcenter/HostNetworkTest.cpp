// The host's network configuration: physical NICs and their uplinks, port groups, VMkernel NICs in
// both forms, and the mark-refresh-sweep cycle.

#include "vcenter/HostNetwork.h"

#include <map>

#include "tests/vcenter/HostTestSupport.h"
#include "vcenter/HostRemoval.h"

namespace ombrix::test {
namespace {

using Ombrix::EsxHost;
using Ombrix::Pnic;
using Ombrix::PortGroup;
using Ombrix::Vm;
using Ombrix::Vnic;
using Interface::EthDuplex;
using Interface::EthSpeed;

// Counts the keyed collection callbacks of a host and of its VMkernel VM.
struct HostCounter : EsxHost::Notifiee {
  // A key enters a map with its first callback, so comparing against a whole expected map also
  // proves that no other key was notified.
  std::map<std::string, int> pnic, portGroup, vnic;
  void onPnic(const Mox::Name& n) override { ++pnic[n.str()]; }
  void onPortGroup(const Mox::Name& n) override { ++portGroup[n.str()]; }
  void onVnic(const Mox::Name& n) override { ++vnic[n.str()]; }
};
// The VMkernel VM is watched apart from the host because the same NIC lives in both collections
// under one name, and a sweep treats the two differently.
struct VmCounter : Vm::Notifiee {
  std::map<std::string, int> vnic;
  void onVnic(const Mox::Name& n) override { ++vnic[n.str()]; }
};

class HostNetworkTest : public HostFixture {
 protected:
  // Applies n as the host's "config.network" in a modify (the first one enters the host).
  EsxHost::Ptr configure(ns2__HostNetworkInfo* n, const std::string& host = "host-1") {
    apply("modify", host, {{"config.network", n}});
    return vi->esxHost(host);
  }
  ns2__HostNetworkInfo* withPnics(std::initializer_list<const char*> devices) const {
    auto* n = network();
    // The PCI and MAC strings are derived from the device name, so a check on macAddress() shows
    // which input NIC was translated: vmnic0 gives mac-vmnic0.
    for (const char* d : devices) n->pnic.push_back(data.pnic(d, "pci-" + std::string(d), "mac-" + std::string(d)));
    return n;
  }
};

TEST_F(HostNetworkTest, PnicIdsComeFromTheHostCounterAndVanishedNicsAreSwept) {
  EsxHost::Ptr host = configure(withPnics({"vmnic0", "vmnic1"}));
  EXPECT_EQ(host->pnic("vmnic0")->pnicId(), 1);
  EXPECT_EQ(host->pnic("vmnic1")->pnicId(), 2);
  // The host's pnicId() is the next id to hand out: after two NICs took 1 and 2 it reads 3.
  EXPECT_EQ(host->pnicId(), 3u);
  EXPECT_EQ(host->pnic("vmnic0")->macAddress(), "mac-vmnic0");
  EXPECT_EQ(host->pnic("vmnic0")->label(), "vmnic0");
  EXPECT_EQ(host->pnic("vmnic0")->configId(), 1u);
  EXPECT_TRUE(host->pnic("vmnic0")->active());

  auto counter = watch<HostCounter>(host);
  // In this second refresh vmnic1 is found again and keeps id 2, with its config id raised to 2.
  // The new vmnic2 takes id 3; id 1, freed by the swept vmnic0, is not reused.
  configure(withPnics({"vmnic1", "vmnic2"}));
  EXPECT_FALSE(host->pnic("vmnic0"));
  EXPECT_EQ(host->pnic("vmnic1")->pnicId(), 2);
  EXPECT_EQ(host->pnic("vmnic1")->configId(), 2u);
  EXPECT_EQ(host->pnic("vmnic2")->pnicId(), 3);
  EXPECT_EQ(host->pnicId(), 4u);
  // The counter was attached after the first refresh, so it sees one removal and one creation. The
  // surviving vmnic1 must raise no collection callback.
  EXPECT_EQ(counter->pnic, (std::map<std::string, int>{{"vmnic0", 1}, {"vmnic2", 1}}));
}

TEST_F(HostNetworkTest, PnicIdWrapsAfter255Creations) {
  apply("enter", "host-1");
  EsxHost::Ptr host = vi->esxHost("host-1");
  // The host's counter is wider than the id stored in a NIC, which keeps only the low 8 bits.
  // Starting at 255, the three NICs draw 255, 256 and 257 and store 255, 0 and 1, while the
  // counter itself runs on to 258.
  host->pnicIdIs(255);
  configure(withPnics({"a", "b", "c"}));
  EXPECT_EQ(host->pnic("a")->pnicId(), 255);
  EXPECT_EQ(host->pnic("b")->pnicId(), 0);
  EXPECT_EQ(host->pnic("c")->pnicId(), 1);
  EXPECT_EQ(host->pnicId(), 258u);
}

TEST_F(HostNetworkTest, LinkSpeedAndDuplexCodes) {
  // Without a speed, HostData::pnic leaves linkSpeed null, so the last row's full flag is never
  // used and both results are unknown. A speed with no code of its own, 25000, gives speedUnknown
  // but still has its duplex translated.
  struct Case {
    std::optional<int> speedMb;
    bool full;
    EthSpeed speed;
    EthDuplex duplex;
  } cases[] = {
      {10, false, EthSpeed::speed10Mbps, EthDuplex::duplexHalf},
      {100, true, EthSpeed::speed100Mbps, EthDuplex::duplexFull},
      {1000, true, EthSpeed::speed1Gbps, EthDuplex::duplexFull},
      {10000, true, EthSpeed::speed10Gbps, EthDuplex::duplexFull},
      {25000, false, EthSpeed::speedUnknown, EthDuplex::duplexHalf},
      {40000, true, EthSpeed::speed40Gbps, EthDuplex::duplexFull},
      {100000, true, EthSpeed::speed100Gbps, EthDuplex::duplexFull},
      {std::nullopt, true, EthSpeed::speedUnknown, EthDuplex::duplexUnknown},  // link down
  };
  auto* n = network();
  // All cases travel in one update; the index in the device name ties each NIC back to its row
  // when the results are read.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    n->pnic.push_back(data.pnic("vmnic" + std::to_string(i), "p", "m", cases[i].speedMb, cases[i].full));
  }
  EsxHost::Ptr host = configure(n);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Pnic::Ptr p = host->pnic("vmnic" + std::to_string(i));
    EXPECT_EQ(p->speed(), cases[i].speed) << i;
    EXPECT_EQ(p->duplex(), cases[i].duplex) << i;
  }
}

TEST_F(HostNetworkTest, PortGroupVlans) {
  // The steps run in order on one port group that persists between refreshes, so a row's expected
  // strings include what earlier rows left behind. VLAN 10 sets the access VLAN, 4095 then sets
  // the allowed list and leaves access at 10, and 7 replaces the access VLAN while the list stays.
  struct Step {
    int vlan;
    bool trunk;
    const char* allowed;
    const char* access;
  } steps[] = {
      {10, false, "", "10"},
      {4095, true, "1-4094", "10"},  // all VLANs: the access VLAN stays
      {7, false, "1-4094", "7"},     // the allowed list stays
      {0, false, "1-4094", ""},
      {4094, false, "1-4094", "4094"},
      {4096, false, "1-4094", ""},
  };
  for (const Step& s : steps) {
    auto* n = network();
    n->portgroup = {data.portGroup("pg-key", "vswitch-key", "Production", s.vlan)};
    EsxHost::Ptr host = configure(n);
    // The collection key is the port group's own key followed directly by the host reference:
    // pg-key and host-1 give pg-keyhost-1.
    PortGroup::Ptr pg = host->portGroup("pg-keyhost-1");
    ASSERT_TRUE(pg);
    // The raw number is stored whatever its range, so the 4096 step reads back as 4096 here
    // although it is not used as an access VLAN. 4094 is the highest step that is.
    EXPECT_EQ(pg->vlanId(), static_cast<Mox::U32>(s.vlan));
    EXPECT_EQ(pg->trunk(), s.trunk) << s.vlan;
    EXPECT_EQ(pg->trunkAllowedVlans(), s.allowed) << s.vlan;
    EXPECT_EQ(pg->accessVlanId(), s.access) << s.vlan;
    EXPECT_EQ(pg->pgName(), "Production");
    EXPECT_EQ(pg->switchRef(), "vswitch-key");
    EXPECT_TRUE(pg->active());
    EXPECT_EQ(pg->eVlanId(), 4094u) << "not written";
  }
}

TEST_F(HostNetworkTest, PortGroupsAreNamedPerHostAndOnesWithoutSpecificationAreSwept) {
  auto* n = network();
  // Both hosts get the same two keys, so the lookups below can succeed separately only because the
  // host reference is part of the collection key.
  n->portgroup = {data.portGroup("pg-a", "vs", "A", 1), data.portGroup("pg-b", "vs", "B", 2)};
  EsxHost::Ptr h1 = configure(n, "host-1");
  EsxHost::Ptr h2 = configure(n, "host-2");
  EXPECT_TRUE(h1->portGroup("pg-ahost-1") && h2->portGroup("pg-ahost-2"));
  EXPECT_NE(h1->portGroup("pg-ahost-1"), h2->portGroup("pg-ahost-2"));

  auto* next = network();
  // pg-b is still listed but carries no spec, so being listed is not enough to survive the sweep.
  // The refresh covers host-1 alone, which is why host-2 keeps its own pg-b.
  next->portgroup = {data.portGroup("pg-a", "vs", "A", 1), data.portGroupWithoutSpec("pg-b", "vs")};
  configure(next, "host-1");
  EXPECT_TRUE(h1->portGroup("pg-ahost-1"));
  EXPECT_FALSE(h1->portGroup("pg-bhost-1"));
  EXPECT_TRUE(h2->portGroup("pg-bhost-2"));
}

TEST_F(HostNetworkTest, EmptyConfigurationSweepsEverythingButTheHostLevelEntries) {
  auto* n = network();
  n->vswitch = {data.vswitch("vSwitch0", "vs0", {"vmnic0"})};
  n->pnic = {data.pnic("vmnic0", "p", "m")};
  n->portgroup = {data.portGroup("pg", "vs0", "VM Network", 0)};
  n->vnic = {data.vnic("vmk0", "Management Network", "10.0.0.2", "255.0.0.0")};
  apply("enter", "host-1", {{"name", stringValue(soap, "esx1")}, {"config.network", n}});
  EsxHost::Ptr host = vi->esxHost("host-1");
  // Fetched before the sweep so that the later checks run on the same VM object: it loses its NIC
  // but must keep its host reference and names.
  Vm::Ptr vm = host->vm();
  ASSERT_TRUE(vm->vnic("vmk0") && host->portGroup("pghost-1") && host->pnic("vmnic0"));

  // A network info that is present but empty still runs the whole refresh. Nothing in it marks the
  // earlier items as active again, so the sweep removes them.
  configure(network());
  EXPECT_FALSE(host->pnic("vmnic0"));
  EXPECT_FALSE(host->portGroup("pghost-1"));
  EXPECT_FALSE(vm->vnic("vmk0"));
  EXPECT_TRUE(host->vnic("vmk0")) << "the host form is never swept";
  EXPECT_TRUE(host->vnic("vmk0")->active());
  EXPECT_EQ(host->vswitch("vs0host-1"), "vSwitch0") << "a deleted switch keeps its entry";
  EXPECT_EQ(vm->hostRef(), "host-1");
  EXPECT_EQ(vm->hostName(), "esx1");
  EXPECT_EQ(vm->vmName(), "VMKernel");
}

TEST_F(HostNetworkTest, SweepNotifiesOncePerRemovedItemAndKeepsSurvivors) {
  auto* n = withPnics({"vmnic0", "vmnic1"});
  // pg-a and pg-b both vanish in the next refresh, so the sweep has to remove several items in one
  // pass and still leave pg-c alone.
  n->portgroup = {data.portGroup("pg-a", "vs", "A", 1), data.portGroup("pg-b", "vs", "B", 2),
                  data.portGroup("pg-c", "vs", "C", 3)};
  n->vnic = {data.vnic("vmk0", "A"), data.vnic("vmk1", "A")};
  EsxHost::Ptr host = configure(n);
  // Both counters are attached after the first refresh, so the creations are not counted and each
  // 1 below stands for a removal.
  auto hostCounter = watch<HostCounter>(host);
  auto vmCounter = watch<VmCounter>(host->vm());

  auto* next = withPnics({"vmnic1"});
  next->portgroup = {data.portGroup("pg-c", "vs", "C", 3)};
  next->vnic = {data.vnic("vmk1", "A")};
  configure(next);
  EXPECT_EQ(hostCounter->pnic, (std::map<std::string, int>{{"vmnic0", 1}}));
  EXPECT_EQ(hostCounter->portGroup, (std::map<std::string, int>{{"pg-ahost-1", 1}, {"pg-bhost-1", 1}}));
  EXPECT_TRUE(hostCounter->vnic.empty());
  EXPECT_EQ(vmCounter->vnic, (std::map<std::string, int>{{"vmk0", 1}}));
  EXPECT_TRUE(host->pnic("vmnic1") && host->portGroup("pg-chost-1") && host->vm()->vnic("vmk1"));
  EXPECT_TRUE(host->vnic("vmk0")) << "the host form stays";
}

TEST_F(HostNetworkTest, DelNicsRemovesAllOrOnlyInactive) {
  auto* n = withPnics({"vmnic0", "vmnic1"});
  n->portgroup = {data.portGroup("pg-a", "vs", "A", 1), data.portGroup("pg-b", "vs", "B", 2)};
  n->vnic = {data.vnic("vmk0", "A")};
  EsxHost::Ptr host = configure(n);
  auto counter = watch<HostCounter>(host);

  // With true as the last argument only inactive items are deleted. A refresh has just marked
  // everything active, so this call must remove nothing.
  Ombrix::delNics(host, vi, true);
  EXPECT_TRUE(counter->pnic.empty() && counter->portGroup.empty()) << "all active";
  // Clearing the marks by hand puts these items in the state of ones that a refresh did not find.
  // vmnic1 stays marked and must outlive the next call.
  host->pnic("vmnic0")->activeIs(false);
  host->portGroup("pg-ahost-1")->activeIs(false);
  host->portGroup("pg-bhost-1")->activeIs(false);
  Ombrix::delNics(host, vi, true);
  EXPECT_EQ(counter->pnic, (std::map<std::string, int>{{"vmnic0", 1}}));
  EXPECT_EQ(counter->portGroup, (std::map<std::string, int>{{"pg-ahost-1", 1}, {"pg-bhost-1", 1}}));
  EXPECT_TRUE(host->pnic("vmnic1"));

  // With false the active marks no longer count: the remaining physical NIC and the VM's NIC go
  // too. The host, its VMkernel VM and the host form of vmk0 still remain.
  Ombrix::delNics(host, vi, false);
  // An iterator tests false once it has no current item, so a fresh one that is false means the
  // collection is empty.
  EXPECT_FALSE(host->pnicIteratorConst());
  EXPECT_FALSE(host->portGroupIteratorConst());
  EXPECT_FALSE(host->vm()->vnicIteratorConst());
  EXPECT_TRUE(host->vnic("vmk0"));
  EXPECT_TRUE(vi->esxHost("host-1") && vi->vm("host-1"));
}

// ---------------------------------------------------------------------------------------------------
// Uplinks

class UplinkTest : public HostNetworkTest {
 protected:
  // Adds a NIC only if n has none, so a caller can supply its own. The result is looked up after n
  // has been applied to host-1, and is null if device is not among its NICs.
  Pnic::Ptr uplinkOf(ns2__HostNetworkInfo* n, const char* device = "vmnic0") {
    if (n->pnic.empty()) n->pnic = {data.pnic(device, "p", "m")};
    return configure(n)->pnic(device);
  }
};

TEST_F(UplinkTest, DistributedSwitchBeatsABondBridge) {
  auto* n = network();
  // Both the bond bridge of vSwitch0 and the second proxy switch claim vmnic0; the first proxy
  // switch lists only vmnic5 and has to be passed over. Port key 12 is looked up in the matching
  // switch's port list and gives uplink2, and the MTU becomes 9000 instead of 1500.
  n->vswitch = {data.vswitch("vSwitch0", "vs0", {"vmnic0"}, 1500)};
  n->proxySwitch = {data.proxySwitch("uuid-other", "DVS-other", {{"vmnic5", "9"}}, {}),
                    data.proxySwitch("uuid-dvs", "DVS0", {{"vmnic0", "12"}}, {{"11", "uplink1"}, {"12", "uplink2"}}, 9000)};
  Pnic::Ptr p = uplinkOf(n);
  EXPECT_EQ(p->deviceName(), "vmnic0");
  EXPECT_EQ(p->switchId(), "uuid-dvs");
  EXPECT_EQ(p->dvsName(), "DVS0");
  EXPECT_EQ(p->uplinkPortKey(), "12");
  EXPECT_EQ(p->uplinkName(), "uplink2");
  EXPECT_EQ(p->mtu(), 9000u);
  EXPECT_TRUE(traced(7, "pnic vmnic0 mapped to uuid-dvs"));

  // An uplink port list that lacks the key keeps the earlier uplink name.
  auto* next = network();
  next->proxySwitch = {data.proxySwitch("uuid-dvs", "DVS0", {{"vmnic0", "13"}}, {{"11", "uplink1"}})};
  p = uplinkOf(next);
  EXPECT_EQ(p->uplinkPortKey(), "13");
  EXPECT_EQ(p->uplinkName(), "uplink2");
  EXPECT_EQ(p->mtu(), 9000u) << "no MTU: unchanged";
}

TEST_F(UplinkTest, MovingToAStandardSwitchAndToNoSwitch) {
  auto* n = network();
  // Starting on a distributed switch gives the NIC a switch name, port key, uplink name and MTU,
  // so the moves that follow have old values to replace.
  n->proxySwitch = {data.proxySwitch("uuid-dvs", "DVS0", {{"vmnic0", "12"}}, {{"12", "uplink2"}}, 9000)};
  uplinkOf(n);

  auto* standard = network();
  // vmnic0 stands second in the bond list, so the mapping must look past the first device.
  standard->vswitch = {data.vswitch("vSwitch1", "key-vs1", {"vmnic3", "vmnic0"}, 1500)};
  Pnic::Ptr p = uplinkOf(standard);
  // For a standard switch the id is the switch key plus the host reference, which is also the key
  // of the host's vswitch entry, so switchId() can be passed straight to vswitch(). A distributed
  // switch is identified by its bare uuid.
  EXPECT_EQ(p->switchId(), "key-vs1host-1");
  EXPECT_EQ(p->dvsName(), "");
  EXPECT_EQ(p->uplinkPortKey(), "");
  EXPECT_EQ(p->uplinkName(), "");
  EXPECT_EQ(p->mtu(), 1500u);
  EXPECT_EQ(vi->esxHost("host-1")->vswitch(p->switchId()), "vSwitch1");

  // Traces pile up over the whole test; clearing them ties the trace check below to this refresh.
  traces.clear();
  auto* none = network();
  none->vswitch = {data.vswitch("vSwitch1", "key-vs1", {"vmnic3"}, 1500)};
  p = uplinkOf(none);
  EXPECT_EQ(p->switchId(), "");
  EXPECT_EQ(p->mtu(), 0u);
  EXPECT_EQ(p->deviceName(), "vmnic0") << "kept from the last mapping";
  EXPECT_TRUE(traced(5, "pnic vmnic0 not mapped to a switch"));

  auto* fresh = network();
  fresh->pnic = {data.pnic("vmnic9", "p", "m")};
  EXPECT_EQ(uplinkOf(fresh, "vmnic9")->deviceName(), "") << "a new NIC on no switch";
}

// ---------------------------------------------------------------------------------------------------
// VMkernel NICs

class VmKernelNicTest : public HostNetworkTest {};

TEST_F(VmKernelNicTest, MaskToPrefixLength) {
  struct Case {
    const char* mask;
    Mox::U32 length;
  } cases[] = {
      {"0.0.0.0", 0},         {"128.0.0.0", 1},         {"255.255.252.0", 22}, {"255.255.255.0", 24},
      {"255.255.255.255", 32}, {"255.0.255.0", 4294967295u}, {"0.0.0.1", 4294967295u},
  };
  for (const Case& c : cases) {
    auto* n = network();
    n->vnic = {data.vnic("vmk0", "pg", "10.1.2.3", c.mask)};
    EsxHost::Ptr host = configure(n);
    for (const Vnic::Ptr& v : {host->vnic("vmk0"), host->vm()->vnic("vmk0")}) {
      EXPECT_EQ(v->ipAddrWithMask(), Pelnix::IpAddrWithMask(Pelnix::IpAddr(0x0a010203u), c.length)) << c.mask;
    }
  }
  // 0xfffffffe has 31 ones and then a zero, so it is a prefix. 0x7fffffff has its top bit clear,
  // so its 31 ones do not count as one.
  EXPECT_EQ(Ombrix::maskPrefixLength(0xfffffffeu), 31u);
  EXPECT_EQ(Ombrix::maskPrefixLength(0x7fffffffu), 4294967295u);
}

TEST_F(VmKernelNicTest, MissingOrMalformedAddressLeavesTheAddressAndTranslationGoesOn) {
  auto* n = network();
  n->vnic = {data.vnic("vmk0", "pg", "10.1.2.3", "255.255.255.0")};
  EsxHost::Ptr host = configure(n);
  const Pelnix::IpAddrWithMask before = host->vm()->vnic("vmk0")->ipAddrWithMask();

  // An address or mask that is absent is passed over quietly; one that is present but cannot be
  // parsed is reported at trace level 0. Either way the NIC keeps its earlier address.
  struct Case {
    std::optional<std::string> address, mask;
    bool malformed;
  } cases[] = {
      {std::nullopt, "255.255.255.0", false}, {"10.9.9.9", std::nullopt, false},
      {"10.9.9", "255.255.255.0", true},      {"10.9.9.9", "255.255.255.0.0", true},
      {"fe80::1", "255.255.255.0", true},     {"10.9.9.9", "", true},
  };
  for (const Case& c : cases) {
    traces.clear();
    auto* next = network();
    auto* v = data.vnic("vmk0", "pg", c.address, c.mask);
    v->spec->mtu = data.integer(9000);
    // vmk1 follows the faulty vmk0 in the list, so it gets its address only if translation carries
    // on after the failure.
    next->vnic = {v, data.vnic("vmk1", "pg", "10.0.0.1", "255.0.0.0")};
    next->pnic = {data.pnic("vmnic0", "p", "m")};
    configure(next);
    for (const Vnic::Ptr& nic : {host->vnic("vmk0"), host->vm()->vnic("vmk0")}) {
      EXPECT_EQ(nic->ipAddrWithMask(), before);
      EXPECT_EQ(nic->mtu(), 9000u) << "the rest of the NIC is translated";
      // Reset so that the 9000 expected in the next round has to come from that round's refresh
      // and not from this one.
      nic->mtuIs(0);
    }
    EXPECT_EQ(host->vm()->vnic("vmk1")->ipAddrWithMask().stringValue(), "10.0.0.1/8");
    EXPECT_TRUE(host->pnic("vmnic0")) << "the rest of the set is translated";
    EXPECT_EQ(tracedAtLevel0Containing("Malformed"), c.malformed);
  }
}

TEST_F(VmKernelNicTest, HostFormAndVmKernelVmForm) {
  auto* n = network();
  auto* v = data.vnic("vmk1", "vMotion", "192.168.5.10", "255.255.255.0");
  v->spec->mac = text(soap, "00:50:56:6a:01:02");
  v->spec->mtu = data.integer(9000);
  // The NIC now names two port groups, vMotion and the one on its distributed port. The key from
  // the distributed port is the one expected in portGroup().
  data.dvPort(v, "uuid-dvs", "102", "dvportgroup-7");
  n->vnic = {v};
  EsxHost::Ptr host = configure(n);
  Vnic::Ptr hostForm = host->vnic("vmk1");
  Vnic::Ptr vmForm = host->vm()->vnic("vmk1");
  for (const Vnic::Ptr& nic : {hostForm, vmForm}) {
    EXPECT_EQ(nic->label(), "vmk1");
    EXPECT_EQ(nic->mtu(), 9000u);
    EXPECT_EQ(nic->switchId(), "uuid-dvs");
    EXPECT_EQ(nic->portKey(), "102");
    EXPECT_EQ(nic->portGroup(), "dvportgroup-7");
    EXPECT_EQ(nic->vnicType(), Ombrix::PeerType::vmKernelNic);
    EXPECT_TRUE(nic->active());
    EXPECT_EQ(nic->configId(), 1u);
    EXPECT_EQ(nic->ipAddrWithMask().stringValue(), "192.168.5.10/24");
  }
  EXPECT_EQ(hostForm->macAddress(), "") << "the host form has no MAC";
  EXPECT_EQ(vmForm->macAddress(), "00:50:56:6a:01:02");
  // The two forms are separate objects under the same device name, owned by the host and by its
  // VMkernel VM.
  EXPECT_EQ(hostForm->parent(), host.ptr());
  EXPECT_EQ(vmForm->parent(), host->vm().ptr());

  // On a distributed port without a port group key: the port group stays.
  auto* noPg = network();
  // This NIC also names vMotion as its standard port group, but that name is not used as long as a
  // distributed port is set.
  auto* v2 = data.vnic("vmk1", "vMotion");
  data.dvPort(v2, "uuid-dvs", std::nullopt, std::nullopt);
  noPg->vnic = {v2};
  configure(noPg);
  EXPECT_EQ(vmForm->portGroup(), "dvportgroup-7");
  EXPECT_EQ(vmForm->portKey(), "102");
  // On a standard port group: the NIC's port group; switch and port stay.
  auto* standard = network();
  standard->vnic = {data.vnic("vmk1", "vMotion")};
  configure(standard);
  for (const Vnic::Ptr& nic : {hostForm, vmForm}) {
    EXPECT_EQ(nic->portGroup(), "vMotion");
    EXPECT_EQ(nic->switchId(), "uuid-dvs");
    EXPECT_EQ(nic->portKey(), "102");
    // The config id went up by one with each of the three refreshes, including those that left
    // most fields alone.
    EXPECT_EQ(nic->configId(), 3u);
  }
}

TEST_F(VmKernelNicTest, RepeatedInputChangesOnlyTheConfigId) {
  auto* v = data.vnic("vmk0", "Management Network", "10.1.2.3", "255.255.255.0");
  // Entering the host without a network lets the test call inflateHostVnic on a single NIC, with
  // no marking or sweeping around it.
  apply("enter", "host-1");
  auto nic = vi->esxHost("host-1")->vnicIs("vmk0");
  Ombrix::inflateHostVnic(nic, *v);
  // The callbacks share one list, so a list holding just configId proves that none of the other
  // overridden callbacks ran, and that this one ran once.
  struct Counter : Vnic::Notifiee {
    std::vector<std::string> calls;
    void onConfigId() override { calls.push_back("configId"); }
    void onLabel() override { calls.push_back("label"); }
    void onIpAddrWithMask() override { calls.push_back("ip"); }
    void onPortGroup() override { calls.push_back("portGroup"); }
    void onActive() override { calls.push_back("active"); }
    void onVnicType() override { calls.push_back("vnicType"); }
  };
  auto counter = watch<Counter>(nic);
  Ombrix::inflateHostVnic(nic, *v);
  EXPECT_EQ(counter->calls, std::vector<std::string>{"configId"});
  EXPECT_EQ(nic->configId(), 2u);
  // Puts the 32-bit config id at its maximum, so that the next increment overflows to 0.
  nic->configIdIs(0xffffffffu);
  Ombrix::inflateHostVnic(nic, *v);
  EXPECT_EQ(nic->configId(), 0u) << "wraps";
}

}  // namespace
}  // namespace ombrix::test
