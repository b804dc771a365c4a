// The update dispatcher and the processors of switches, datacenters, compute resources, port groups,
// virtual machines and their NICs, driven with hand-built update sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mox/ActivityLock.h"
#include "tests/vim25/VimTestObjects.h"
#include "vcenter/DatacenterUpdates.h"
#include "vcenter/DvsUpdates.h"
#include "vcenter/UpdateDispatch.h"
#include "vcenter/VmUpdates.h"
#include "vim25/VimBinding.h"

namespace Ombrix {
namespace {

using ombrix::test::make;
using ombrix::test::powerState;
using ombrix::test::ref;
using ombrix::test::stringValue;
using ombrix::test::text;
using ombrix::test::UpdateSetBuilder;
using Log = std::vector<std::string>;

// What the root's reactors hear, as "collection key" lines.
class RootWatcher : public VI::Notifiee {
 public:
  // The watcher keeps the bare pointer, so the log must outlive it.
  explicit RootWatcher(Log* log) : log_(log) {}
  // Each handler logs the key without saying whether the entry was added, changed or removed. A
  // create followed by a delete therefore gives the same line twice.
  void onDvs(const Mox::Name& n) override { add("dvs", n.str()); }
  void onPortGroup(const Mox::Name& n) override { add("portGroup", n.str()); }
  void onDcRefTodcName(const Mox::String8& k) override { add("dcRefTodcName", k.str()); }
  void onHostFolderTodcRef(const Mox::String8& k) override { add("hostFolderTodcRef", k.str()); }
  void onCompResToHostFolder(const Mox::String8& k) override { add("compResToHostFolder", k.str()); }
  void onVm(const Mox::Name& n) override { add("vm", n.str()); }
  void onModifiedVms(const Mox::String8& k) override { add("modifiedVms", k.str()); }
  using VI::Notifiee::onCompResToHostFolder;
  using VI::Notifiee::onDcRefTodcName;
  using VI::Notifiee::onDvs;
  using VI::Notifiee::onHostFolderTodcRef;
  using VI::Notifiee::onModifiedVms;
  using VI::Notifiee::onPortGroup;
  using VI::Notifiee::onVm;

 private:
  // For example, add("vm", "vm-1") appends the line "vm vm-1".
  void add(const char* what, const std::string& key) { log_->push_back(std::string(what) + " " + key); }
  Log* log_;
};

// What one NIC's reactors hear, by attribute name.
class VnicWatcher : public Vnic::Notifiee {
 public:
  // The lines carry no NIC name, so a log shared by watchers of two NICs could not tell them
  // apart.
  explicit VnicWatcher(Log* log) : log_(log) {}
  void onMacAddress() override { log_->push_back("macAddress"); }
  void onLabel() override { log_->push_back("label"); }
  void onSwitchId() override { log_->push_back("switchId"); }
  void onPortKey() override { log_->push_back("portKey"); }
  void onPortGroup() override { log_->push_back("portGroup"); }
  void onActive() override { log_->push_back("active"); }
  void onConfigId() override { log_->push_back("configId"); }

 private:
  Log* log_;
};

// W must be constructible from the log pointer, and its notifierIs must accept an E. A test
// attaches the watcher after its preparation, or clears the log, so that the log shows just the
// step being checked.
template <class W, class E>
Mox::Ptr<W> watch(const Mox::Ptr<E>& entity, Log* log) {
  auto w = Mox::makePtr<W>(log);
  w->isRegisteredNotifieeIs(true);
  w->notifierIs(entity);
  w->isWeakReferenceIs(true);
  return w;
}

// Base of the fixtures below: one() builds a set with a single object, apply() sends it through
// processUpdates, and the tests read the outcome from vi and log. Member order matters, since
// members are destroyed in reverse: the watcher goes before the log it writes to, and the lock is
// released after the inventory is gone.
struct Processors : ::testing::Test {
  // One object update, applied through the dispatcher as the update loop does.
  ns2__UpdateSet* one(const std::string& kind, const std::string& type, const std::string& id,
                      const std::vector<std::pair<std::string, xsd__anyType*>>& changes = {}) {
    UpdateSetBuilder b(soap, "1");
    b.object(kind, type, id);
    // The changes are a list and not a map, so they keep their order and one property may occur
    // twice in an update.
    for (const auto& [name, val] : changes) b.change(name, val);
    return b.build();
  }
  void apply(ns2__UpdateSet* set, UpdateProcessor processor, const char* type) {
    // The last two arguments are the same whatever kind the set carries; enter, modify and leave
    // all reach the processor with them.
    processUpdates(vi, set, processor, type, true, ObjectUpdateKind::modify);
  }
  void apply(const std::string& kind, const std::string& type, const std::string& id, UpdateProcessor processor,
             const std::vector<std::pair<std::string, xsd__anyType*>>& changes = {}) {
    // The same type goes into the object and into the dispatcher call, so the update matches the
    // type asked for.
    apply(one(kind, type, id, changes), processor, type.c_str());
  }

