// Hosts end to end against govmomi's simulator (tests/peers/vcsim): the model's hosts with their
// network configuration and VMkernel VMs, a host removed through the simulator, ids after a reconnect.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/vcenter/UpdateLoopSupport.h"
#include "vcenter/HostIds.h"

namespace ombrix::test {
namespace {

using namespace Ombrix;

// The simulator's default model: a standalone host and a cluster of three, the same network on each.
const std::set<std::string> kHostNames = {"DC0_H0", "DC0_C0_H0", "DC0_C0_H1", "DC0_C0_H2"};

// A set merges equal values, so two hosts sharing an id would make it smaller than the expected
// one.
std::set<Mox::U32> hostIdsOf(const VI& vi) {
  std::set<Mox::U32> ids;
  for (auto it = vi.esxHostIteratorConst(); it; ++it) ids.insert(it->hostId());
  return ids;
}

// Hosts are keyed by their reference, so finding one by display name takes a linear search. The
// const iterator yields const hosts, hence the cast to return an ordinary pointer; the result is
// null when no name matches.
EsxHost::Ptr hostNamed(const VI& vi, const std::string& name) {
  for (auto it = vi.esxHostIteratorConst(); it; ++it) {
    if (it->hostName() == name) return EsxHost::Ptr(const_cast<EsxHost*>(it.ptr()));
  }
  return nullptr;
}

class HostsOnSimulator : public LoopOnSimulator {};

TEST_F(HostsOnSimulator, EveryHostWithItsNetworkAndVmKernelVm) {
  connect();
  startLoop();
  // Taken once the loop is running and held to the end of the test, so that the loop cannot change
  // the inventory while it is being read.
  Mox::ActivityLockAnchor lock;
  const VI& vi = *parts.vi;
  std::set<std::string> names;
  for (auto it = vi.esxHostIteratorConst(); it; ++it) names.insert(it->hostName().str());
  EXPECT_EQ(names, kHostNames);
  EXPECT_EQ(hostIdsOf(vi), (std::set<Mox::U32>{1, 2, 3, 4}));
  // The iterator is tested before it is dereferenced; its first key is the datacenter reference
  // that the hosts must carry.
  const std::string dc = vi.dcRefTodcNameIteratorConst() ? vi.dcRefTodcNameIteratorConst()->key().str() : "";

  for (const std::string& name : kHostNames) {
    SCOPED_TRACE(name);
    EsxHost::Ptr host = hostNamed(vi, name);
    ASSERT_TRUE(host);
    const std::string ref = host->name().str();
    // The id has to be marked in the allocator's table as well as stored in the host.
    EXPECT_EQ(hostIds[host->hostId()], 1);
    EXPECT_EQ(host->vendor(), "VMware, Inc.");
    EXPECT_EQ(host->model(), "VMware Virtual Platform");
    EXPECT_EQ(host->numCpus(), 2u);
    EXPECT_FALSE(host->cpuDescription().empty());
    EXPECT_FALSE(host->serviceTag().empty());
    EXPECT_FALSE(host->networkId().empty());
    EXPECT_FALSE(host->parentRef().empty());
    EXPECT_EQ(host->dcRef(), dc);

    // Physical NICs, named from the host's PCI devices; vmnic0 is vSwitch0's uplink.
    EXPECT_EQ(host->pnicId(), 3u);
    for (const char* device : {"vmnic0", "vmnic1"}) {
      Pnic::PtrConst pnic = host->pnic(device);
      ASSERT_TRUE(pnic) << device;
      EXPECT_EQ(pnic->vendor(), "VMware Inc.");
      EXPECT_EQ(pnic->model(), "vmxnet3 Virtual Ethernet Controller");
      EXPECT_EQ(pnic->speed(), Interface::EthSpeed::speed10Gbps);
      EXPECT_EQ(pnic->duplex(), Interface::EthDuplex::duplexFull);
      EXPECT_FALSE(pnic->macAddress().empty());
      EXPECT_TRUE(pnic->active());
    }
    // The simulator uses the same switch key on each host, so the host reference is appended. The
    // port groups' switchRef() below holds the key without it.
    const std::string vswitchKey = "key-vim.host.VirtualSwitch-vSwitch0" + ref;
    EXPECT_EQ(host->vswitch(vswitchKey), "vSwitch0");
    EXPECT_EQ(host->pnic("vmnic0")->switchId(), vswitchKey);
    EXPECT_EQ(host->pnic("vmnic0")->mtu(), 1500u);
    EXPECT_EQ(host->pnic("vmnic1")->switchId(), "");

    for (const char* pgName : {"VM Network", "Management Network"}) {
      PortGroup::PtrConst pg = host->portGroup("key-vim.host.PortGroup-" + std::string(pgName) + ref);
      ASSERT_TRUE(pg) << pgName;
      EXPECT_EQ(pg->pgName(), pgName);
      EXPECT_EQ(pg->vlanId(), 0u);
      EXPECT_EQ(pg->accessVlanId(), "");
      EXPECT_FALSE(pg->trunk());
      EXPECT_EQ(pg->switchRef(), "key-vim.host.VirtualSwitch-vSwitch0");
    }

    // vmk0 twice: in host form and in the VMkernel VM under the root's vm.
    Vm::PtrConst vm = vi.vm(Mox::Name(ref));
    ASSERT_TRUE(vm);
    // The VM is stored under the host's own reference, so both ways of reaching it must give one
    // object.
    EXPECT_EQ(host->vm(), vm);
    EXPECT_EQ(vm->vmName(), "VMKernel");
    EXPECT_EQ(vm->hostRef(), ref);
    EXPECT_EQ(vm->hostName(), name);
    EXPECT_TRUE(vm->powerState());
    // The explicit conversion gives both elements one type, which the braced list needs.
    for (const Vnic::PtrConst& vmk : {Vnic::PtrConst(host->vnic("vmk0")), vm->vnic("vmk0")}) {
      ASSERT_TRUE(vmk);
      EXPECT_EQ(vmk->ipAddrWithMask().stringValue(), "127.0.0.1/8");
      EXPECT_EQ(vmk->portGroup(), "Management Network");
      EXPECT_EQ(vmk->vnicType(), PeerType::vmKernelNic);
      EXPECT_TRUE(vmk->active());
    }
  }
}

TEST_F(HostsOnSimulator, RemovedHostLeavesWithItsVmKernelVmAndAReconnectNumbersFromOne) {
  connect();
  startLoop();
  std::string ref, name;
  {
    // The lock is confined to this block, because the loop needs it to apply the removal that is
    // awaited below.
    Mox::ActivityLockAnchor lock;
    // Host 2 is chosen so that the gap falls inside the range. The reference finds it in the
    // inventory, while the simulator's command takes its name.
    for (auto it = parts.vi->esxHostIteratorConst(); it; ++it) {
      if (it->hostId() != 2) continue;
      ref = it->name().str();
      name = it->hostName().str();
    }
  }
  ASSERT_FALSE(ref.empty());
  command("remove-host " + name);
  ASSERT_TRUE(eventually([&] { return !parts.vi->esxHost(Mox::Name(ref)); }));
  {
    Mox::ActivityLockAnchor lock;
    EXPECT_FALSE(parts.vi->vm(Mox::Name(ref)));
    EXPECT_EQ(hostIdsOf(*parts.vi), (std::set<Mox::U32>{1, 3, 4}));
    EXPECT_EQ(hostIds[2], 0);
  }

  stopLoop();
  connect();
  startLoop();
  Mox::ActivityLockAnchor lock;
  // Three hosts are left and numbering starts afresh, so they fill 1 to 3 without a gap and id 4,
  // in use before the reconnect, is free again.
  EXPECT_EQ(hostIdsOf(*parts.vi), (std::set<Mox::U32>{1, 2, 3}));
  EXPECT_EQ(hostIds[4], 0);
}

}  // namespace
}  // namespace ombrix::test
