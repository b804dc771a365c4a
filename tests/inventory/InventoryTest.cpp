// The inventory model: defaults, ids and names, the re-instantiation rule, the pnic id counter,
// the callback map, the bounded string and the enumerations, destruction order, and an agent's
// view of every change while a small inventory is built.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "inventory/Inventory.h"
#include "tests/support/Errors.h"
#include "tests/support/Watch.h"
#include "webservice/WebServiceTypes.h"

namespace Ombrix {
namespace {

using Log = std::vector<std::string>;

// As the agent's adapters, the reactors do not keep the entity alive.
using MoxTest::watchWeakly;

// One overload per key type lets ON_KEY and the handwritten callbacks write str(k) whatever the
// collection is keyed by.
std::string str(const Mox::String8& s) { return s.str(); }
std::string str(const Mox::Name& s) { return s.str(); }
std::string str(Mox::U32 n) { return std::to_string(n); }

// Reactors that log every callback as "<Type> <name> <callback>[ <key>]". The tree watcher below
// attaches one to every child the moment its parent announces it, as a host agent does.
#define ON(cb) \
  void cb() override { add(#cb); }
// The generated override takes the key by const reference. onResponsesWithCallback takes its U32
// by value, so ViWatch has to spell that one out.
#define ON_KEY(cb, K) \
  void cb(const K& k) override { add(#cb, str(k)); }

// Base is the notifiee class of one entity type. As it is a template parameter, its name() has to
// be reached through this->, or the compiler would not look for it in Base.
template <class Base>
class Logging : public Base {
 public:
  // The log is borrowed, not owned, and must outlive the reactor. The tests declare it before the
  // watcher and the entities, so it is destroyed after them.
  Logging(Log* log, const char* type) : log_(log), type_(type) {}
  // A reported exception becomes a log line. No expected list contains such a line, so a callback
  // that throws makes the comparison fail instead of passing unnoticed.
  void onNotificationException(Mox::AttributeId id) override { add("exception", str(id)); }

 protected:
  // An empty key is left out together with its blank, so "VI vi onConnected" has three words and
  // "VI vi onNewPort 12" has four.
  void add(const char* what, const std::string& key = "") {
    std::string line = type_ + " " + this->name().str() + " " + what;
    if (!key.empty()) line += " " + key;
    log_->push_back(line);
  }
  Log* log_;
  std::string type_;
};

// The watchers below hold a TreeWatcher pointer, for which this declaration is enough. Their
// callbacks that call attach are defined after the class, because a member template call needs the
// complete type.
class TreeWatcher;

// Serves the NICs of hosts and of VMs alike. A callback missing from the list would leave its
// change out of the log, and a step that expects no lines could not notice it.
class VnicWatch : public Logging<Vnic::Notifiee> {
 public:
  using Logging::Logging;
  // The override in ON makes a misspelled callback, or one whose signature has changed, a compile
  // error instead of a function that is not called.
  ON(onIsNondestructing) ON(onMacAddress) ON(onIpAddrWithMask) ON(onPortKey) ON(onDvsName)
  ON(onSwitchId) ON(onLabel) ON(onPortGroup) ON(onVmotionPg) ON(onActive) ON(onConfigId)
  ON(onStats) ON(onCounterRefreshTime) ON(onOperStatus) ON(onLinkStatus) ON(onMtu) ON(onVnicType)
};

class PnicWatch : public Logging<Pnic::Notifiee> {
 public:
  using Logging::Logging;
  ON(onIsNondestructing) ON(onMacAddress) ON(onUplinkPortKey) ON(onSwitchId) ON(onDvsName)
  ON(onLabel) ON(onUplinkName) ON(onDeviceName) ON(onDuplex) ON(onSpeed) ON(onMtu) ON(onPeerIntf)
  ON(onPeerDevId) ON(onPeerMgmtAddr) ON(onPeerSysName) ON(onVendor) ON(onModel) ON(onActive)
  ON(onConfigId) ON(onStats) ON(onCounterRefreshTime) ON(onOperStatus) ON(onLinkStatus)
};

// Used for port groups of the root and of a host. Its lines do not tell which parent they belong
// to; that shows in the parent's onPortGroup line before them.
class PortGroupWatch : public Logging<PortGroup::Notifiee> {
 public:
  using Logging::Logging;
  ON(onIsNondestructing) ON(onPgName) ON(onVlanId) ON(onAccessVlanId) ON(onSwitchRef) ON(onTrunk)
  ON(onTrunkAllowedVlans) ON(onSVlanId) ON(onEVlanId) ON(onActive)
};

class DvsWatch : public Logging<DVS::Notifiee> {
 public:
  using Logging::Logging;
  ON(onIsNondestructing) ON(onUuId) ON(onDvsName)
};

class IntfWatch : public Logging<IntfToEsxMap::Notifiee> {
 public:
  using Logging::Logging;
  ON(onIsNondestructing) ON(onLagName) ON(onCleanupIntfStatus) ON(onCleanupAfter) ON(onHostRef)
  ON(onVmnicKey) ON(onLinkUp) ON(onNwInfoRspCnt) ON(onNwInfoReqCnt)
};

class VmWatch : public Logging<Vm::Notifiee> {
 public:
  // tree may be null, in which case the callbacks still log but attach nothing to the children. It
  // is borrowed and has to live as long as callbacks can arrive.
  VmWatch(Log* log, TreeWatcher* tree) : Logging(log, "Vm"), tree_(tree) {}
  ON(onIsNondestructing) ON(onVmName) ON(onHostRef) ON(onHostName) ON(onFtStatus) ON(onVmotionDst)
  ON(onInVmotion) ON(onVmotionFailed) ON(onPowerState)
  void onVnic(const Mox::Name& k) override;

 private:
  TreeWatcher* tree_;
};

class HostWatch : public Logging<EsxHost::Notifiee> {
 public:
  HostWatch(Log* log, TreeWatcher* tree) : Logging(log, "EsxHost"), tree_(tree) {}
  // onVm has no key here, since a host refers to a single VM, while the root's onVm names a member
  // of a collection.
  ON(onIsNondestructing) ON(onHostName) ON(onNetworkId) ON(onDcRef) ON(onParentRef)
  ON(onCpuDescription) ON(onNumCpus) ON(onNumCores) ON(onVendor) ON(onModel) ON(onServiceTag)
  ON_KEY(onVswitch, Mox::String8) ON(onVm) ON(onPnicId)
  void onPnic(const Mox::Name& k) override;
  void onPortGroup(const Mox::Name& k) override;
  void onVnic(const Mox::Name& k) override;

 private:
  TreeWatcher* tree_;
};

class ViWatch : public Logging<VI::Notifiee> {
 public:
  ViWatch(Log* log, TreeWatcher* tree) : Logging(log, "VI"), tree_(tree) {}
  // For the string maps the callback brings the key and not the value, so the log shows which
  // entry changed but not what it became.
  ON(onIsNondestructing) ON(onConnected) ON(onSwitchId) ON(onDvsName)
  ON_KEY(onDcRefTodcName, Mox::String8) ON_KEY(onHostFolderTodcRef, Mox::String8)
  ON_KEY(onCompResToHostFolder, Mox::String8) ON_KEY(onModifiedVms, Mox::String8)
  ON_KEY(onModifiedHosts, Mox::String8) ON_KEY(onNewPort, Mox::String8)
  ON_KEY(onShutDownPorts, Mox::String8) ON(onPortKey) ON(onLinkUpEvent) ON(onLinkDownEvent)
  ON(onInitialWaitForUpdate) ON(onInitialSync)
  void onResponsesWithCallback(Mox::U32 k) override { add("onResponsesWithCallback", str(k)); }
  void onPortGroup(const Mox::Name& k) override;
  void onDvs(const Mox::Name& k) override;
  void onVm(const Mox::Name& k) override;
  void onEsxHost(const Mox::Name& k) override;
  void onIntfToEsxMap(const Mox::Name& k) override;

 private:
  TreeWatcher* tree_;
};

// Keeps one reactor per entity it has seen; a member that appears gets its reactor before the
// next change, so nothing it does is missed.
class TreeWatcher {
 public:
  // The reactor gets this before the constructor has finished. That works because ViWatch just
  // stores the pointer, and reactors_ is already constructed when keep adds to it. As the reactors
  // keep the address, the watcher must stay where it is.
  TreeWatcher(Log* log, const VI::Ptr& vi) : log_(log) { keep(watchWeakly<ViWatch>(vi, log, this)); }

  template <class W, class T, class... A>
  void attach(const Mox::Ptr<T>& e, A&&... args) {
    // The same callback reports a member's arrival and its removal. After a removal the lookup in
    // the caller gives null, and there is nothing to attach.
    if (!e) return;
    // Entities are told apart by address, because names repeat: the host and its VM are both
    // host-1, and both have a NIC vmk0. A second reactor on the same entity would log its changes
    // twice.
    for (const auto& r : reactors_) {
      if (r->notifierRaw() == e.ptr()) return;
    }
    keep(watchWeakly<W>(e, log_, std::forward<A>(args)...));
  }

 private:
  // Holds the reactors' references. They last until the watcher is destroyed, even when the entity
  // they watched has gone before.
  void keep(Mox::Ptr<Mox::PtrInterface::NotifieeConst> r) { reactors_.push_back(std::move(r)); }
  Log* log_;
  std::vector<Mox::Ptr<Mox::PtrInterface::NotifieeConst>> reactors_;
};

// The line is added before the child's reactor is attached, so the parent's announcement stands in
// the log ahead of what the child reports.
void ViWatch::onPortGroup(const Mox::Name& k) {
  add("onPortGroup", str(k));
  if (tree_) tree_->attach<PortGroupWatch>(notifier()->portGroup(k), "PortGroup");
}
void ViWatch::onDvs(const Mox::Name& k) {
  add("onDvs", str(k));
  if (tree_) tree_->attach<DvsWatch>(notifier()->dvs(k), "DVS");
}
void ViWatch::onVm(const Mox::Name& k) {
  add("onVm", str(k));
  // VmWatch and HostWatch set their type name themselves and need the tree for children of their
  // own; the leaf watchers are given the name instead.
  if (tree_) tree_->attach<VmWatch>(notifier()->vm(k), tree_);
}
void ViWatch::onEsxHost(const Mox::Name& k) {
  add("onEsxHost", str(k));
  if (tree_) tree_->attach<HostWatch>(notifier()->esxHost(k), tree_);
}
void ViWatch::onIntfToEsxMap(const Mox::Name& k) {
  add("onIntfToEsxMap", str(k));
  if (tree_) tree_->attach<IntfWatch>(notifier()->intfToEsxMap(k), "IntfToEsxMap");
}
// Pnics report to their host and not to the root, so this reactor must have been attached in
// ViWatch::onEsxHost before the first pnic is added.
void HostWatch::onPnic(const Mox::Name& k) {
  add("onPnic", str(k));
  if (tree_) tree_->attach<PnicWatch>(notifier()->pnic(k), "Pnic");
}
void HostWatch::onPortGroup(const Mox::Name& k) {
  add("onPortGroup", str(k));
  if (tree_) tree_->attach<PortGroupWatch>(notifier()->portGroup(k), "PortGroup");
}
void HostWatch::onVnic(const Mox::Name& k) {
  add("onVnic", str(k));
  if (tree_) tree_->attach<VnicWatch>(notifier()->vnic(k), "Vnic");
}
void VmWatch::onVnic(const Mox::Name& k) {
  add("onVnic", str(k));
  if (tree_) tree_->attach<VnicWatch>(notifier()->vnic(k), "Vnic");
}

// What the host updates do for a new pnic: the low 8 bits of the host's counter, then one more.
Pnic::Ptr addPnic(EsxHost& host, const char* device) {
  // The counter is read once, ahead of the insertion, so the pnic's id and the next counter value
  // come from the same number: with 256 the pnic gets id 0 and the counter becomes 257.
  const Mox::U32 id = host.pnicId();
  Pnic::Ptr p = host.pnicIs(device, static_cast<Mox::U8>(id));
  // The counter moves after the pnic is in place, which is why the log has onPnic before onPnicId.
  // It is not cut to 8 bits itself.
  host.pnicIdIs(id + 1);
  return p;
}

// With a non-zero count the result differs from a default IntfStatistics, so setting it on a new
// NIC counts as a change.
Interface::IntfStatistics stats(Mox::U64 inOctets) {
  Interface::IntfStatistics s;
  s.inOctetsIs(inOctets);
  return s;
}

TEST(Inventory, AgentSeesEveryChangeOfABuiltInventory) {
  Log log;
  VI::Ptr vi = vIFactory("vi");
  TreeWatcher tree(&log, vi);
  // The host is looked up anew on each call. A pointer kept in the test would hold the host alive
  // past its removal, and the last step expects it to die there. The same goes for the VMs below.
  auto host = [&] { return vi->esxHost("host-1"); };
  auto vm = [&](const char* n) { return vi->vm(n); };

  struct Step {
    const char* what;
    std::function<void()> run;
    // The complete list of lines the step may produce, in order: an extra line fails the step as
    // much as a missing one.
    Log expected;
    bool anyOrder = false;  // members of one hash collection come in hash order
  };
  // The steps share one inventory and build on each other, so their order matters: the host of the
  // fourth step is used up to the last one, and the unchanged values are those set before.
  const std::vector<Step> steps = {
      {"a distributed switch", [&] { vi->dvsIs("dvs-1")->uuIdIs("50 2a"); },
       {"VI vi onDvs dvs-1", "DVS dvs-1 onUuId"}},
      {"its port group on the root",
       [&] {
         auto pg = vi->portGroupIs("dvportgroup-1");
         pg->switchRefIs("dvs-1");
         pg->trunkIs(true);
         pg->trunkAllowedVlansIs("1-4094");
       },
       {"VI vi onPortGroup dvportgroup-1", "PortGroup dvportgroup-1 onSwitchRef",
        "PortGroup dvportgroup-1 onTrunk", "PortGroup dvportgroup-1 onTrunkAllowedVlans"}},
      {"the datacenter maps",
       [&] {
         // The three maps form a chain of references: domain-c7 leads to group-h4, group-h4 to
         // datacenter-2, and that to the name DC0.
         vi->dcRefTodcNameIs("datacenter-2", "DC0");
         vi->hostFolderTodcRefIs("group-h4", "datacenter-2");
         vi->compResToHostFolderIs("domain-c7", "group-h4");
       },
       {"VI vi onDcRefTodcName datacenter-2", "VI vi onHostFolderTodcRef group-h4",
        "VI vi onCompResToHostFolder domain-c7"}},
      {"a host with its VMkernel VM",
       [&] {
         // The host and its VMkernel VM share the name host-1, which is allowed because they are
         // in different collections. The 1 is the constructor parameter hostId; it gets no line of
         // its own.
         auto h = vi->esxHostIs("host-1", 1);
         h->hostNameIs("esx1.example");
         h->parentRefIs("domain-c7");
         h->dcRefIs("datacenter-2");
         h->numCpusIs(2);
         auto k = vi->vmIs("host-1");
         k->vmNameIs("VMKernel");
         k->hostNameIs("esx1.example");
         k->powerStateIs(true);
         h->vmIs(k);
       },
       {"VI vi onEsxHost host-1", "EsxHost host-1 onHostName", "EsxHost host-1 onParentRef",
        "EsxHost host-1 onDcRef", "EsxHost host-1 onNumCpus", "VI vi onVm host-1", "Vm host-1 onVmName",
        "Vm host-1 onHostName", "Vm host-1 onPowerState", "EsxHost host-1 onVm"}},
      {"its switch, pnics and port group",
       [&] {
         host()->vswitchIs("key-vim.host.VirtualSwitch-vSwitch0host-1", "vSwitch0");
         // A new host's counter is 1, so vmnic0 gets id 1 and vmnic1 gets id 2, and the counter
         // ends at 3.
         for (const char* d : {"vmnic0", "vmnic1"}) {
           auto p = addPnic(*host(), d);
           p->speedIs(Interface::EthSpeed::speed10Gbps);
           p->activeIs(true);
         }
         auto pg = host()->portGroupIs("key-vim.host.PortGroup-VM Networkhost-1");
         pg->pgNameIs("VM Network");
         pg->activeIs(true);
       },
       {"EsxHost host-1 onVswitch key-vim.host.VirtualSwitch-vSwitch0host-1", "EsxHost host-1 onPnic vmnic0",
        "EsxHost host-1 onPnicId", "Pnic vmnic0 onSpeed", "Pnic vmnic0 onActive", "EsxHost host-1 onPnic vmnic1",
        "EsxHost host-1 onPnicId", "Pnic vmnic1 onSpeed", "Pnic vmnic1 onActive",
        "EsxHost host-1 onPortGroup key-vim.host.PortGroup-VM Networkhost-1",
        "PortGroup key-vim.host.PortGroup-VM Networkhost-1 onPgName",
        "PortGroup key-vim.host.PortGroup-VM Networkhost-1 onActive"}},
      {"its VMkernel NIC in both forms",
       [&] {
         // The host's vmk0 and the VM's vmk0 are two entities with separate state. Setting the
         // type on both therefore gives two onVnicType lines with the same text.
         auto hv = host()->vnicIs("vmk0");
         hv->vnicTypeIs(vmKernelNic);
         hv->activeIs(true);
         auto kv = vm("host-1")->vnicIs("vmk0");
         kv->macAddressIs("00:50:56:01:02:03");
         kv->ipAddrWithMaskIs(Pelnix::IpAddrWithMask(Pelnix::IpAddr(0x0a000001), 24));
         kv->vnicTypeIs(vmKernelNic);
         kv->mtuIs(1500);
       },
       {"EsxHost host-1 onVnic vmk0", "Vnic vmk0 onVnicType", "Vnic vmk0 onActive", "Vm host-1 onVnic vmk0",
        "Vnic vmk0 onMacAddress", "Vnic vmk0 onIpAddrWithMask", "Vnic vmk0 onVnicType", "Vnic vmk0 onMtu"}},
      {"two VMs with NICs",
       [&] {
         // Both VMs have a NIC named 4000, so the lines of the two NICs read alike and only their
         // place in the list tells them apart.
         for (const char* name : {"vm-10", "vm-11"}) {
           auto v = vi->vmIs(name);
           v->vmNameIs(name);
           v->hostRefIs("host-1");
           v->ftStatusIs(ftActive);
           auto n = v->vnicIs("4000");
           n->portKeyIs("12");
           n->switchIdIs("50 2a");
           vi->modifiedVmsIs(name, name);
         }
       },
       {"VI vi onVm vm-10", "Vm vm-10 onVmName", "Vm vm-10 onHostRef", "Vm vm-10 onFtStatus",
        "Vm vm-10 onVnic 4000", "Vnic 4000 onPortKey", "Vnic 4000 onSwitchId", "VI vi onModifiedVms vm-10",
        "VI vi onVm vm-11", "Vm vm-11 onVmName", "Vm vm-11 onHostRef", "Vm vm-11 onFtStatus",
        "Vm vm-11 onVnic 4000", "Vnic 4000 onPortKey", "Vnic 4000 onSwitchId", "VI vi onModifiedVms vm-11"}},
      {"the same values again change nothing",
       [&] {
         // Setters compare with the stored value before they notify. This covers plain text, the
         // Is calls that find an existing member, a string map, a referenced entity and the two
         // value types.
         vi->dvs("dvs-1")->uuIdIs("50 2a");
         vi->esxHostIs("host-1", 1)->hostNameIs("esx1.example");
         vi->vmIs("vm-10")->vnicIs("4000")->portKeyIs("12");
         vi->modifiedVmsIs("vm-10", "vm-10");
         host()->vmIs(vm("host-1"));
         // No statistics have been set on this pnic, so a default object equals what it holds.
         host()->pnic("vmnic0")->statsIs(Interface::IntfStatistics());
         vm("host-1")->vnic("vmk0")->ipAddrWithMaskIs(Pelnix::IpAddrWithMask(Pelnix::IpAddr(0x0a000001), 24));
       },
       {}},
      {"port state from a statistics refresh",
       [&] {
         auto n = vm("vm-10")->vnic("4000");
         n->statsIs(stats(99));
         n->counterRefreshTimeIs(1234.5);
         n->linkStatusIs(Interface::LinkStatus::linkUp);
         // A NIC starts with intfOperUp, so going down is a change; setting intfOperUp here would
         // give no line.
         n->operStatusIs(Interface::IntfOperStatus::intfOperDown);
       },
       {"Vnic 4000 onStats", "Vnic 4000 onCounterRefreshTime", "Vnic 4000 onLinkStatus", "Vnic 4000 onOperStatus"}},
      {"a vMotion",
       [&] {
         auto v = vm("vm-11");
         // The flag is already false, so this call adds nothing to the log and the step expects
         // two lines for three calls.
         v->vmotionFailedIs(false);
         v->vmotionDstIs("host-2");
         v->inVmotionIs(true);
       },
       {"Vm vm-11 onVmotionDst", "Vm vm-11 onInVmotion"}},
      {"the agent's own entries",
       [&] {
         vi->connectedIs(true);
         // An empty value still makes an entry: the key is new, so the callback comes. The map is
         // used here as a set of port keys.
         vi->shutDownPortsIs("12", "");
         vi->newPortIs("12", "12");
         auto m = vi->intfToEsxMapIs("Ethernet1");
         m->lagNameIs("Port-Channel1");
         m->hostRefIs("host-1");
         m->vmnicKeyIs("vmnic0");
         // Adding 1 to a U16 gives an int, so the sum is cast back; past 65535 it would start
         // again at 0.
         m->nwInfoRspCntIs(static_cast<Mox::U16>(m->nwInfoRspCnt() + 1));
         host()->pnic("vmnic0")->peerIntfIs("Ethernet1");
         vi->initialWaitForUpdateIs(true);
         vi->initialSyncIs(true);
       },
       {"VI vi onConnected", "VI vi onShutDownPorts 12", "VI vi onNewPort 12", "VI vi onIntfToEsxMap Ethernet1",
        "IntfToEsxMap Ethernet1 onLagName", "IntfToEsxMap Ethernet1 onHostRef", "IntfToEsxMap Ethernet1 onVmnicKey",
        "IntfToEsxMap Ethernet1 onNwInfoRspCnt", "Pnic vmnic0 onPeerIntf", "VI vi onInitialWaitForUpdate",
        "VI vi onInitialSync"}},
      {"a callback answer stored and collected",
       [&] {
         auto r = Mox::makePtr<WebServiceResponse>(Mox::Name("fetch-1"));
         // Two lines are expected from three calls: the first store and the deletion. Storing the
         // same response under the same key again is no change.
         vi->responsesWithCallbackIs(7, r);
         vi->responsesWithCallbackIs(7, r);
         vi->responsesWithCallbackDel(7);
       },
       {"VI vi onResponsesWithCallback 7", "VI vi onResponsesWithCallback 7"}},
      {"a NIC swept and a VM leaving",
       [&] {
         // Removing a NIC is reported by its VM, under the NIC's name; the NIC's own reactor adds
         // no line.
         vm("vm-10")->vnicDel("4000");
         vi->vmDel("vm-11");
         vi->newPortDel("12");
       },
       // Nobody else holds vm-11: it dies at once and its NIC leaves with it.
       {"Vm vm-10 onVnic 4000", "VI vi onVm vm-11", "Vm vm-11 onVnic 4000", "VI vi onNewPort 12"}},
      {"a host removed with its VMkernel VM",
       [&] {
         // Keeping the returned pointer delays the host's end until the lambda returns. The host
         // still refers to its VM while vmDel runs, so the VM outlives its removal from the root
         // and loses its NIC later.
         auto h = vi->esxHostDel("host-1");
         vi->vmDel("host-1");
       },
       // The host dies with the step: its children leave while its reactor still hears them, and
       // the VMkernel VM goes with the host's last reference.
       {"VI vi onEsxHost host-1", "VI vi onVm host-1", "EsxHost host-1 onPnic vmnic0", "EsxHost host-1 onPnic vmnic1",
        "EsxHost host-1 onPortGroup key-vim.host.PortGroup-VM Networkhost-1", "EsxHost host-1 onVnic vmk0",
        "Vm host-1 onVnic vmk0"},
       true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Cleared before the step runs, so the log holds this step's lines and not those of the steps
    // before.
    log.clear();
    s.run();
    // A copy, because the steps are const and the expected lines may have to be sorted.
    Log expected = s.expected;
    if (s.anyOrder) {
      // Sorting both sides gives up the order but not the count: duplicates stay, so a line
      // reported twice still fails.
      std::sort(log.begin(), log.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(log, expected);
  }
}

TEST(Inventory, NewEntitiesHoldTheirDefaults) {
  auto vi = vIFactory("vi");
  EXPECT_FALSE(vi->connected());
  EXPECT_FALSE(vi->initialWaitForUpdate());
  EXPECT_FALSE(vi->initialSync());
  EXPECT_EQ(vi->linkUpEvent(), 0u);
  EXPECT_EQ(vi->linkDownEvent(), 0u);
  EXPECT_TRUE(vi->switchId().empty() && vi->dvsName().empty() && vi->portKey().empty());
  // An iterator over an empty collection converts to false, which is how the loops over these
  // collections end.
  EXPECT_FALSE(vi->vmIteratorConst());
  EXPECT_FALSE(vi->esxHostIterator());
  EXPECT_FALSE(vi->newPortIteratorConst());
  EXPECT_FALSE(vi->responsesWithCallbackIteratorConst());
  EXPECT_EQ(vi->parent(), nullptr);

  // The factory makes a host without a root, so its defaults can be checked on their own.
  auto h = esxHostFactory("host-9", 3);
  EXPECT_EQ(h->hostId(), 3u);
  // The pnic counter starts at 1, so the first pnic of a host gets id 1 and not 0.
  EXPECT_EQ(h->pnicId(), 1u);
  EXPECT_EQ(h->vm(), nullptr);
  EXPECT_TRUE(h->hostName().empty() && h->serviceTag().empty());
  EXPECT_EQ(h->numCpus(), 0u);
  EXPECT_EQ(h->numCores(), 0u);
  EXPECT_FALSE(h->pnicIteratorConst() || h->portGroupIteratorConst() || h->vnicIteratorConst() ||
               h->vswitchIteratorConst());

  auto p = pnicFactory("vmnic0", 4);
  EXPECT_EQ(p->pnicId(), 4u);
  // The two states start differently: operStatus is up while linkStatus is unknown. With the rule
  // that equal values do not notify, setting a new pnic to intfOperUp would be silent.
  EXPECT_EQ(p->operStatus(), Interface::IntfOperStatus::intfOperUp);
  EXPECT_EQ(p->linkStatus(), Interface::LinkStatus::linkStatusUnknown);
  EXPECT_EQ(p->speed(), Interface::EthSpeed::speedUnknown);
  EXPECT_EQ(p->duplex(), Interface::EthDuplex::duplexUnknown);
  EXPECT_EQ(p->counterRefreshTime(), 0.0);
  EXPECT_EQ(p->stats(), Interface::IntfStatistics());

  auto pg = portGroupFactory("pg");
  // The end of the VLAN range starts at 4094 and its beginning at 0, so these two defaults are not
  // both zero like most other numbers here.
  EXPECT_EQ(pg->eVlanId(), 4094u);
  EXPECT_EQ(pg->sVlanId(), 0u);
  EXPECT_FALSE(pg->active());

  auto v = vmFactory("vm-1");
  EXPECT_EQ(v->ftStatus(), ftDisabled);
  EXPECT_FALSE(v->inVmotion() || v->vmotionFailed() || v->powerState());
  EXPECT_TRUE(v->vmName().empty() && v->vmotionDst().empty());

  auto n = vnicFactory("4000");
  EXPECT_EQ(n->operStatus(), Interface::IntfOperStatus::intfOperUp);
  EXPECT_EQ(n->linkStatus(), Interface::LinkStatus::linkStatusUnknown);
  EXPECT_EQ(n->mtu(), 0u);
  EXPECT_EQ(n->configId(), 0u);
  EXPECT_FALSE(n->active());
  // An entity's NIC is a virtual machine NIC until told otherwise, so code that adds a VMkernel
  // NIC has to set the type.
  EXPECT_EQ(n->vnicType(), virtualMachineNic);
  EXPECT_EQ(n->ipAddrWithMask(), Pelnix::IpAddrWithMask());

  auto m = intfToEsxMapFactory("Ethernet1");
  EXPECT_FALSE(m->cleanupIntfStatus() || m->linkUp());
  EXPECT_EQ(m->cleanupAfter(), 0u);
  EXPECT_EQ(m->nwInfoRspCnt(), 0u);
  EXPECT_EQ(m->nwInfoReqCnt(), 0u);
  EXPECT_TRUE(dVSFactory("dvs-1")->uuId().empty());
}

TEST(Inventory, AttributeIdsAndNames) {
  struct Case {
    Mox::Ptr<Mox::Entity> e;
    Mox::AttributeId id;
    const char* name;
  };
  // Ids are numbered per type. 274 is pnicId on a host and nothing on a NIC, whose last id is 273;
  // 279 is one past the root's last. Such an id gives an empty name and no error. 5 and 6 lie
  // below the types' own range, which starts at 258.
  const Case cases[] = {
      {vIFactory("vi"), 258, "connected"},
      {vIFactory("vi"), 266, "vm"},
      {vIFactory("vi"), 272, "intfToEsxMap"},
      {vIFactory("vi"), 278, "responsesWithCallback"},
      {vIFactory("vi"), 279, ""},
      {vIFactory("vi"), 6, "isNondestructing"},
      {esxHostFactory("h", 1), 258, "hostId"},
      {esxHostFactory("h", 1), 273, "vm"},
      {esxHostFactory("h", 1), 274, "pnicId"},
      {esxHostFactory("h", 1), 5, "zeroReferences"},
      {pnicFactory("p", 1), 258, "pnicId"},
      {pnicFactory("p", 1), 280, "linkStatus"},
      {portGroupFactory("pg"), 266, "active"},
      {vmFactory("v"), 266, "vnic"},
      {vnicFactory("n"), 258, "macAddress"},
      {vnicFactory("n"), 273, "vnicType"},
      {vnicFactory("n"), 274, ""},
      {dVSFactory("d"), 259, "dvsName"},
      {intfToEsxMapFactory("i"), 260, "cleanupAfter"},
      {intfToEsxMapFactory("i"), 265, "nwInfoReqCnt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e->attributeString(c.id).str(), c.name) << c.id;
  }
  // The named constants must agree with the numbers in the table, as both address the same
  // attributes.
  EXPECT_EQ(VI::kResponsesWithCallback, 278u);
  EXPECT_EQ(EsxHost::kPnicId, 274u);
  EXPECT_EQ(Vnic::kActive, 266u);
}

TEST(Inventory, ChildrenGetTheirParentAndCollectionId) {
  auto vi = vIFactory("vi");
  auto h = vi->esxHostIs("host-1", 3);
  // The child is held by a counted pointer and the parent by a raw one, so vi and h must outlive
  // the table.
  struct Case {
    Mox::Ptr<Mox::Entity> child;
    Mox::Entity* parent;
    Mox::AttributeId id;
  };
  // parentAttrId is the id of the collection in the parent. 266 appears twice: it is the root's vm
  // collection and also a VM's vnic collection. The last row looks up a VM that an earlier row
  // creates; this works because a braced list is evaluated from left to right.
  const Case cases[] = {
      {vi->portGroupIs("dvpg"), vi.ptr(), 261}, {vi->dvsIs("dvs"), vi.ptr(), 262},
      {vi->vmIs("vm"), vi.ptr(), 266},          {h, vi.ptr(), 267},
      {vi->intfToEsxMapIs("e1"), vi.ptr(), 272}, {h->pnicIs("vmnic0", 1), h.ptr(), 269},
      {h->portGroupIs("pg"), h.ptr(), 270},      {h->vnicIs("vmk0"), h.ptr(), 271},
      {vi->vm("vm")->vnicIs("4000"), vi->vm("vm").ptr(), 266},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.child->parent(), c.parent) << c.child->name().str();
    EXPECT_EQ(c.child->parentAttrId(), c.id) << c.child->name().str();
  }
  // The table and gone still hold the VM, so it survives the deletion and shows that leaving the
  // collection clears its parent. A second deletion finds nothing and returns null.
  auto gone = vi->vmDel("vm");
  EXPECT_EQ(gone->parent(), nullptr);
  EXPECT_EQ(vi->vmDel("vm"), nullptr);
}

TEST(Inventory, ReinstantiatingWithAnotherConstructorParameterIsRefused) {
  Log log;
  auto vi = vIFactory("vi");
  TreeWatcher tree(&log, vi);
  auto h = vi->esxHostIs("host-1", 3);
  // With the same parameter the call returns the existing entity; only a different value is an
  // error.
  EXPECT_EQ(vi->esxHostIs("host-1", 3), h);
  auto p = h->pnicIs("vmnic0", 1);
  EXPECT_EQ(h->pnicIs("vmnic0", 1), p);
  // Numbers are unsigned decimals whatever their width.
  struct Case {
    std::function<void()> call;
    const char* expected;
  };
  // The message gives the refused value first and the current one second. 4294967295 would come
  // out as -1 if printed as signed, and a U8 of 255 as a character if not widened first.
  const Case cases[] = {
      {[&] { vi->esxHostIs("host-1", 4); },
       "Reinstantiating the entity with name 'host-1' where constructor parameter attribute _hostId "
       "has a different value of 4 than the current value of 3 not allowed"},
      {[&] { vi->esxHostIs("host-1", 4294967295u); },
       "Reinstantiating the entity with name 'host-1' where constructor parameter attribute _hostId "
       "has a different value of 4294967295 than the current value of 3 not allowed"},
      {[&] { h->pnicIs("vmnic0", 2); },
       "Reinstantiating the entity with name 'vmnic0' where constructor parameter attribute _pnicId "
       "has a different value of 2 than the current value of 1 not allowed"},
      {[&] { h->pnicIs("vmnic0", 255); },
       "Reinstantiating the entity with name 'vmnic0' where constructor parameter attribute _pnicId "
       "has a different value of 255 than the current value of 1 not allowed"},
  };
  for (const Case& c : cases) EXPECT_EQ(MoxTest::nameInUseError(c.call), c.expected);
  // The refused calls have changed nothing: the members are the same objects with their old ids.
  EXPECT_EQ(vi->esxHost("host-1"), h);
  EXPECT_EQ(h->hostId(), 3u);
  EXPECT_EQ(h->pnic("vmnic0"), p);
  EXPECT_EQ(p->pnicId(), 1u);
  // Two lines for two creations: neither the repeated calls nor the refused ones notify.
  EXPECT_EQ(log, (Log{"VI vi onEsxHost host-1", "EsxHost host-1 onPnic vmnic0"}));
}

TEST(Inventory, PnicIdCounterWrapsAtEightBits) {
  auto h = esxHostFactory("host-1", 1);
  EXPECT_EQ(addPnic(*h, "vmnic0")->pnicId(), 1u);
  EXPECT_EQ(addPnic(*h, "vmnic1")->pnicId(), 2u);
  EXPECT_EQ(h->pnicId(), 3u);
  h->pnicDel("vmnic0");
  // The name vmnic0 is back but its old id 1 is not: the counter stood at 3, so the new pnic gets
  // 3.
  EXPECT_EQ(addPnic(*h, "vmnic0")->pnicId(), 3u);  // numbers are not reused while the host lives

  h->pnicIdIs(255);
  EXPECT_EQ(addPnic(*h, "vmnic255")->pnicId(), 255u);
  // The counter is 256 here; its low 8 bits are 0, so the pnic gets id 0 while the counter goes on
  // to 257.
  EXPECT_EQ(addPnic(*h, "vmnic256")->pnicId(), 0u);
  EXPECT_EQ(h->pnicId(), 257u);
  EXPECT_EQ(addPnic(*h, "vmnic257")->pnicId(), 1u);
  EXPECT_EQ(h->pnicId(), 258u);
}

TEST(Inventory, CallbackAnswersNullDeletesOnlyAPresentKey) {
  Log log;
  auto vi = vIFactory("vi");
  TreeWatcher tree(&log, vi);
  auto r = Mox::makePtr<WebServiceResponse>(Mox::Name("a"));
  auto r2 = Mox::makePtr<WebServiceResponse>(Mox::Name("b"));

  // A null answer means deletion. With no entry under the key there is nothing to delete, so no
  // line is logged and no empty entry is left behind.
  vi->responsesWithCallbackIs(7, nullptr);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(vi->responsesWithCallbackIteratorConst());

  // Counts are compared with this starting value, so the test does not depend on how many
  // references a new response has.
  const Mox::U32 before = r->references();
  vi->responsesWithCallbackIs(7, r);
  EXPECT_EQ(vi->responsesWithCallback(7), r);
  EXPECT_EQ(r->references(), before + 1);
  vi->responsesWithCallbackIs(7, r);
  EXPECT_EQ(log.size(), 1u);

  // The key stays and the value changes: one line, r back at its starting count, and r2 in its
  // place.
  vi->responsesWithCallbackIs(7, r2);  // another answer replaces the first and releases it
  EXPECT_EQ(vi->responsesWithCallback(7), r2);
  EXPECT_EQ(r->references(), before);
  EXPECT_EQ(log.size(), 2u);

  vi->responsesWithCallbackIs(7, nullptr);
  EXPECT_EQ(vi->responsesWithCallback(7), nullptr);
  EXPECT_FALSE(vi->responsesWithCallbackIteratorConst());
  // The three lines are the first store, the replacement and the deletion by null. The text is the
  // same for each, since the callback carries just the key.
  EXPECT_EQ(log, (Log(3, "VI vi onResponsesWithCallback 7")));
  EXPECT_EQ(vi->responsesWithCallbackDel(7), nullptr);
  EXPECT_EQ(log.size(), 3u);
}

TEST(Inventory, StringMapsStoreChangesAndGiveEmptyTextForAbsentKeys) {
  Log log;
  auto vi = vIFactory("vi");
  TreeWatcher tree(&log, vi);
  vi->newPortIs("17", "17");
  vi->newPortIs("17", "17");
  // Deleting returns the value that was stored, and for an absent key empty text, as a plain read
  // does.
  EXPECT_EQ(vi->newPortDel("17").str(), "17");
  EXPECT_TRUE(vi->newPort("17").empty());
  EXPECT_TRUE(vi->newPortDel("17").empty());
  vi->dcRefTodcNameIs("datacenter-2", "DC0");
  vi->dcRefTodcNameIs("datacenter-2", "DC1");
  EXPECT_EQ(vi->dcRefTodcName("datacenter-2").str(), "DC1");
  // Two lines per map: newPort was added and deleted, the datacenter name set and then replaced.
  // The repeated set and the second deletion add none.
  EXPECT_EQ(log, (Log{"VI vi onNewPort 17", "VI vi onNewPort 17", "VI vi onDcRefTodcName datacenter-2",
                      "VI vi onDcRefTodcName datacenter-2"}));
}

TEST(Inventory, ShutDownPortsCanBeEmptiedWhileWalkingThem) {
  auto vi = vIFactory("vi");
  for (int i = 0; i < 40; ++i) vi->shutDownPortsIs(Mox::format("%d", i), "");
  // Counting the visits per key catches both ways a walk can go wrong under deletion: an entry
  // skipped and an entry met twice.
  std::map<std::string, int> visits;
  for (auto it = vi->shutDownPortsIteratorConst(); it; ++it) {
    // The key is counted before the entry is deleted. The iterator stands on the entry that goes,
    // and ++it must still find the rest.
    ++visits[it->key().str()];
    vi->shutDownPortsDel(it->key());
  }
  EXPECT_EQ(visits.size(), 40u);
  for (const auto& [key, n] : visits) EXPECT_EQ(n, 1) << key;
  EXPECT_FALSE(vi->shutDownPortsIteratorConst());
}

TEST(Inventory, HostReferencesItsVmkernelVmByCount) {
  Log log;
  auto vi = vIFactory("vi");
  TreeWatcher tree(&log, vi);
  auto h = vi->esxHostIs("host-1", 1);
  auto k = vi->vmIs("host-1");
  auto other = vmFactory("other");
  h->vmIs(k);
  // Taken after the first vmIs, so it includes the host's reference. The later held - 1 shows two
  // things: setting the same VM again took no extra reference, and replacing it gave one back.
  const Mox::U32 held = k->references();
  h->vmIs(k);
  h->vmIs(other);
  EXPECT_EQ(k->references(), held - 1);
  // The two onVm lines of the host are for k and for other. other was made by its factory, outside
  // the root, so the root reports nothing for it.
  EXPECT_EQ(log, (Log{"VI vi onEsxHost host-1", "VI vi onVm host-1", "EsxHost host-1 onVm", "EsxHost host-1 onVm"}));
}

TEST(Inventory, DestroyingAHostRemovesItsChildrenInOrder) {
  Log log;
  auto h = esxHostFactory("host-1", 1);
  // With a null tree the children get no reactors, so the log holds the host's own callbacks
  // alone.
  auto r = watchWeakly<HostWatch>(h, &log, nullptr);
  // p0 is held past the host's end to look at the pnic afterwards; the other children are left to
  // the host.
  Pnic::Ptr p0 = h->pnicIs("vmnic0", 1);
  h->pnicIs("vmnic1", 2);
  h->portGroupIs("pg");
  h->vnicIs("vmk0");
  h->vswitchIs("vs", "vSwitch0");
  auto vmk = vmFactory("host-1");
  h->vmIs(vmk);
  const Mox::U32 held = vmk->references();
  log.clear();

  // This drops the last reference, because the reactor is weak and nothing else holds the host, so
  // its destructor runs within this statement.
  h = nullptr;
  // An ASSERT and not an EXPECT: the partial sort below steps two lines into the log and must not
  // run on a shorter one.
  ASSERT_EQ(log.size(), 4u);
  // Hash order within a collection; the collections in declaration order; never the switch map.
  std::sort(log.begin(), log.begin() + 2);
  EXPECT_EQ(log, (Log{"EsxHost host-1 onPnic vmnic0", "EsxHost host-1 onPnic vmnic1", "EsxHost host-1 onPortGroup pg",
                      "EsxHost host-1 onVnic vmk0"}));
  EXPECT_EQ(p0->parent(), nullptr);
  EXPECT_EQ(vmk->references(), held - 1);
  // The reactor outlives the host and finds its notifier cleared, not left pointing at a destroyed
  // object.
  EXPECT_EQ(r->notifier(), nullptr);
}

TEST(Inventory, DestroyingTheRootRemovesEntityCollectionsInOrder) {
  Log log;
  auto vi = vIFactory("vi");
  auto r = watchWeakly<ViWatch>(vi, &log, nullptr);
  // These three maps are filled to show that their entries leave silently, the stored response
  // included: none of them appears in the expected lines.
  vi->dcRefTodcNameIs("d", "n");
  vi->newPortIs("1", "1");
  vi->responsesWithCallbackIs(3, Mox::makePtr<WebServiceResponse>(Mox::Name("r")));
  // h1 keeps host-1 alive after the root, so its cleared parent can be checked at the end; host-2
  // is held by the root alone.
  auto h1 = vi->esxHostIs("host-1", 1);
  vi->esxHostIs("host-2", 2);
  vi->vmIs("vm-1");
  vi->portGroupIs("dvpg");
  vi->dvsIs("dvs");
  vi->intfToEsxMapIs("Ethernet1");
  log.clear();
  vi = nullptr;
  // Six lines: one each for the port group, the switch, the VM and the interface map, and two for
  // the hosts. The hosts are at index 3 and 4, so the sort covers just that pair.
  ASSERT_EQ(log.size(), 6u);
  std::sort(log.begin() + 3, log.begin() + 5);
  EXPECT_EQ(log, (Log{"VI vi onPortGroup dvpg", "VI vi onDvs dvs", "VI vi onVm vm-1", "VI vi onEsxHost host-1",
                      "VI vi onEsxHost host-2", "VI vi onIntfToEsxMap Ethernet1"}));
  EXPECT_EQ(h1->parent(), nullptr);
}

TEST(Inventory, BoundedStringCountsBytes) {
  const std::string b255(255, 'x');
  EXPECT_EQ(BoundedString255(Mox::String8(b255)).value().size(), 255u);
  const char* msg = "BoundedString255::bytes > 255 not allowed";
  std::string twoByte;
  for (int i = 0; i < 128; ++i) twoByte += "\xc3\xa9";  // 128 characters, 256 bytes
  // Both texts have 256 bytes, but the second has 128 characters. A limit counted in characters
  // would let it through.
  for (const std::string& text : {std::string(256, 'x'), twoByte}) {
    try {
      BoundedString255 v{Mox::String8(text)};
      FAIL() << "accepted " << text.size() << " bytes";
    } catch (const Mox::RangeException& e) {
      EXPECT_STREQ(e.what(), msg);
    }
    BoundedString255 v;
    EXPECT_THROW(v.valueIs(Mox::String8(text)), Mox::RangeException);
    EXPECT_TRUE(v.value().empty());  // a refused assignment leaves the value as it was
  }
  // operator! asks whether the text is empty; a single blank is not.
  EXPECT_TRUE(!BoundedString255());
  EXPECT_FALSE(!BoundedString255(Mox::String8(" ")));
  EXPECT_EQ(BoundedString255(Mox::String8("a")), BoundedString255(Mox::String8("a")));
  EXPECT_NE(BoundedString255(Mox::String8("a")), BoundedString255(Mox::String8("A")));

  const BoundedString255 v{Mox::String8("it's")};
  std::ostringstream os;
  // The stream gets the bare text, without the quotes and escapes that valueToStrep adds.
  os << v;
  EXPECT_EQ(os.str(), "it's");
  // The text form is that of a plain String8, with no mention of the bounded type, and reading it
  // back gives an equal value.
  EXPECT_EQ(valueToStrep(v), Mox::valueToStrep(Mox::String8("it's")));
  EXPECT_EQ(Mox::strepToValue<BoundedString255>(valueToStrep(v)), v);
}

TEST(Inventory, EnumerationTextForms) {
  EXPECT_EQ(FTStatusInstance(2u), ftStandby);
  EXPECT_EQ(PeerTypeInstance(Mox::String8("vmKernelNic")), vmKernelNic);
  struct Bad {
    std::function<void()> call;
    const char* message;
  };
  // 3 is one past ftStandby, which is 2, and 2 is past the last peer type. Names must match
  // exactly: case counts, the quoted form belongs to strepToValue, and the form with a number in
  // brackets is not accepted as input. The message is the bare type name.
  const Bad bad[] = {
      {[] { FTStatusInstance(3u); }, "FTStatus"},
      {[] { PeerTypeInstance(2u); }, "PeerType"},
      {[] { FTStatusInstance(Mox::String8("ftstandby")); }, "FTStatus"},
      {[] { FTStatusInstance(Mox::String8("'ftStandby'")); }, "FTStatus"},
      {[] { FTStatusInstance(Mox::String8("FTStatus(2)")); }, "FTStatus"},
      {[] { PeerTypeInstance(Mox::String8("")); }, "PeerType"},
  };
  for (const Bad& b : bad) {
    try {
      b.call();
      // ADD_FAILURE lets the loop go on, so one wrongly accepted case does not hide the ones after
      // it.
      ADD_FAILURE() << "no error for " << b.message;
    } catch (const Mox::RangeException& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
  }
  // A value without an enumerator can still be printed, as the type name with the number in
  // brackets. Printing does not throw where reading does.
  EXPECT_EQ(stringValue(static_cast<FTStatus>(7)).str(), "FTStatus(7)");
  EXPECT_EQ(valueToStrep(static_cast<FTStatus>(7)).str(), "'FTStatus(7)'");
  EXPECT_EQ(valueToStrep(vmKernelNic).str(), "'vmKernelNic'");
  std::ostringstream os;
  os << static_cast<FTStatus>(7) << ' ' << ftActive << ' ' << virtualMachineNic;
  EXPECT_EQ(os.str(), "FTStatus(7) ftActive virtualMachineNic");
  EXPECT_EQ(Mox::strepToValue<PeerType>(valueToStrep(vmKernelNic)), vmKernelNic);
  EXPECT_EQ(Mox::strepToValue<FTStatus>(valueToStrep(ftDisabled)), ftDisabled);
  // The quoted name is valid by itself; the rest after it makes the whole text invalid.
  EXPECT_THROW(Mox::strepToValue<FTStatus>(Mox::String8("'ftActive' x")), Mox::RangeException);
}

}  // namespace
}  // namespace Ombrix