  ns2__ManagedObjectReference* mor(const std::string& type, const std::string& id) { return ref(soap, type, id); }

  // Declared before soap, which is taken from its context.
  VimBinding vim;
  struct soap* soap = vim.context();
  // The update loop holds the activity lock around every processor.
  std::unique_ptr<Mox::ActivityLockAnchor> lock = std::make_unique<Mox::ActivityLockAnchor>();
  // googletest builds a new fixture for each test, so every test begins with its own inventory.
  VI::Ptr vi = vIFactory("vi");
  Log log;
  // Listens from construction on, so the log also holds what a derived SetUp() or the first steps
  // of a test cause. Tests clear it before the step they check.
  Mox::Ptr<RootWatcher> rootWatcher = watch<RootWatcher>(vi, &log);
};

// ---------------------------------------------------------------------------------------------------
// Dispatcher (what each pass takes is tested with the update loop's routing, in UpdateSetTest.cpp)

void failOn2(ns2__ObjectUpdate* update, VI::Ptr vi) {
  // Accepted objects are recorded in modifiedVms, which the root watcher logs, so the log tells
  // which of them got through.
  if (update->obj->__item == "2") throw std::invalid_argument("malformed");
  vi->modifiedVmsIs(Mox::String8(update->obj->__item), Mox::String8());
}
// An int is not derived from std::exception, so a handler for that type does not catch it.
void failHard(ns2__ObjectUpdate*, VI::Ptr) { throw 42; }

TEST_F(Processors, AFailingObjectUpdateIsSkippedAndTheRestApplied) {
  UpdateSetBuilder b(soap, "1");
  // The failing object stands in the middle, so the result shows both that earlier work is kept
  // and that the walk goes on.
  b.object("enter", "VirtualMachine", "1").object("enter", "VirtualMachine", "2").object("enter", "VirtualMachine", "3");
  processUpdates(vi, b.build(), failOn2, "VirtualMachine", true, ObjectUpdateKind::modify);
  EXPECT_EQ(log, (Log{"modifiedVms 1", "modifiedVms 3"}));
  // Only std::exception is skipped; anything else (a SoapException) ends the walk.
  EXPECT_THROW(processUpdates(vi, b.build(), failHard, "VirtualMachine", true, ObjectUpdateKind::modify), int);
}

// ---------------------------------------------------------------------------------------------------
// Datacenters and compute resources

TEST_F(Processors, DatacenterEnterRenameAndLeave) {
  apply("enter", "Datacenter", "dc-1", processDCUpdates,
        {{"name", stringValue(soap, "DC0")}, {"hostFolder", mor("Folder", "group-h1")}, {"other", nullptr}});
  // The two maps run in opposite directions: the name is found by the datacenter's reference, but
  // the datacenter is found by its host folder.
  EXPECT_EQ(vi->dcRefTodcName("dc-1"), "DC0");
  EXPECT_EQ(vi->hostFolderTodcRef("group-h1"), "dc-1");
  log.clear();

  apply("modify", "Datacenter", "dc-1", processDCUpdates, {{"name", stringValue(soap, "DC-renamed")}});
  EXPECT_EQ(vi->dcRefTodcName("dc-1"), "DC-renamed");
  // A modify that carries just the name leaves the host folder entry alone, so there is exactly
  // one line.
  EXPECT_EQ(log, (Log{"dcRefTodcName dc-1"}));

  // A changed host folder adds an entry; the leave removes every entry naming the datacenter.
  apply("modify", "Datacenter", "dc-1", processDCUpdates, {{"hostFolder", mor("Folder", "group-h2")}});
  // A second datacenter with its own folder shows that the leave of dc-1 takes no more than the
  // entries of dc-1.
  apply("enter", "Datacenter", "dc-2", processDCUpdates, {{"hostFolder", mor("Folder", "group-h3")}});
  // By now group-h1 and group-h2 both map to dc-1. The datacenter is the value there and not the
  // key, so both have to be found by value.
  apply("leave", "Datacenter", "dc-1", processDCUpdates);
  // A key that is not in the map reads as an empty string.
  EXPECT_EQ(vi->dcRefTodcName("dc-1"), "");
  EXPECT_EQ(vi->hostFolderTodcRef("group-h1"), "");
  EXPECT_EQ(vi->hostFolderTodcRef("group-h2"), "");
  EXPECT_EQ(vi->hostFolderTodcRef("group-h3"), "dc-2");
}

// The name comes as a reference, the host folder as a string, and then the name again as null.
// None of them may leave an entry, not even an empty one.
TEST_F(Processors, DatacenterValuesOfTheWrongTypeAreIgnored) {
  apply("enter", "Datacenter", "dc-1", processDCUpdates,
        {{"name", mor("Folder", "x")}, {"hostFolder", stringValue(soap, "group-h1")}, {"name", nullptr}});
  EXPECT_TRUE(log.empty());
}

TEST_F(Processors, ComputeResourceParent) {
  // Standalone and cluster compute resources share one processor and one map; the type affects
  // just which objects the dispatcher passes on.
  apply("enter", "ComputeResource", "domain-s1", processCompResUpdates, {{"parent", mor("Folder", "group-h4")}});
  apply("enter", "ClusterComputeResource", "domain-c1", processCompResUpdates,
        {{"name", stringValue(soap, "C0")}, {"parent", mor("Folder", "group-h5")}});
  EXPECT_EQ(vi->compResToHostFolder("domain-s1"), "group-h4");
  EXPECT_EQ(vi->compResToHostFolder("domain-c1"), "group-h5");
  log.clear();

  // Without a parent among the changes the entry is not written again, so nothing is notified.
  apply("modify", "ComputeResource", "domain-s1", processCompResUpdates, {{"name", stringValue(soap, "x")}});
  EXPECT_TRUE(log.empty());
  apply("leave", "ClusterComputeResource", "domain-c1", processCompResUpdates);
  // This one was never entered. Its leave is accepted silently, and the log below has a line for
  // domain-c1 alone.
  apply("leave", "ClusterComputeResource", "domain-c9", processCompResUpdates);
  EXPECT_EQ(log, (Log{"compResToHostFolder domain-c1"}));
  EXPECT_EQ(vi->compResToHostFolder("domain-s1"), "group-h4");
}

// ---------------------------------------------------------------------------------------------------
// Distributed switches and port groups

TEST_F(Processors, SwitchEnterModifyLeave) {
  const char* type = "VmwareDistributedVirtualSwitch";
  // An enter without properties already creates the switch; its name and UUID stay empty until a
  // modify brings them.
  apply("enter", type, "dvs-1", processDVSUpdates);
  ASSERT_TRUE(vi->dvs("dvs-1"));
  EXPECT_EQ(vi->dvs("dvs-1")->dvsName(), "");
  apply("modify", type, "dvs-1", processDVSUpdates,
        {{"name", stringValue(soap, "DVS0")}, {"uuid", stringValue(soap, "50 1a")}, {"config", nullptr}});
  EXPECT_EQ(vi->dvs("dvs-1")->dvsName(), "DVS0");
  EXPECT_EQ(vi->dvs("dvs-1")->uuId(), "50 1a");
  apply("leave", type, "dvs-1", processDVSUpdates);
  // A leave for a switch that the inventory does not hold has no effect and notifies nobody.
  apply("leave", type, "dvs-2", processDVSUpdates);
  EXPECT_FALSE(vi->dvs("dvs-1"));
  // One line is from the creation and one from the removal. The modify between them changes
  // attributes of the switch, which the root's reactors do not hear about.
  EXPECT_EQ(log, (Log{"dvs dvs-1", "dvs dvs-1"}));
}

// Describes the configuration to build. The id counts for vlanId and the ranges for trunk. With
// none the VMware port setting has no VLAN specification, and with notVmware the setting is of the
// base type.
struct Vlan {
  enum Kind { none, vlanId, trunk, pvlan, notVmware } kind;
  int id = 0;
  std::vector<std::pair<int, int>> ranges;
};

struct PortGroups : Processors {
  // Builds the config property. A null dvs leaves the switch reference out, as a partial
  // configuration would.
  ns2__DVPortgroupConfigInfo* config(const Vlan& vlan, const char* dvs = "dvs-1") {
    auto* c = make<ns2__DVPortgroupConfigInfo>(soap);
    if (dvs != nullptr) c->distributedVirtualSwitch = mor("VmwareDistributedVirtualSwitch", dvs);
    if (vlan.kind == Vlan::notVmware) {
      // The base setting is not a VMwareDVSPortSetting, so a processor that looks for that type
      // finds no VLAN information here.
      c->defaultPortConfig = make<ns2__DVPortSetting>(soap);
      return c;
    }
    auto* setting = make<ns2__VMwareDVSPortSetting>(soap);
    c->defaultPortConfig = setting;
    if (vlan.kind == Vlan::vlanId) {
      auto* spec = make<ns2__VmwareDistributedVirtualSwitchVlanIdSpec>(soap);
      spec->vlanId = vlan.id;
      setting->vlan = spec;
    } else if (vlan.kind == Vlan::trunk) {
      auto* spec = make<ns2__VmwareDistributedVirtualSwitchTrunkVlanSpec>(soap);
      // Ranges are passed on unchecked, so a case can hand in reversed or out-of-range limits.
      for (auto [s, e] : vlan.ranges) {
        auto* r = make<ns2__NumericRange>(soap);
        r->start = s;
        r->end = e;
        spec->vlanId.push_back(r);
      }
      setting->vlan = spec;
    } else if (vlan.kind == Vlan::pvlan) {
      auto* spec = make<ns2__VmwareDistributedVirtualSwitchPvlanSpec>(soap);
      // No expected value in the cases contains 7, so a private VLAN id that leaked into the port
      // group would show.
      spec->pvlanId = 7;
      setting->vlan = spec;
    }
    return c;
  }
  // The modify also creates the port group if the inventory lacks it, which the case loop relies
  // on after deleting pg-1. Virtual machines differ: a modify for an absent one is ignored.
  PortGroup::Ptr configure(const Vlan& vlan, const char* dvs = "dvs-1") {
    apply("modify", "DistributedVirtualPortgroup", "pg-1", processPortGroupUpdates, {{"config", config(vlan, dvs)}});
    return vi->portGroup("pg-1");
  }
  // The port group starts with a name and no configuration, so each test supplies its own VLAN.
  void SetUp() override {
    apply("enter", "DistributedVirtualPortgroup", "pg-1", processPortGroupUpdates,
          {{"name", stringValue(soap, "DC0_DVPG0")}});
  }
};

// A range starting at 0 is raised to 1, so 0-4094 becomes "1-4094" and 0-0 becomes "1-1". Ranges
// with a negative start, an end above 4094 or reversed limits are dropped whole: of 0-0, 5-4095,
// 10-5, -3-2 and 4094-4094 there remains "1-1,4094-4094".
TEST_F(PortGroups, VlanSpecifications) {
  struct Case {
    Vlan vlan;
    // From here on the fields are the state expected after the case's configuration has been
    // applied.
    bool trunk;
    // The access text is empty for VLAN 0 and for 4095, although the number beside it still takes
    // the value sent. The trunk text outlives a change to an access VLAN, as the "2-3" in those
    // rows shows.
    std::string allowed, access;
    // A setting without a VLAN specification clears the trunk flag and the access text but keeps
    // this number at 9. A private VLAN or a setting of the base type changes none of the four.
    Mox::U32 vlanId;
  };
  // Starting from a port group that has both an access VLAN and a trunk text, so that what a
  // specification leaves alone shows.
  const Case cases[] = {
      {{Vlan::trunk, 0, {{0, 4094}}}, true, "1-4094", "9", 9},
      {{Vlan::trunk, 0, {{100, 200}, {300, 300}}}, true, "100-200,300-300", "9", 9},
      {{Vlan::trunk, 0, {{0, 0}, {5, 4095}, {10, 5}, {-3, 2}, {4094, 4094}}}, true, "1-1,4094-4094", "9", 9},
      {{Vlan::trunk, 0, {}}, true, "", "9", 9},
      {{Vlan::vlanId, 100, {}}, false, "2-3", "100", 100},
      {{Vlan::vlanId, 0, {}}, false, "2-3", "", 0},
      {{Vlan::vlanId, 4095, {}}, false, "2-3", "", 4095},
      {{Vlan::vlanId, 4094, {}}, false, "2-3", "4094", 4094},
      {{Vlan::none, 0, {}}, false, "2-3", "", 9},
      {{Vlan::pvlan, 0, {}}, true, "2-3", "9", 9},
      {{Vlan::notVmware, 0, {}}, true, "2-3", "9", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allowed + "/" + c.access + "/" + std::to_string(c.vlanId));
    // Deleting the port group keeps one case's leftovers out of the next.
    vi->portGroupDel("pg-1");
    // Order matters: the access VLAN 9 comes first and the trunk second, because a trunk leaves
    // the access fields alone. Each case thus starts as a trunk with "2-3", "9" and 9. The switch
    // is dvs-0 so that the later move to dvs-1 can be seen.
    configure({Vlan::vlanId, 9, {}}, "dvs-0");
    configure({Vlan::trunk, 0, {{2, 3}}}, "dvs-0");
    PortGroup::Ptr pg = configure(c.vlan);
    EXPECT_EQ(pg->switchRef(), "dvs-1");
    EXPECT_EQ(pg->trunk(), c.trunk);
    EXPECT_EQ(pg->trunkAllowedVlans(), c.allowed);
    EXPECT_EQ(pg->accessVlanId(), c.access);
    EXPECT_EQ(pg->vlanId(), c.vlanId);
  }
}

TEST_F(PortGroups, NameConfigAndLeave) {
  // The same entity is held through all the modifies below, so the checks on pg also show that it
  // is updated in place.
  PortGroup::Ptr pg = vi->portGroup("pg-1");
  ASSERT_TRUE(pg);
  EXPECT_EQ(pg->pgName(), "DC0_DVPG0");
  // A configuration without a switch keeps the switch reference and still applies its VLAN.
  configure({Vlan::vlanId, 20, {}});
  configure({Vlan::vlanId, 30, {}}, nullptr);
  EXPECT_EQ(pg->switchRef(), "dvs-1");
  EXPECT_EQ(pg->vlanId(), 30u);
  // Values of the wrong type change nothing.
  apply("modify", "DistributedVirtualPortgroup", "pg-1", processPortGroupUpdates,
        {{"name", nullptr}, {"config", stringValue(soap, "x")}});
  EXPECT_EQ(pg->pgName(), "DC0_DVPG0");
  EXPECT_EQ(pg->vlanId(), 30u);

  log.clear();
  apply("leave", "DistributedVirtualPortgroup", "pg-1", processPortGroupUpdates);
  apply("leave", "DistributedVirtualPortgroup", "pg-1", processPortGroupUpdates);
  // Two leaves give one line, since the second finds nothing to remove.
  EXPECT_EQ(log, (Log{"portGroup pg-1"}));
  apply("enter", "DistributedVirtualPortgroup", "pg-1", processPortGroupUpdates);
  ASSERT_TRUE(vi->portGroup("pg-1"));
  // Entering again makes a new entity; the name and VLAN of the removed one do not come back.
  EXPECT_EQ(vi->portGroup("pg-1")->pgName(), "");
  // This is the value a port group has before a configuration arrives.
  EXPECT_EQ(vi->portGroup("pg-1")->eVlanId(), 4094u);
}

// ---------------------------------------------------------------------------------------------------
// Virtual machines and their NICs

struct Vms : Processors {
  // The key becomes the NIC's name in the inventory, so 4000 is found as "4000". A null mac, label
  // or backing leaves that field of the card unset.
  ns2__VirtualEthernetCard* card(int key, const char* mac, ns2__VirtualDeviceBackingInfo* backing,
                                 const char* label = nullptr) {
    auto* c = make<ns2__VirtualVmxnet3>(soap);
    c->key = key;
    if (mac != nullptr) c->macAddress = text(soap, mac);
    if (label != nullptr) {
      // The description exists only when there is a label, so a null label also means a card
      // without deviceInfo.
      c->deviceInfo = make<ns2__Description>(soap);
      c->deviceInfo->label = label;
    }
    c->backing = backing;
    return c;
  }
  // The switch UUID is required, while a null port key or port group key is left out of the
  // connection.
  ns2__VirtualDeviceBackingInfo* dvPort(const char* uuid, const char* portKey, const char* pgKey) {
    auto* b = make<ns2__VirtualEthernetCardDistributedVirtualPortBackingInfo>(soap);
    b->port = make<ns2__DistributedVirtualSwitchPortConnection>(soap);
    b->port->switchUuid = uuid;
    if (portKey != nullptr) b->port->portKey = text(soap, portKey);
    if (pgKey != nullptr) b->port->portgroupKey = text(soap, pgKey);
    return b;
  }
  // A standard network is known by its name alone, without a switch or a port.
  ns2__VirtualDeviceBackingInfo* network(const char* name) {
    auto* b = make<ns2__VirtualEthernetCardNetworkBackingInfo>(soap);
    b->deviceName = name;
    return b;
  }
  // The list replaces the whole device list, so a card that is left out counts as removed. Null
  // entries are allowed and are skipped by the processor.
  ns2__VirtualHardware* hardware(std::vector<ns2__VirtualEthernetCard*> cards) {
    auto* h = make<ns2__VirtualHardware>(soap);
    h->device.cards = std::move(cards);
    return h;
  }
  // Every update made here concerns vm-1; the kind decides whether it enters, changes or leaves.
  void vm(const char* kind, const std::vector<std::pair<std::string, xsd__anyType*>>& changes) {
    apply(kind, "VirtualMachine", "vm-1", processVMUpdates, changes);
  }
  // Inactive NICs are marked in the result, so a card that the sweep deactivated but did not
  // delete would fail the comparison. Sorting makes it independent of iteration order. The VM must
  // exist, as the lookup is not checked.
  std::vector<std::string> nics(const char* id = "vm-1") {
    std::vector<std::string> names;
    for (auto it = vi->vm(id)->vnicIteratorConst(); it; ++it) {
      names.push_back(it->name().str() + (it->active() ? "" : " inactive"));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // The host must be in the inventory first, because a VM update carries just the host's reference
  // and the name is looked up there.
  void SetUp() override { vi->esxHostIs("host-1", 1)->hostNameIs("esx1.example"); }
};

TEST_F(Vms, EnterWithEveryProperty) {
  vm("enter", {{"name", stringValue(soap, "web")},
               {"runtime.host", mor("HostSystem", "host-1")},
               {"runtime.powerState", powerState(soap, "poweredOn")},
               {"config.hardware", hardware({card(4000, "00:50:56:00:00:01", dvPort("uu", "12", "pg-1"), "NIC 1"),
                                             nullptr, card(4001, "00:50:56:00:00:02", network("VM Network"))})},
               {"config.ftInfo", make<ns2__FaultTolerancePrimaryConfigInfo>(soap)}});
  Vm::Ptr v = vi->vm("vm-1");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->vmName(), "web");
  EXPECT_EQ(v->hostRef(), "host-1");
  EXPECT_EQ(v->hostName(), "esx1.example");
  EXPECT_TRUE(v->powerState());
  EXPECT_EQ(v->ftStatus(), FTStatus::ftActive);
  // The null entry between the two cards neither adds a NIC nor stops the second card from being
  // applied.
  EXPECT_EQ(nics(), (std::vector<std::string>{"4000", "4001"}));
  EXPECT_EQ(vi->modifiedVms("vm-1"), "vm-1");

  Vnic::Ptr n = v->vnic("4000");
  EXPECT_EQ(n->macAddress(), "00:50:56:00:00:01");
  EXPECT_EQ(n->label(), "NIC 1");
  EXPECT_EQ(n->switchId(), "uu");
  EXPECT_EQ(n->portKey(), "12");
  EXPECT_EQ(n->portGroup(), "pg-1");
  EXPECT_EQ(n->configId(), 1u);
  EXPECT_EQ(n->vnicType(), PeerType::virtualMachineNic);
  // On a standard network the port group field holds the network's name, whereas on a distributed
  // port it holds the port group's key.
  EXPECT_EQ(v->vnic("4001")->portGroup(), "VM Network");
}

// The key -1 is taken like any other and gives a NIC named "-1".
TEST_F(Vms, HardwareChangesSweepExactlyTheVanishedCards) {
  vm("enter", {{"config.hardware", hardware({card(4000, "m0", nullptr), card(4001, "m1", nullptr),
                                             card(-1, "m2", nullptr)})}});
  EXPECT_EQ(nics(), (std::vector<std::string>{"-1", "4000", "4001"}));
  Log nicLog;
  // Attached after the enter, so the creation of the NIC is not in the log.
  auto w = watch<VnicWatcher>(vi->vm("vm-1")->vnic("4000"), &nicLog);

  // With this list the cards 4001 and -1 are not marked active again, and the sweep deletes them.
  // The MAC address of 4000 is unchanged and therefore not notified.
  vm("modify", {{"config.hardware", hardware({card(4000, "m0", nullptr)})}});
  EXPECT_EQ(nics(), (std::vector<std::string>{"4000"}));
  // A surviving card is marked inactive and back; only that and its counter notify.
  EXPECT_EQ(nicLog, (Log{"active", "active", "configId"}));

  // A value that is no VirtualHardware leaves the NICs alone.
  vm("modify", {{"config.hardware", stringValue(soap, "x")}, {"config.hardware", nullptr}});
  EXPECT_EQ(nics(), (std::vector<std::string>{"4000"}));
  // The counter stands at 2, one for the enter and one for the modify that carried a real card
  // list; the two unusable values did not raise it.
  EXPECT_EQ(vi->vm("vm-1")->vnic("4000")->configId(), 2u);
}

TEST_F(Vms, NicBackings) {
  // Sends a device list holding this one card. Card 4000 is in each list, so the sweep spares it
  // and n stays the same entity throughout.
  auto nic = [&](ns2__VirtualEthernetCard* c) {
    vm("modify", {{"config.hardware", hardware({c})}});
    return vi->vm("vm-1")->vnic("4000");
  };
  // The VM has to exist first, since a modify for an absent VM would be dropped.
  vm("enter", {});
  Vnic::Ptr n = nic(card(4000, "m", dvPort("uu", "12", "pg-1"), "NIC 1"));
  EXPECT_EQ(n->configId(), 1u);
  // To a standard port group: the distributed-port fields empty, the network's name as port group.
  nic(card(4000, "m", network("VM Network")));
  EXPECT_EQ(n->switchId(), "");
  EXPECT_EQ(n->portKey(), "");
  EXPECT_EQ(n->portGroup(), "VM Network");
  EXPECT_EQ(n->configId(), 2u);
  // This card carries no label, and the earlier one is kept.
  EXPECT_EQ(n->label(), "NIC 1");
  // A distributed port without key or port group keeps the previous ones.
  nic(card(4000, "m", dvPort("uu2", "7", "pg-7")));
  nic(card(4000, "m", dvPort("uu3", nullptr, nullptr)));
  EXPECT_EQ(n->switchId(), "uu3");
  EXPECT_EQ(n->portKey(), "7");
  EXPECT_EQ(n->portGroup(), "pg-7");
  // A distributed-port backing without a port and a card without backing change none of the three.
  auto* portless = make<ns2__VirtualEthernetCardDistributedVirtualPortBackingInfo>(soap);
  nic(card(4000, "m", portless));
  nic(card(4000, "m2", nullptr));
  EXPECT_EQ(n->switchId(), "uu3");
  EXPECT_EQ(n->portKey(), "7");
  // The MAC address follows the card even when there is no backing to read.
  EXPECT_EQ(n->macAddress(), "m2");
  // Any other backing empties them; a card without a MAC address gets an empty one.
  auto* opaque = make<ns2__VirtualEthernetCardOpaqueNetworkBackingInfo>(soap);
  nic(card(4000, nullptr, opaque));
  EXPECT_EQ(n->switchId(), "");
  EXPECT_EQ(n->portKey(), "");
  EXPECT_EQ(n->portGroup(), "");
  EXPECT_EQ(n->macAddress(), "");
  // Every card update raises the counter by one, whether or not its backing was usable: seven
  // calls of nic() give 7.
  EXPECT_EQ(n->configId(), 7u);
  EXPECT_TRUE(n->active());
}

// updateVnic is called directly, without the pass that marks cards inactive and back, so "active"
// does not appear in the log as it does after a hardware change.
TEST_F(Vms, IdenticalCardsNotifyOnlyTheCounter) {
  vm("enter", {});
  Vm::Ptr v = vi->vm("vm-1");
  updateVnic(v, card(4000, "m", dvPort("uu", "12", "pg-1"), "NIC 1"), vi);
  Log nicLog;
  auto w = watch<VnicWatcher>(v->vnic("4000"), &nicLog);
  updateVnic(v, card(4000, "m", dvPort("uu", "12", "pg-1"), "NIC 1"), vi);
  EXPECT_EQ(nicLog, (Log{"configId"}));
  // The counter has 32 bits, so the next update wraps it from 0xFFFFFFFF to 0. Code comparing
  // counters may test for a difference but not for a larger value.
  v->vnic("4000")->configIdIs(0xFFFFFFFFu);
  updateVnic(v, card(4000, "m", nullptr), vi);
  EXPECT_EQ(v->vnic("4000")->configId(), 0u);
}

// The cases build on each other: each row starts from the state the previous one left, so their
// order is part of the test.
TEST_F(Vms, RuntimeStates) {
  vm("enter", {{"runtime.host", mor("HostSystem", "host-1")}, {"runtime.powerState", powerState(soap, "poweredOn")}});
  Vm::Ptr v = vi->vm("vm-1");
  struct Case {
    const char* property;
    xsd__anyType* val;
    // Suspended counts as off. A string in place of the power state, or a state with an unknown
    // name such as "hibernating", keeps the last value, which is why those two rows expect true.
    bool power;
    // Just the primary type gives ftActive. The secondary type and the plain base type both give
    // ftStandby, and a null value means ftDisabled.
    FTStatus ft;
    const char* hostRef;
    // The name is replaced when the new reference is found in the inventory; otherwise the old one
    // stays, so the reference and the name can belong to different hosts.
    const char* hostName;
  };
  const Case cases[] = {
      {"runtime.powerState", powerState(soap, "suspended"), false, FTStatus::ftDisabled, "host-1", "esx1.example"},
      {"runtime.powerState", powerState(soap, "poweredOn"), true, FTStatus::ftDisabled, "host-1", "esx1.example"},
      {"runtime.powerState", stringValue(soap, "poweredOff"), true, FTStatus::ftDisabled, "host-1", "esx1.example"},
      {"runtime.powerState", powerState(soap, "hibernating"), true, FTStatus::ftDisabled, "host-1", "esx1.example"},
      {"runtime.powerState", powerState(soap, "poweredOff"), false, FTStatus::ftDisabled, "host-1", "esx1.example"},
      {"config.ftInfo", make<ns2__FaultToleranceSecondaryConfigInfo>(soap), false, FTStatus::ftStandby, "host-1",
       "esx1.example"},
      {"config.ftInfo", make<ns2__FaultTolerancePrimaryConfigInfo>(soap), false, FTStatus::ftActive, "host-1",
       "esx1.example"},
      {"config.ftInfo", make<ns2__FaultToleranceConfigInfo>(soap), false, FTStatus::ftStandby, "host-1",
       "esx1.example"},
      {"config.ftInfo", nullptr, false, FTStatus::ftDisabled, "host-1", "esx1.example"},
      // No host value: the reference is emptied, the name kept.
      {"runtime.host", nullptr, false, FTStatus::ftDisabled, "", "esx1.example"},
      // A host the inventory does not hold: its reference, the last known name.
      {"runtime.host", mor("HostSystem", "host-9"), false, FTStatus::ftDisabled, "host-9", "esx1.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    vm("modify", {{c.property, c.val}});
    EXPECT_EQ(v->powerState(), c.power);
    EXPECT_EQ(v->ftStatus(), c.ft);
    EXPECT_EQ(v->hostRef(), c.hostRef);
    EXPECT_EQ(v->hostName(), c.hostName);
  }
}

TEST_F(Vms, ModifyLeaveAndAbsentVms) {
  vm("enter", {{"config.hardware", hardware({card(4000, "m0", nullptr), card(4001, "m1", nullptr)})}});
  // The enter has already recorded the VM. Without removing that record, the modify below would
  // write the same value again and the log could not show it.
  vi->modifiedVmsDel("vm-1");
  log.clear();
  // A modify without a handled property still records the VM.
  vm("modify", {{"summary", stringValue(soap, "x")}});
  EXPECT_EQ(log, (Log{"modifiedVms vm-1"}));

  // Holding the entity lets the test look at its NICs after the inventory has dropped it.
  Vm::Ptr v = vi->vm("vm-1");
  log.clear();
  vm("leave", {});
  EXPECT_FALSE(vi->vm("vm-1"));
  // The leave deletes the NICs as well as the VM, so a holder of the old entity finds none left.
  EXPECT_FALSE(v->vnic("4000"));
  EXPECT_FALSE(v->vnic("4001"));
  EXPECT_EQ(log, (Log{"vm vm-1"}));
  // The record outlives the VM, so whoever works through modifiedVms must expect a reference whose
  // VM is gone.
  EXPECT_EQ(vi->modifiedVms("vm-1"), "vm-1");

  // A leave or modify for a VM the inventory does not hold changes nothing.
  log.clear();
  vm("leave", {});
  vm("modify", {{"name", stringValue(soap, "ghost")}});
  EXPECT_TRUE(log.empty());
  // Unlike a port group, a VM is not created by a modify; that takes an enter.
  EXPECT_FALSE(vi->vm("vm-1"));
}

TEST_F(Vms, DelVNicsOnlyInactive) {
  vm("enter", {{"config.hardware", hardware({card(4000, "m0", nullptr), card(4001, "m1", nullptr)})}});
  Vm::Ptr v = vi->vm("vm-1");
  // With true as the last argument only inactive NICs are deleted, and both are still active here.
  delVNics(v, vi, true);
  EXPECT_EQ(nics(), (std::vector<std::string>{"4000", "4001"}));
  // Set by hand here, this is the state in which a hardware update leaves a card missing from its
  // list.
  v->vnic("4001")->activeIs(false);
  delVNics(v, vi, true);
  EXPECT_EQ(nics(), (std::vector<std::string>{"4000"}));
  // With false the active NICs go too, as when the VM itself leaves.
  delVNics(v, vi, false);
  EXPECT_TRUE(nics().empty());
}

}  // namespace
}  // namespace Ombrix
