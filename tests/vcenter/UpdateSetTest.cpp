// Applying whole update sets: the pass order, the stored version, the events pass and the sweep of
// the first complete set, with hand-built update sets.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "mox/ActivityLock.h"
#include "tests/vim25/VimTestObjects.h"
#include "vcenter/OmbrixSm.h"
#include "vcenter/UpdateLoop.h"
#include "vim25/VimBinding.h"

namespace Ombrix {
namespace {

using ombrix::test::make;
using ombrix::test::ref;
using ombrix::test::stringValue;
using ombrix::test::UpdateSetBuilder;
using Log = std::vector<std::string>;
// Applies hand-built vim25 update sets to an inventory root and checks both what the inventory
// then holds and the order in which it reported changes. The fixture owns the inventory, the log
// and the complete flag; its watcher writes a log line for each root notification it handles.
// Tests enter through applyUpdateSet, through processUpdateSet where the version stored in the
// state machine matters, or through processUpdates and routeUpdateSet to compare how updates are
// selected. The sweep tests load a known inventory first and clear the log, so that it shows the
// effect of the following sets alone.
constexpr ObjectUpdateKind kAllKinds = ObjectUpdateKind::modify;  // ignored with allKinds

// A callback receives just the key, so an entry that appears and one that goes away leave the same
// line: "dvs dvs-1" is an arrival in the pass order test, "dvs dvs-2" a removal in the sweep test.
// A test that must tell them apart has to query the inventory as well.
class RootWatcher : public VI::Notifiee {
 public:
  explicit RootWatcher(Log* log) : log_(log) {}
  void onDvs(const Mox::Name& n) override { add("dvs", n.str()); }
  void onPortGroup(const Mox::Name& n) override { add("portGroup", n.str()); }
  void onDcRefTodcName(const Mox::String8& k) override { add("dcRefTodcName", k.str()); }
  void onHostFolderTodcRef(const Mox::String8& k) override { add("hostFolderTodcRef", k.str()); }
  void onCompResToHostFolder(const Mox::String8& k) override { add("compResToHostFolder", k.str()); }
  void onVm(const Mox::Name& n) override { add("vm", n.str()); }
  void onEsxHost(const Mox::Name& n) override { add("esxHost", n.str()); }
  // There is no key here, but add still puts the separator in, so the expected line is
  // "initialWaitForUpdate " with a trailing space.
  void onInitialWaitForUpdate() override { add("initialWaitForUpdate", ""); }
  using VI::Notifiee::onCompResToHostFolder;
  using VI::Notifiee::onDcRefTodcName;
  using VI::Notifiee::onDvs;
  using VI::Notifiee::onEsxHost;
  using VI::Notifiee::onHostFolderTodcRef;
  using VI::Notifiee::onPortGroup;
  using VI::Notifiee::onVm;

 private:
  void add(const char* what, const std::string& key) { log_->push_back(std::string(what) + " " + key); }
  // Not owned; the fixture declares its log ahead of the watcher, so the log is destroyed after
  // the fixture has let go of the watcher.
  Log* log_;
};

struct UpdateSets : ::testing::Test {
  UpdateSets() {
    // The watcher is attached in the constructor, which runs before SetUp, so whatever a derived
    // fixture loads there is logged too and has to be cleared.
    watcher->isRegisteredNotifieeIs(true);
    watcher->notifierIs(vi);
    watcher->isWeakReferenceIs(true);
  }

  ns2__ManagedObjectReference* mor(const std::string& type, const std::string& id) { return ref(soap, type, id); }
  // Applies a set as the update loop does, under the activity lock.
  void apply(ns2__UpdateSet* set) {
    // Held for the whole of applyUpdateSet and given up on return, so checks that follow an apply
    // run without it unless the test takes a lock of its own.
    auto lock = std::make_unique<Mox::ActivityLockAnchor>();
    applyUpdateSet(vi, set, complete);
  }

