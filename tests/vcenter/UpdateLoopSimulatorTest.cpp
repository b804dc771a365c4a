// The update loop end to end against govmomi's simulator (tests/peers/vcsim) over verified TLS: the
// filters, the first complete update set, changes made through the simulator, the sweep after a
// reconnect, and a wait that outlasts the connection's receive time-out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/vcenter/UpdateLoopSupport.h"

namespace ombrix::test {
namespace {

using namespace Ombrix;

// The status log is read before the loop starts, so it holds just the calls of the connect
// request. The inventory is read after startLoop() has seen a version, which means the first
// update set has been applied.
TEST_F(LoopOnSimulator, TheFirstUpdateSetIsTheModel) {
  connect();
  // The comparison is exact and in order. One CreateFilter comes before the event collector is set
  // up and one after it, and CurrentTime leaves a sent record without an ok record.
  EXPECT_EQ(parts.statusLog->records(),
            (std::vector<std::string>{"sent RetrieveServiceContent", "ok RetrieveServiceContent", "sent Login",
                                      "ok Login", "sent CreateFilter", "ok CreateFilter", "sent CurrentTime",
                                      "sent CreateCollectorForEvents", "ok CreateCollectorForEvents",
                                      "sent SetCollectorPageSize", "ok SetCollectorPageSize", "sent CreateFilter",
                                      "ok CreateFilter"}));
  {
    // The two filter references are module state behind this mutex. The block releases it before
    // the loop's thread starts.
    std::lock_guard<std::mutex> g(moduleRefMutex());
    EXPECT_FALSE(propFilterObjRef.__item.empty());
    EXPECT_FALSE(eventPropFilterObjRef.__item.empty());
    EXPECT_NE(propFilterObjRef.__item, eventPropFilterObjRef.__item);
  }
  startLoop();

  // Taken after startLoop(), because the loop needs this lock to apply its updates. While it is
  // held, references into the inventory such as dvs stay valid.
  Mox::ActivityLockAnchor lock;
  const VI& vi = *parts.vi;
  EXPECT_TRUE(vi.initialWaitForUpdate());
  // One switch with its port group and its uplink port group (a trunk of every VLAN).
  ASSERT_EQ(count(vi.dvsIteratorConst()), 1);
  const DVS& dvs = *vi.dvsIteratorConst();
  EXPECT_EQ(dvs.dvsName(), "DVS0");
  EXPECT_FALSE(dvs.uuId().empty());
  EXPECT_EQ(count(vi.portGroupIteratorConst()), 2);
  PortGroup::Ptr pg = portGroupNamed(vi, "DC0_DVPG0");
  // The match is by prefix, so the rest of the uplink group's name does not matter.
  PortGroup::Ptr uplinks = portGroupNamed(vi, "DVS0-DVUplinks-");
  ASSERT_TRUE(pg && uplinks);
  EXPECT_EQ(pg->switchRef(), dvs.name().string());
  EXPECT_FALSE(pg->trunk());
  // Without a VLAN the access text is empty while the number is 0; the text is not "0".
  EXPECT_EQ(pg->accessVlanId(), "");
  EXPECT_EQ(pg->vlanId(), 0u);
  EXPECT_EQ(uplinks->switchRef(), dvs.name().string());
  EXPECT_TRUE(uplinks->trunk());
  EXPECT_EQ(uplinks->trunkAllowedVlans(), "1-4094");

  // One datacenter; the standalone host's compute resource and the cluster in its host folder.
  ASSERT_EQ(count(vi.dcRefTodcNameIteratorConst()), 1);
  const std::string dc = vi.dcRefTodcNameIteratorConst()->key().str();
  EXPECT_EQ(vi.dcRefTodcName(dc), "DC0");
  ASSERT_EQ(count(vi.hostFolderTodcRefIteratorConst()), 1);
  const Mox::String8 hostFolder = vi.hostFolderTodcRefIteratorConst()->key();
  EXPECT_EQ(vi.hostFolderTodcRef(hostFolder), dc);
  std::set<std::string> computeResources;
  for (auto it = vi.compResToHostFolderIteratorConst(); it; ++it) {
    EXPECT_EQ(it->value(), hostFolder);
    // Cutting at the first hyphen keeps the type and drops the number, so the check does not
    // depend on how the simulator numbers its objects.
    computeResources.insert(it->key().str().substr(0, it->key().str().find('-')));
  }
  EXPECT_EQ(computeResources, (std::set<std::string>{"clustercomputeresource", "computeresource"}));

  // Two VMs per compute resource, each powered on with one Ethernet card on the port group.
  EXPECT_EQ(vmNames(vi), (std::set<std::string>{"DC0_H0_VM0", "DC0_H0_VM1", "DC0_C0_RP0_VM0", "DC0_C0_RP0_VM1"}));
  for (const std::string& name : vmNames(vi)) {
    SCOPED_TRACE(name);
    Vm::Ptr vm = vmNamed(vi, name);
    EXPECT_EQ(vi.modifiedVms(vm->name().string()), vm->name().string());
    EXPECT_TRUE(vm->powerState());
    EXPECT_EQ(vm->ftStatus(), FTStatus::ftDisabled);
    EsxHost::PtrConst host = vi.esxHost(Mox::Name(vm->hostRef()));
    ASSERT_TRUE(host);
    EXPECT_EQ(vm->hostName(), host->hostName());
    // Calling rfind with position 0 tests for a prefix. DC0_H0_VM0 must run on DC0_H0, while
    // DC0_C0_RP0_VM0 may run on whichever host of the cluster, hence the open prefix DC0_C0_H.
    const std::string hostPrefix = name.rfind("DC0_H0", 0) == 0 ? "DC0_H0" : "DC0_C0_H";
    EXPECT_EQ(host->hostName().str().rfind(hostPrefix, 0), 0u) << host->hostName();
    ASSERT_EQ(count(vm->vnicIteratorConst()), 1);
    Vnic::PtrConst nic = vm->vnic("4000");
    ASSERT_TRUE(nic);
    EXPECT_EQ(nic->label(), "ethernet-0");
    // Six pairs of hex digits and five separators make 17 characters.
    EXPECT_EQ(nic->macAddress().size(), 17u);
    // A NIC names its switch by UUID but its port group by object reference, so the two checks
    // compare against different kinds of identifier.
    EXPECT_EQ(nic->switchId(), dvs.uuId());
    EXPECT_EQ(nic->portGroup(), pg->name().string());
    EXPECT_TRUE(nic->active());
    EXPECT_EQ(nic->configId(), 1u);
  }
}

TEST_F(LoopOnSimulator, ChangesArriveAsModifyAndLeave) {
  connect();
  startLoop();
  Mox::String8 offRef, nicRef, goneRef, pgRef, pgUuid;
  {
    Mox::ActivityLockAnchor lock;
    // References are copied out under the lock and used for the later lookups, since they outlast
    // a rename and can still be asked for after the object is gone.
    offRef = vmNamed(*parts.vi, "DC0_H0_VM0")->name().string();
    nicRef = vmNamed(*parts.vi, "DC0_H0_VM1")->name().string();
    goneRef = vmNamed(*parts.vi, "DC0_C0_RP0_VM1")->name().string();
    pgRef = portGroupNamed(*parts.vi, "DC0_DVPG0")->name().string();
    pgUuid = parts.vi->dvsIteratorConst()->uuId();
  }
  const VI::Ptr& vi = parts.vi;

  command("power-off DC0_H0_VM0");
  // eventually() holds the activity lock while it runs the condition, so the lambda may walk the
  // inventory without taking the lock itself.
  EXPECT_TRUE(eventually([&] { return !vi->vm(Mox::Name(offRef))->powerState(); }));

  command("add-nic DC0_H0_VM1 \"VM Network\" e1000e");
  command("add-nic DC0_H0_VM1 DC0_DVPG0");
  // One card from the model plus the two added make three. The assertion is fatal because the
  // block below relies on all of them.
  ASSERT_TRUE(eventually([&] { return count(vi->vm(Mox::Name(nicRef))->vnicIteratorConst()) == 3; }));
  {
    Mox::ActivityLockAnchor lock;
    std::vector<std::string> backings;
    for (auto it = vi->vm(Mox::Name(nicRef))->vnicIteratorConst(); it; ++it) {
      EXPECT_TRUE(it->active());
      EXPECT_FALSE(it->macAddress().empty());
      // A card on the distributed switch becomes "dvs " plus the port group's reference. A
      // standard network has no switch id, which leaves the leading space in " VM Network".
      backings.push_back((it->switchId() == pgUuid ? "dvs " : it->switchId().str() + " ") + it->portGroup().str());
    }
    std::sort(backings.begin(), backings.end());
    EXPECT_EQ(backings, (std::vector<std::string>{" VM Network", "dvs " + pgRef.str(), "dvs " + pgRef.str()}));
  }

  command("destroy-vm DC0_C0_RP0_VM1");
  EXPECT_TRUE(eventually([&] { return !vi->vm(Mox::Name(goneRef)); }));

  command("rename-portgroup DC0_DVPG0 renamed-pg");
  EXPECT_TRUE(eventually([&] { return vi->portGroup(Mox::Name(pgRef))->pgName() == "renamed-pg"; }));
  // Taken after the last wait, since the loop could not apply another change while the test held
  // it.
  Mox::ActivityLockAnchor lock;
  EXPECT_EQ(vmNames(*vi), (std::set<std::string>{"DC0_H0_VM0", "DC0_H0_VM1", "DC0_C0_RP0_VM0"}));
  EXPECT_EQ(parts.soapStatus->errorCount(), 0u);
}

TEST_F(LoopOnSimulator, AReconnectSweepsWhatVanishedWhileTheSessionWasDown) {
  connect();
  startLoop();
  std::string standalone;
  {
    Mox::ActivityLockAnchor lock;
    for (auto it = parts.vi->compResToHostFolderIteratorConst(); it; ++it) {
      // The prefix must sit at position 0: "clustercomputeresource-" also contains this text, but
      // further in.
      if (it->key().view().rfind("computeresource-", 0) == 0) standalone = it->key().str();
    }
  }
  ASSERT_FALSE(standalone.empty());
  stopLoop();
  // Ending the loop leaves the inventory as it was; the stale entry goes with the next session's
  // first update set.
  EXPECT_EQ(parts.vi->compResToHostFolder(standalone).empty(), false);

  // While the session is down the standalone host goes, with its VMs and its compute resource.
  command("remove-host DC0_H0");
  // A second state machine is made from the same parts, so it meets the inventory that the first
  // one filled.
  connect();
  startLoop();
  Mox::ActivityLockAnchor lock;
  EXPECT_EQ(parts.vi->compResToHostFolder(standalone), "");
  EXPECT_EQ(count(parts.vi->compResToHostFolderIteratorConst()), 1);
  EXPECT_EQ(vmNames(*parts.vi), (std::set<std::string>{"DC0_C0_RP0_VM0", "DC0_C0_RP0_VM1"}));
  // What the simulator still reports must survive the sweep, so the switch, both port groups and
  // the datacenter keep their counts.
  EXPECT_EQ(count(parts.vi->dvsIteratorConst()), 1);
  EXPECT_EQ(count(parts.vi->portGroupIteratorConst()), 2);
  EXPECT_EQ(count(parts.vi->dcRefTodcNameIteratorConst()), 1);
}

TEST_F(LoopOnSimulator, WaitingOutlastsTheConnectionsReceiveTimeout) {
  // A short connection time-out stands for the 180 s one (the slow test waits that out too).
  internal::sessionTimeoutSecondsIs(1);
  connect();
  // The setting is module-wide, so it is put back at once. A failed assertion inside connect()
  // returns from that helper alone, and this line still runs.
  internal::sessionTimeoutSecondsIs(0);
  startLoop();
  // A time-out would end the process (a client-side time-out restarts the agent).
  std::this_thread::sleep_for(std::chrono::seconds(4));
  // Four seconds of silence cover the one-second limit several times over.
  EXPECT_FALSE(loop->ended());
  // A change that still arrives shows that the loop is working, not merely that its thread is
  // alive.
  command("rename-vm DC0_H0_VM0 after-the-wait");
  EXPECT_TRUE(eventually([&] { return vmNamed(*parts.vi, "after-the-wait") != nullptr; }));
  EXPECT_EQ(parts.soapStatus->errorCount(), 0u);
}

}  // namespace
}  // namespace ombrix::test
