#pragma once
// The mirrored inventory as a tree a person can read: hosts with their physical NICs, port groups
// and VMkernel NICs; VMs with their NICs (MAC, port group, port key); distributed switches with
// their port groups. Entries are sorted by their names. The caller holds the activity lock.

#include <string>

#include "inventory/Inventory.h"
#include "platform/StateDb.h"

namespace ombrix::agent {

struct InventoryCounts {
  unsigned hosts = 0;
  unsigned vms = 0;         // without the VMkernel VMs that stand for the hosts
  unsigned nics = 0;        // VM NICs, VMkernel NICs and physical NICs
  unsigned portGroups = 0;  // distributed and standard
  unsigned switches = 0;    // distributed switches
};
InventoryCounts countInventory(const Ombrix::VI& vi);
// "4 hosts, 4 VMs, 12 NICs, 11 port groups, 1 switch"
std::string countsText(const InventoryCounts& c);

// True for the VM that stands for a host's VMkernel (named by the host's reference).
bool isVmKernelVm(const Ombrix::VI& vi, const Ombrix::Vm& vm);

std::string inventoryTree(const Ombrix::VI& vi);

// What the network hints found: for each physical NIC the neighbour it sees over CDP or LLDP
// (switch and port), and the switch interfaces the interface-to-host records map to hosts.
std::string neighbourMap(const Ombrix::VI& vi);

std::string vshieldTree(const Ombrix::VS& vs);

}  // namespace ombrix::agent