  // Must stay ahead of soap: members are initialised in declaration order, and soap is taken from
  // this binding.
  VimBinding vim;
  struct soap* soap = vim.context();
  VI::Ptr vi = vIFactory("vi");
  // Handed to applyUpdateSet by each apply. While false, a set is a mere change set, and objects
  // it does not mention stay; the sweep tests turn it on.
  bool complete = false;
  Log log;
  Mox::Ptr<RootWatcher> watcher = Mox::makePtr<RootWatcher>(&log);
};

TEST_F(UpdateSets, PassOrderOfOneSetWithLeavesEntersAndModifies) {
  // Before: host-1 with vm-1 on it, host-2 with vm-2.
  {
    UpdateSetBuilder b(soap, "1");
    b.object("enter", "HostSystem", "host-1").change("name", stringValue(soap, "esx1"));
    b.object("enter", "HostSystem", "host-2").change("name", stringValue(soap, "esx2"));
    b.object("enter", "VirtualMachine", "vm-1").change("runtime.host", mor("HostSystem", "host-1"));
    b.object("enter", "VirtualMachine", "vm-2").change("runtime.host", mor("HostSystem", "host-2"));
    apply(b.build());
  }
  // Drops the lines of the preparing set, so that the comparison at the end sees the second set
  // alone.
  log.clear();
  // In arrival order the set is the reverse of the pass order.
  UpdateSetBuilder b(soap, "2");
  b.object("modify", "VirtualMachine", "vm-1").change("runtime.host", mor("HostSystem", "host-1"));
  b.object("modify", "HostSystem", "host-1").change("name", stringValue(soap, "esx1-renamed"));
  // Refers to host-3, which enters one entry later. Taken in arrival order, the VM would come
  // before its host; the check for "esx3" below relies on the passes putting the host first.
  b.object("enter", "VirtualMachine", "vm-3").change("runtime.host", mor("HostSystem", "host-3"));
  b.object("enter", "HostSystem", "host-3").change("name", stringValue(soap, "esx3"));
  b.object("leave", "HostSystem", "host-2");
  b.object("leave", "VirtualMachine", "vm-2");
  b.object("enter", "ClusterComputeResource", "domain-c1").change("parent", mor("Folder", "group-h1"));
  b.object("enter", "DistributedVirtualPortgroup", "pg-1");
  b.object("enter", "ComputeResource", "domain-s1").change("parent", mor("Folder", "group-h1"));
  b.object("enter", "Datacenter", "dc-1").change("name", stringValue(soap, "DC0"));
  b.object("enter", "VmwareDistributedVirtualSwitch", "dvs-1");
  apply(b.build());

  // Hosts entered before the VMs that run on them, modified hosts before modified VMs.
  EXPECT_EQ(vi->vm("vm-3")->hostName(), "esx3");
  // The update of vm-1 names the same host as before, so the new name can come only from the
  // host-1 update, which stands behind it in the set.
  EXPECT_EQ(vi->vm("vm-1")->hostName(), "esx1-renamed");
  Log order;
  for (const std::string& line : log) {
    // rfind with position 0 can match only at the start, which makes this a prefix test. The
    // matching line of the leaving host, "vm host-2", is kept and expected below.
    if (line.rfind("vm host-3", 0) == 0) continue;  // the entering host's VMkernel VM
    order.push_back(line);
  }
  // Read as passes: switches, datacenters, compute resources, port groups, clusters, leaving VMs,
  // leaving hosts, entering hosts, entering VMs. A leaving VM thus goes before its host, and an
  // entering host comes before its VM. The two modified objects add no line at the root, which is
  // why they are checked through hostName instead.
  EXPECT_EQ(order, (Log{"dvs dvs-1", "dcRefTodcName dc-1", "compResToHostFolder domain-s1", "portGroup pg-1",
                        "compResToHostFolder domain-c1", "vm vm-2", "vm host-2", "esxHost host-2",
                        "esxHost host-3", "vm vm-3"}));
}

TEST_F(UpdateSets, VersionAndInitialWaitForUpdateAreStoredForEverySet) {
  // The status entities and the configuration are null because this test uses just the inventory
  // and the stored version.
  Mox::Ptr<OmbrixSm> sm = ombrixSmFactory(nullptr, nullptr, "UpdateThread", nullptr, vi, false);
  UpdateSetBuilder b(soap, "7");
  b.object("enter", "Datacenter", "dc-1").change("name", stringValue(soap, "DC0"));
  processUpdateSet(sm, b.build());
  EXPECT_EQ(sm->version(), "7");
  EXPECT_TRUE(vi->initialWaitForUpdate());
  // The order matters: the flag is reported after the datacenter, so whoever reacts to it finds
  // the content of the first set in place.
  EXPECT_EQ(log, (Log{"dcRefTodcName dc-1", "initialWaitForUpdate "}));

  // A set with an empty version empties the stored one: the next call asks for everything again.
  processUpdateSet(sm, UpdateSetBuilder(soap, "").build());
  EXPECT_EQ(sm->version(), "");
  // Emptying the version does not take the flag back.
  EXPECT_TRUE(vi->initialWaitForUpdate());
}

TEST_F(UpdateSets, EventsApplyAfterTheInventoryOfTheirSetAndOnlyWithAVersion) {
  // A VM that enters and starts a migration in the same set: the event finds it.
  auto set = [&](const std::string& version, const std::string& vm) {
    auto* event = make<ns2__VmBeingHotMigratedEvent>(soap);
    event->vm = make<ns2__VmEventArgument>(soap);
    event->vm->vm = mor("VirtualMachine", vm);
    event->host = make<ns2__HostEventArgument>(soap);
    event->host->name = "esx1";
    event->destHost = make<ns2__HostEventArgument>(soap);
    event->destHost->name = "esx2";
    // The expected vmotionDst is this reference, "host-2", and not the name "esx2" set above.
    event->destHost->host = mor("HostSystem", "host-2");
    // The event's filter comes first on purpose: in arrival order the event would look for a VM
    // that has not entered yet.
    UpdateSetBuilder b(soap, version);
    b.filter("events").object("modify", "EventHistoryCollector", "collector-1").change("latestPage", event);
    b.filter("inventory").object("enter", "VirtualMachine", vm).change("name", stringValue(soap, vm));
    return b.build();
  };
  apply(set("", "vm-1"));
  apply(set("3", "vm-2"));
  Mox::ActivityLockAnchor lock;
  // The VM itself is there, or this call would have nothing to ask: an empty version holds back
  // the event, not the inventory of the set.
  EXPECT_FALSE(vi->vm("vm-1")->inVmotion());
  EXPECT_TRUE(vi->vm("vm-2")->inVmotion());
  EXPECT_EQ(vi->vm("vm-2")->vmotionDst(), "host-2");
}

// processUpdates and the update loop's own routing select by one rule: for every selection (the loop's
// passes and a few more), both take exactly the same object updates, in set order.
std::vector<std::string>* seen = nullptr;
// A plain function cannot capture a result vector, so it writes through the global seen, which
// must point at a live vector whenever processUpdates runs with this callback.
void record(ns2__ObjectUpdate* update, VI::Ptr) { seen->push_back(update->kind + " " + update->obj->__item); }

TEST_F(UpdateSets, ProcessUpdatesAndTheLoopTakeExactlyTheTypeAndKindOfAPassInSetOrder) {
  UpdateSetBuilder b(soap, "7");
  // In vim25 a cluster is a subtype of ComputeResource, yet cl-1 is expected under its own type
  // alone: types are compared by exact name.
  b.filter("f1")
      .object("enter", "ComputeResource", "cr-1")
      .object("enter", "ClusterComputeResource", "cl-1")
      .object("modify", "ComputeResource", "cr-2")
      .object("leave", "ComputeResource", "cr-3")
      .object("leave", "VirtualMachine", "vm-0");
  // Type and kind would fit a ComputeResource pass, but cr-x appears in no expected list: the
  // filter's own type rules the update out first.
  b.filter("ignored", "EventHistoryCollector").object("enter", "ComputeResource", "cr-x");
  // cr-4 sits in another filter than cr-1, so a selection has to collect across filters and keep
  // their order.
  b.filter("f2")
      .object("enter", "VirtualMachine", "vm-1")
      .object("enter", "ComputeResource", "cr-4")
      .object("modify", "VirtualMachine", "vm-1")
      .object("enter", "HostSystem", "host-1")
      .object("enter", "Folder", "group-1");     // a type no pass takes
  // Missing even from the ComputeResource case with allKinds, which therefore means every defined
  // kind, not any string.
  b.object("sideways", "ComputeResource", "cr-5");  // a kind vim25 does not define
  ns2__UpdateSet* set = b.build();

  using Names = std::vector<std::string>;
  auto byProcessUpdates = [&](const UpdateSelection& s) {
    Names got;
    seen = &got;
    processUpdates(vi, set, record, s.objType, s.allKinds, s.kind);
    // Reset before got goes out of scope, so no later call can write through a stale pointer.
    seen = nullptr;
    return got;
  };
  // Uses the same "kind id" format as record, so the two lists compare directly.
  auto names = [](const std::vector<ns2__ObjectUpdate*>& updates) {
    Names got;
    for (const ns2__ObjectUpdate* u : updates) got.push_back(u->kind + " " + u->obj->__item);
    return got;
  };

  // Every pass of the loop against processUpdates: the same object updates, in set order.
  const std::vector<internal::RoutedPass> routed = internal::routeUpdateSet(set);
  // With no passes the loop below would check nothing and still succeed.
  ASSERT_FALSE(routed.empty());
  for (const internal::RoutedPass& pass : routed) {
    EXPECT_EQ(names(pass.updates), byProcessUpdates(pass.selection)) << pass.selection.objType;
  }
  // Finds the loop's pass for a selection, or null if it has none. The kind is left out of the
  // comparison when allKinds is set, as it carries no meaning then. The pointer refers into
  // routed, which outlives its use.
  auto loopPass = [&](const UpdateSelection& s) -> const internal::RoutedPass* {
    for (const internal::RoutedPass& pass : routed) {
      const UpdateSelection& p = pass.selection;
      if (p.objType == s.objType && p.allKinds == s.allKinds && (s.allKinds || p.kind == s.kind)) return &pass;
    }
    return nullptr;
  };

  // For ComputeResource with enter alone, cr-1 and cr-4 remain: cr-2 and cr-3 differ in kind, cr-x
  // in its filter, cr-5 has an unknown kind. The loop has no such pass, since it takes that type
  // with all kinds at once. The last case shows that a pass without updates is still present, with
  // an empty list.
  const struct {
    UpdateSelection selection;
    bool isLoopPass;
    Names takes;
  } cases[] = {
      {{"ComputeResource", true, kAllKinds}, true, {"enter cr-1", "modify cr-2", "leave cr-3", "enter cr-4"}},
      {{"ComputeResource", false, ObjectUpdateKind::enter}, false, {"enter cr-1", "enter cr-4"}},
      {{"ClusterComputeResource", true, kAllKinds}, true, {"enter cl-1"}},
      {{"VirtualMachine", false, ObjectUpdateKind::leave}, true, {"leave vm-0"}},
      {{"VirtualMachine", false, ObjectUpdateKind::enter}, true, {"enter vm-1"}},
      {{"VirtualMachine", false, ObjectUpdateKind::modify}, true, {"modify vm-1"}},
      {{"HostSystem", false, ObjectUpdateKind::enter}, true, {"enter host-1"}},
      {{"HostSystem", false, ObjectUpdateKind::leave}, true, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(byProcessUpdates(c.selection), c.takes) << c.selection.objType;
    const internal::RoutedPass* pass = loopPass(c.selection);
    EXPECT_EQ(pass != nullptr, c.isLoopPass) << c.selection.objType;
    if (pass != nullptr) {
      EXPECT_EQ(names(pass->updates), c.takes) << c.selection.objType;
    }
  }
}

struct Sweep : UpdateSets {
  // Before the outage: two of each; while the session was down dvs-2, pg-2, dc-2 (with its host
  // folder) and both compute resources of folder group-h2 vanished.
  void SetUp() override {
    UpdateSetBuilder b(soap, "1");
    for (const char* n : {"1", "2"}) {
      const std::string i = n;
      b.object("enter", "VmwareDistributedVirtualSwitch", "dvs-" + i).change("name", stringValue(soap, "DVS" + i));
      b.object("enter", "DistributedVirtualPortgroup", "pg-" + i).change("name", stringValue(soap, "PG" + i));
      b.object("enter", "Datacenter", "dc-" + i)
          .change("name", stringValue(soap, "DC" + i))
          .change("hostFolder", mor("Folder", "group-h" + i));
      b.object("enter", "ComputeResource", "domain-s" + i).change("parent", mor("Folder", "group-h" + i));
      b.object("enter", "ClusterComputeResource", "domain-c" + i).change("parent", mor("Folder", "group-h" + i));
    }
    apply(b.build());
    // From here on the log holds just what the set under test causes.
    log.clear();
  }
  // The first set after the reconnect: everything that is still there, entered again unchanged.
  ns2__UpdateSet* completeSet() {
    // Names and parents must match those in SetUp exactly; a changed value could add log lines,
    // and the tests expect none for the objects that stayed.
    UpdateSetBuilder b(soap, "1");
    b.object("enter", "VmwareDistributedVirtualSwitch", "dvs-1").change("name", stringValue(soap, "DVS1"));
    b.object("enter", "DistributedVirtualPortgroup", "pg-1").change("name", stringValue(soap, "PG1"));
    b.object("enter", "Datacenter", "dc-1")
        .change("name", stringValue(soap, "DC1"))
        .change("hostFolder", mor("Folder", "group-h1"));
    b.object("enter", "ComputeResource", "domain-s1").change("parent", mor("Folder", "group-h1"));
    b.object("enter", "ClusterComputeResource", "domain-c1").change("parent", mor("Folder", "group-h1"));
    return b.build();
  }
};

TEST_F(Sweep, TheFirstCompleteSetRemovesWhatItDoesNotEnterAgain) {
  complete = true;
  apply(completeSet());
  // Sorted because the order of removals is not part of what this test fixes.
  std::sort(log.begin(), log.end());
  // Five objects are missing from the set but six lines appear, since dc-2 goes from two maps: its
  // name under dc-2 and its host folder under group-h2.
  EXPECT_EQ(log, (Log{"compResToHostFolder domain-c2", "compResToHostFolder domain-s2", "dcRefTodcName dc-2",
                      "dvs dvs-2", "hostFolderTodcRef group-h2", "portGroup pg-2"}));
  EXPECT_TRUE(vi->dvs("dvs-1"));
  EXPECT_TRUE(vi->portGroup("pg-1"));
  EXPECT_EQ(vi->dcRefTodcName("dc-1"), "DC1");
  EXPECT_EQ(vi->hostFolderTodcRef("group-h1"), "dc-1");
  EXPECT_EQ(vi->compResToHostFolder("domain-c1"), "group-h1");
}

TEST_F(Sweep, LaterAndTruncatedSetsSweepNothing) {
  // First case: the set is not truncated, but complete is still false, so the absent objects stay.
  apply(completeSet());
  EXPECT_TRUE(log.empty());
  complete = true;
  ns2__UpdateSet* truncated = completeSet();
  // The set keeps a pointer to this flag, so it has to live until apply has returned.
  bool yes = true;
  truncated->truncated = &yes;
  apply(truncated);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(vi->dvs("dvs-2"));
}

TEST_F(Sweep, ProcessUpdateSetSweepsWhenTheStoredVersionIsEmpty) {
  Mox::Ptr<OmbrixSm> sm = ombrixSmFactory(nullptr, nullptr, "UpdateThread", nullptr, vi, false);
  // A new state machine has no stored version, and that alone makes this set count as complete;
  // the fixture's flag plays no part here.
  processUpdateSet(sm, completeSet());
  EXPECT_FALSE(vi->dvs("dvs-2"));
  // The stored version is "1" now: a set that leaves dvs-1 out is only a change set.
  vi->dvsIs("dvs-3");
  // This set has no objects at all, so a sweep would remove dvs-3, which was put in directly and
  // never entered by a set.
  processUpdateSet(sm, UpdateSetBuilder(soap, "2").build());
  EXPECT_TRUE(vi->dvs("dvs-3"));
}

}  // namespace
}  // namespace Ombrix
