#pragma once
// The NICs behind a distributed port key in an inventory root, so that a port link event or a
// pending port finds its NICs without walking every NIC of the inventory.
//
// The inventory keeps the lookup itself: `portKey` and `uplinkPortKey` are indexed attributes
// (inventory/Inventory.mox), so their setters, whoever calls them (the update processors, a generic
// write, the host agent), and the NICs' destructors keep a process-wide index of the live NICs by
// key. Here the NICs found there are narrowed to the root's own: a VM's NIC in a VM of the root, a
// physical NIC in a host of the root. A NIC or VM that has left its collection is no answer, and a
// host's own VMkernel NICs are never looked at. Answers come in the order a walk of the
// collections would meet the NICs. Callers hold the activity lock.

#include <string_view>
#include <vector>

#include "inventory/Inventory.h"

namespace Ombrix::internal {

// The NICs of vi on port key, in collection order: the VMs' NICs (VM by VM, each VM's NICs in
// order), and the hosts' physical NICs whose uplink port it is (host by host).
struct PortNicsFound {
  std::vector<Vnic::Ptr> vnics;
  std::vector<Pnic::Ptr> uplinks;
};
PortNicsFound portNics(const VI& vi, std::string_view key);

}  // namespace Ombrix::internal
