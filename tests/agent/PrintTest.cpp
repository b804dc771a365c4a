// What the agent prints of a mirror: the JSON (keys from the type descriptors, collections keyed
// by member name), the readable tree, and the change lines of --watch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/InventoryTree.h"
#include "agent/Json.h"
#include "agent/ModelJson.h"
#include "agent/Watch.h"
#include "mox/ActivityLock.h"
#include "tests/agent/WatchFixture.h"

namespace ombrix::agent {
namespace {

using namespace Ombrix;

// One host with a physical NIC, a standard port group and a VMkernel NIC, one VM with a NIC on a
// distributed port group, and the switch of that port group: the shape vCenter reports.
VI::Ptr smallInventory() {
  auto vi = vIFactory("vi");
  // The host below carries the same reference, which is how the tree arrives at "datacenter DC0".
  vi->dcRefTodcNameIs("datacenter-2", "DC0");
  auto dvs = vi->dvsIs("dvs-11");
  dvs->dvsNameIs("DVS0");
  dvs->uuIdIs("50 1e 2a");
  auto dpg = vi->portGroupIs("dvportgroup-13");
  dpg->pgNameIs("DC0_DVPG0");
  // Ties the port group to the switch created above; the tree lists it under DVS0 because of this
  // reference.
  dpg->switchRefIs("dvs-11");
  dpg->vlanIdIs(100);
  dpg->accessVlanIdIs("100");

  // The second argument is the number printed as "hostId" in the JSON and as "id 1" in the tree.
  auto host = vi->esxHostIs("host-21", 1);
  host->hostNameIs("esx-01");
  host->dcRefIs("datacenter-2");
  auto pnic = host->pnicIs("vmnic0", 1);
  pnic->macAddressIs("00:0c:29:aa:bb:01");
  pnic->speedIs(Interface::EthSpeedInstance(3));
  pnic->peerIntfIs("Ethernet1");
  pnic->peerSysNameIs("switch-a");
  auto spg = host->portGroupIs("key-vim.host.PortGroup-VM Networkhost-21");
  spg->pgNameIs("VM Network");
  // This reference lacks the "host-21" that ends the switch key on the physical NIC and in the
  // vswitch collection. The tree is expected to print "switch vSwitch0" for both, so both forms
  // have to lead to the same name.
  spg->switchRefIs("key-vim.host.VirtualSwitch-vSwitch0");
  pnic->switchIdIs("key-vim.host.VirtualSwitch-vSwitch0host-21");
  host->vswitchIs("key-vim.host.VirtualSwitch-vSwitch0host-21", "vSwitch0");
  // The VMkernel is kept as a VM under the host's own reference. The collection therefore holds
  // two VMs, while the tree and the counts show one.
  auto kernel = vi->vmIs("host-21");
  kernel->vmNameIs("VMKernel");
  // The host points to a VM that the root also holds, so the JSON prints its name here, "host-21",
  // and not the object a second time.
  host->vmIs(kernel);
  auto vmk = host->vnicIs("vmk0");
  vmk->macAddressIs("00:50:56:01:02:03");
  vmk->vnicTypeIs(vmKernelNic);
  // The result of parse is dereferenced unchecked, which is fine only for a literal known to be a
  // valid address.
  vmk->ipAddrWithMaskIs(*Pelnix::IpAddrWithMask::parse("10.0.0.5/24"));
  // The same interface also sits on the VMkernel VM, here with nothing but its type. The tree
  // prints one vmk0 line, with the MAC and address set on the host's side.
  kernel->vnicIs("vmk0")->vnicTypeIs(vmKernelNic);

  auto vm = vi->vmIs("vm-31");
  // The quotes are there on purpose: JSON has to escape them, the tree and the change lines print
  // them as they are.
  vm->vmNameIs("web \"01\"");
  vm->hostRefIs("host-21");
  vm->powerStateIs(true);
  auto nic = vm->vnicIs("4000");
  nic->macAddressIs("00:50:56:aa:00:01");
  nic->portGroupIs("dvportgroup-13");
  nic->portKeyIs("7");
  nic->labelIs("Network adapter 1");
  return vi;
}

TEST(AgentJson, WriterEscapesAndKeepsOutputValid) {
  EXPECT_EQ(JsonWriter::quote("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
  EXPECT_EQ(JsonWriter::quote("caf\xc3\xa9"), "\"caf\xc3\xa9\"");       // UTF-8 passes unchanged
  // Bytes that are not UTF-8 each become a lone low surrogate U+DC80..U+DCFF, which valid text never
  // produces: the output parses and different bytes stay different texts.
  EXPECT_EQ(JsonWriter::quote("bad\xff\xc3"), "\"bad\\udcff\\udcc3\"");
  EXPECT_EQ(JsonWriter::quote("\xed\xa0\x80"), "\"\\udced\\udca0\\udc80\"");  // an encoded surrogate
  EXPECT_EQ(JsonWriter::quote("\xef\xbf\xbd"), "\"\xef\xbf\xbd\"");  // a real U+FFFD passes unchanged

  // Without an argument the writer indents by two blanks and ends with a newline. The tests below
  // pass -1 and get everything on one line with no newline at the end.
  JsonWriter w;
  w.beginObject();
  w.key("n");
  // The largest 64-bit value has to be written as an integer: through a double it would be rounded
  // to 18446744073709551616.
  w.value(std::uint64_t{18446744073709551615u});
  w.key("d");
  w.value(0.5);
  w.key("nan");
  // Zero by zero gives NaN, for which JSON has no number, so null is expected.
  w.value(0.0 / 0.0);
  w.key("empty");
  // An empty object stays "{}" on the line of its key, while the array below is spread over
  // several lines.
  w.beginObject();
  w.endObject();
  w.key("list");
  w.beginArray();
  w.value(true);
  w.null();
  w.endArray();
  w.endObject();
  EXPECT_EQ(w.text(),
            "{\n  \"n\": 18446744073709551615,\n  \"d\": 0.5,\n  \"nan\": null,\n  \"empty\": {},\n"
            "  \"list\": [\n    true,\n    null\n  ]\n}\n");
}

// Ids are keys: two that differ only in bytes that are not UTF-8 must stay two keys.
TEST(AgentJson, IdsThatAreNotUtf8StayDistinctKeys) {
  auto vi = vIFactory("vi");
  // The bytes 0xFE and 0xFF occur nowhere in UTF-8, and the third id holds a real U+FFFD. A writer
  // that put U+FFFD for bad bytes would give all three VMs the same key.
  vi->vmIs("vm-\xfe")->vmNameIs("a");
  vi->vmIs("vm-\xff")->vmNameIs("b");
  vi->vmIs("vm-\xef\xbf\xbd")->vmNameIs("c");
  JsonWriter w(-1);
  writeJson(w, *vi);
  const std::string j = w.text();
  // Each piece ties a key to the name of its own VM, so swapped keys would fail as well as merged
  // ones.
  for (const char* piece : {"\"vm-\\udcfe\":{\"vmName\":\"a\"", "\"vm-\\udcff\":{\"vmName\":\"b\"",
                            "\"vm-\xef\xbf\xbd\":{\"vmName\":\"c\""}) {
    EXPECT_NE(j.find(piece), std::string::npos) << piece << "\n" << j;
  }
}

TEST(AgentJson, EveryAttributeOfEveryModelTypeHasAPrinter) {
  // The result is compared with an empty text and not just tested, so a failure shows what
  // missingPrinters returned. Each type is named here by hand; a new model type is covered only
  // once it gets its own line.
  EXPECT_EQ(missingPrinters<VI>(), "");
  EXPECT_EQ(missingPrinters<EsxHost>(), "");
  EXPECT_EQ(missingPrinters<Vm>(), "");
  EXPECT_EQ(missingPrinters<Vnic>(), "");
  EXPECT_EQ(missingPrinters<Pnic>(), "");
  EXPECT_EQ(missingPrinters<PortGroup>(), "");
  EXPECT_EQ(missingPrinters<DVS>(), "");
  EXPECT_EQ(missingPrinters<IntfToEsxMap>(), "");
  EXPECT_EQ(missingPrinters<VS>(), "");
  EXPECT_EQ(missingPrinters<VxlanSegment>(), "");
  EXPECT_EQ(missingPrinters<NetworkScope>(), "");
  EXPECT_EQ(missingPrinters<VniRange>(), "");
  EXPECT_EQ(missingPrinters<MulticastAddrRange>(), "");
  EXPECT_EQ(missingPrinters<Cluster>(), "");
}

// Whether the attribute visitor offers a read of attribute A.
template <class A>
constexpr bool readable = requires(const typename A::Owner& o) { A::get(o); };

// A password has no read on the visitor, so no printer can show it; both print "***".
TEST(AgentJson, PasswordsArePrintedAsStars) {
  // Checked at compile time. The url attribute is included as a counterexample: were readable
  // false for everything, the password check alone would still pass.
  static_assert(readable<ViConfig::MoxAttr_url> && !readable<ViConfig::MoxAttr_password>);
  static_assert(!readable<VsConfig::MoxAttr_password>);
  auto vc = viConfigFactory("vc");
  vc->urlIs("https://vc.example/sdk");
  vc->passwordIs("hunter2");
  JsonWriter w(-1);
  writeEntityJson(w, *vc);
  // Attributes that were not set are printed too, with their defaults, so the whole text can be
  // compared.
  EXPECT_EQ(w.text(), "{\"url\":\"https://vc.example/sdk\",\"username\":\"\",\"password\":\"***\",\"caFile\":\"\","
                      "\"insecureSkipVerify\":false}");
  auto vsm = vsConfigFactory("vsm");
  vsm->passwordIs("hunter2");
  // The value comes as JSON text, hence the quotes around the stars.
  EXPECT_EQ(attributeText(*vsm, VsConfig::kPassword).value, "\"***\"");
}

TEST(AgentJson, KeysAreAttributeNamesAndCollectionsAreKeyedByMember) {
  auto vi = smallInventory();
  JsonWriter w(-1);
  writeJson(w, *vi);
  const std::string j = w.text();
  // Looks for a fragment and not the whole document, so an attribute added elsewhere does not
  // break the check; on failure the full JSON is printed.
  auto has = [&](const std::string& piece) { EXPECT_NE(j.find(piece), std::string::npos) << piece << "\n" << j; };
  // The root's attributes in declaration order, from connected (258) to responsesWithCallback (278).
  EXPECT_EQ(j.rfind("{\"connected\":false,\"switchId\":\"\",\"dvsName\":\"\",\"portGroup\":{", 0), 0u) << j;
  EXPECT_NE(j.find(",\"initialWaitForUpdate\":false,\"initialSync\":false,\"responsesWithCallback\":{}}"),
            std::string::npos);
  // The closing braces belong to the check: nothing follows dvsName in the switch, and the
  // collection has no second member.
  has("\"dvs\":{\"dvs-11\":{\"uuId\":\"50 1e 2a\",\"dvsName\":\"DVS0\"}}");
  has("\"dcRefTodcName\":{\"datacenter-2\":\"DC0\"}");
  // Collections are sorted by key; the VMkernel VM sits among the VMs under the host's reference.
  has("\"vm\":{\"host-21\":{\"vmName\":\"VMKernel\"");
  has("\"vm-31\":{\"vmName\":\"web \\\"01\\\"\",\"hostRef\":\"host-21\",\"hostName\":\"\",\"ftStatus\":\"ftDisabled\"");
  has("\"powerState\":true,\"vnic\":{\"4000\":{\"macAddress\":\"00:50:56:aa:00:01\",\"ipAddrWithMask\":\"0.0.0.0/0\","
      "\"portKey\":\"7\"");
  has("\"stats\":{\"outUcastPkts\":0,");
  has("\"operStatus\":\"intfOperUp\",\"linkStatus\":\"linkStatusUnknown\",\"mtu\":0,\"vnicType\":\"virtualMachineNic\"}");
  has("\"esxHost\":{\"host-21\":{\"hostId\":1,\"hostName\":\"esx-01\"");
  has("\"pnic\":{\"vmnic0\":{\"pnicId\":1,\"macAddress\":\"00:0c:29:aa:bb:01\"");
  has("\"speed\":\"speed1Gbps\"");
  // A collection of plain strings becomes an object from key to string.
  has("\"vswitch\":{\"key-vim.host.VirtualSwitch-vSwitch0host-21\":\"vSwitch0\"}");
  has("\"vm\":\"host-21\",\"pnicId\":");  // the host's VMkernel VM, by name
  has("\"ipAddrWithMask\":\"10.0.0.5/24\"");
  has("\"vnicType\":\"vmKernelNic\"");

  const AttributeText t = attributeText(*vi->vm("vm-31"), Vm::kPowerState);
  EXPECT_EQ(t.name, "powerState");
  EXPECT_EQ(t.value, "true");
  // A number that belongs to no attribute gives an empty name and no error.
  EXPECT_EQ(attributeText(*vi->vm("vm-31"), 999).name, "");
}

TEST(AgentJson, VshieldModel) {
  auto vs = vSFactory("vs");
  auto seg = vs->vxlanSegmentIs("virtualwire-1", vsVxlanSegment);
  seg->displayNameIs("web");
  seg->vniIs(5001);
  seg->multicastIpAddrIs(*Pelnix::IpAddr::parse("239.0.0.1"));
  // The port group is a key in a collection of flags, printed as "dvportgroup-61":true in the JSON
  // and by its key alone in the tree.
  seg->dvsPortGroupIs("dvportgroup-61", true);
  JsonWriter w(-1);
  writeJson(w, *vs);
  // Compared whole, so this also fixes that empty collections are printed as {} and that the
  // segment's unset attributes stay in.
  EXPECT_EQ(w.text(),
            "{\"vxlanSegment\":{\"virtualwire-1\":{\"vsDataType\":\"vsVxlanSegment\",\"displayName\":\"web\","
            "\"description\":\"\",\"revision\":0,\"vni\":5001,\"multicastIpAddr\":\"239.0.0.1\",\"networkScope\":\"\","
            "\"dvsPortGroup\":{\"dvportgroup-61\":true}}},\"networkScope\":{},\"vniRange\":{},"
            "\"multicastAddrRange\":{},\"cluster\":{}}");
  EXPECT_NE(vshieldTree(*vs).find("segment web (virtualwire-1)  vni 5001  multicast 239.0.0.1  port group "
                                  "dvportgroup-61"),
            std::string::npos);
}

TEST(AgentTree, HostsVmsAndSwitches) {
  auto vi = smallInventory();
  // The VMkernel VM is left out of the VMs. The two port groups are the host's standard one and
  // the distributed one, and the words follow the number: "1 host" but "2 port groups".
  EXPECT_EQ(countsText(countInventory(*vi)), "1 host, 1 VM, 3 NICs, 2 port groups, 1 switch");
  const std::string tree = inventoryTree(*vi);
  // Hosts come first, then VMs, then distributed switches, with members indented by two blanks.
  // vSwitch0 has no entry of its own and is only named on the lines that refer to it.
  EXPECT_EQ(tree,
            "vCenter inventory: 1 host, 1 VM, 3 NICs, 2 port groups, 1 switch\n"
            "host esx-01 (host-21)  datacenter DC0  id 1\n"
            "  pnic vmnic0  mac 00:0c:29:aa:bb:01  speed1Gbps  switch vSwitch0  neighbour switch-a Ethernet1\n"
            "  port group VM Network  vlan 0  switch vSwitch0\n"
            "  vmk vmk0  mac 00:50:56:01:02:03  10.0.0.5/24\n"
            "vm web \"01\" (vm-31)  on esx-01  powered on\n"
            "  nic 4000 \"Network adapter 1\"  mac 00:50:56:aa:00:01  port group DC0_DVPG0 (dvportgroup-13)  "
            "port key 7\n"
            "switch DVS0 (dvs-11)  uuid 50 1e 2a\n"
            "  port group DC0_DVPG0 (dvportgroup-13)  vlan 100\n");
  EXPECT_EQ(neighbourMap(*vi),
            "interface-to-host map (CDP/LLDP network hints)\n"
            "  switch-a Ethernet1 -> esx-01 vmnic0\n");
  // Clears both halves of what the NIC knows of its neighbour, so the map has to say that none was
  // reported.
  vi->esxHost("host-21")->pnic("vmnic0")->peerIntfIs("");
  vi->esxHost("host-21")->pnic("vmnic0")->peerSysNameIs("");
  // The other source of the map: an entry keyed by interface name, whose host reference is
  // resolved to "esx-01". No answers are recorded for it, hence "answers 0".
  vi->intfToEsxMapIs("Ethernet7")->hostRefIs("host-21");
  vi->intfToEsxMap("Ethernet7")->vmnicKeyIs("vmnic0");
  EXPECT_EQ(neighbourMap(*vi),
            "interface-to-host map (CDP/LLDP network hints)\n"
            "  no neighbour reported by the 1 physical NIC (their switches send no CDP or LLDP)\n"
            "  interface Ethernet7 -> esx-01  vmnic vmnic0  answers 0\n");
}

class AgentWatch : public ::testing::Test {
 protected:
  // The callback writes to lines_, which is declared before watch_ and so is constructed earlier
  // and destroyed later than the object that holds the callback.
  AgentWatch() : watch_([this](const std::string& l) { lines_.push_back(l); }) {}
  std::vector<std::string> lines_;
  ChangeWatch watch_;
};

TEST_F(AgentWatch, ChangesAfterPrintingIsOnIncludingMembersThatCameBefore) {
  Mox::ActivityLockAnchor lock;  // reactors run under the activity lock, as on the workers
  auto vi = smallInventory();
  // Starts before printing is on: objects already in the inventory and those added from now on are
  // both followed silently.
  watch_.watch(vi);
  auto late = vi->vmIs("vm-40");  // while printing is off: watched, not printed
  late->vnicIs("4000");
  // Neither the watch itself nor the new VM and its NIC may have produced a line so far.
  EXPECT_TRUE(lines_.empty());
  watch_.printingIs(true);

  vi->vm("vm-31")->powerStateIs(false);
  vi->vm("vm-31")->powerStateIs(false);  // unchanged: no line
  late->vmNameIs("db-01");
  late->vnic("4000")->macAddressIs("00:50:56:aa:00:02");
  late->vnic("4000")->activeIs(true);  // sweep book-keeping: no line
  // Instance 2 is the value printed as "linkUp".
  vi->esxHost("host-21")->pnic("vmnic0")->linkStatusIs(Interface::LinkStatusInstance(2));
  vi->esxHost("host-21")->portGroup("key-vim.host.PortGroup-VM Networkhost-21")->vlanIdIs(5);
  vi->esxHost("host-21")->vnicIs("vmk1");
  vi->esxHost("host-21")->vswitchIs("k2", "vSwitch1");
  vi->dcRefTodcNameDel("datacenter-2");
  // The VM has no name when it is added, so its first line is the bare "added vm vm-50"; once the
  // name is set, later lines read "vm new (vm-50)".
  auto added = vi->vmIs("vm-50");
  added->vmNameIs("new");
  // The line for the removal still carries the name, "removed vm new (vm-50)", so the label must
  // be available although the VM is leaving the collection.
  vi->vmDel("vm-50");
  vi->vm("vm-31")->vnicDel("4000");
  // The label shows the state after the change: the line begins with "switch DVS1" and not with
  // the old DVS0.
  vi->dvs("dvs-11")->dvsNameIs("DVS1");
  // The whole vector is compared, which fixes the order of the lines and proves that the repeated
  // powerState and the active flag added none.
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "vm web \"01\" (vm-31) powerState: false",
                        "vm db-01 (vm-40) vmName: \"db-01\"",
                        "vm db-01 (vm-40) nic 4000 macAddress: \"00:50:56:aa:00:02\"",
                        "host esx-01 (host-21) pnic vmnic0 linkStatus: \"linkUp\"",
                        "host esx-01 (host-21) port group VM Network (key-vim.host.PortGroup-VM Networkhost-21) "
                        "vlanId: 5",
                        "added host esx-01 (host-21) nic vmk1",
                        "host esx-01 (host-21) vswitch[\"k2\"]: \"vSwitch1\"",
                        "inventory dcRefTodcName[\"datacenter-2\"] removed",
                        "added vm vm-50",
                        "vm new (vm-50) vmName: \"new\"",
                        "removed vm new (vm-50)",
                        "removed vm web \"01\" (vm-31) nic 4000",
                        "switch DVS1 (dvs-11) dvsName: \"DVS1\"",
                    }));
}

TEST_F(AgentWatch, VshieldObjects) {
  Mox::ActivityLockAnchor lock;
  auto vs = vSFactory("vs");
  watch_.watch(vs);
  watch_.printingIs(true);
  // A range has no display name here, so its lines carry only the key.
  auto r = vs->vniRangeIs("1", vsVniRange);
  r->beginIs(5000);
  r->revisionIs(2);
  vs->vniRangeDel("1");
  // Addresses, as the JSON model prints them.
  vs->vxlanSegmentIs("virtualwire-1", vsVxlanSegment)->multicastIpAddrIs(Pelnix::IpAddr(0xef00000c));
  vs->multicastAddrRangeIs("3", vsMulticastAddrRange)->endIs(Pelnix::IpAddr(0xef03000f));
  EXPECT_EQ(lines_, (std::vector<std::string>{"added VNI range 1", "VNI range 1 begin: 5000", "VNI range 1 revision: 2",
                                              "removed VNI range 1", "added segment virtualwire-1",
                                              "segment virtualwire-1 multicastIpAddr: \"239.0.0.12\"",
                                              "added multicast range 3", "multicast range 3 end: \"239.3.0.15\""}));
}

// A member that generic access cannot hand out still gives its line, without a value.
TEST_F(AgentWatch, AChangeItCannotReadIsPrintedAsChanged) {
  Mox::ActivityLockAnchor lock;
  // Has one attribute of each sort: handle, whose value cannot be read, and count, whose value
  // can.
  auto h = AgentTest::holderFactory("h1");
  watch_.watch(h);
  watch_.printingIs(true);
  h->handleIs(7);
  // Shows that the missing value belongs to handle alone: the next change on the same object is
  // printed with its value.
  h->countIs(3);
  EXPECT_EQ(lines_, (std::vector<std::string>{"h1 handle changed", "h1 count: 3"}));
}

}  // namespace
}  // namespace ombrix::agent
