#pragma once
// The NICs behind each distributed port key of an inventory root, so that a port link event or a
// pending port finds its NICs without walking every NIC of the inventory.
//
// The client keeps one such index beside each root it serves: the update processors set port keys
// through vnicPortKeyIs and pnicUplinkPortKeyIs and tell it of the NICs, VMs and hosts they remove;
// a root first asked for is indexed by one walk over its NICs. An entry names its NIC by the names
// of its owner and of the NIC, never by pointer, and every answer is checked against the inventory
// (the NIC is still there and still on that port), so an entry that outlives its NIC is never an
// answer. Answers come in the order a walk of the collections would meet the NICs. Everything here
// runs under the activity lock.

#include <string_view>
#include <vector>

#include "inventory/Inventory.h"

namespace Ombrix::internal {

// Sets the port key of a NIC of a VM (VMkernel VMs included) and notes it in the index of the VM's
// root. A NIC outside any root (or a host's own VMkernel NIC) only gets the key.
void vnicPortKeyIs(Vnic& nic, const Mox::String8& key);
// Sets the uplink port key of a host's physical NIC and notes it in the index of the host's root.
void pnicUplinkPortKeyIs(Pnic& nic, const Mox::String8& key);

// The processors call these just before they remove the NIC, or every NIC of the VM or the host.
void portNicsForget(const Vnic& nic);
void portNicsForget(const Pnic& nic);
void portNicsForget(const Vm& vm);
void portNicsForget(const EsxHost& host);
// Every VM and host of vi is gone (the clean-up before a connect).
void portNicsClear(const VI& vi);

// The NICs of vi on port key, in collection order: the VMs' NICs (VM by VM, each VM's NICs in
// order), and the hosts' physical NICs whose uplink port it is (host by host).
struct PortNicsFound {
  std::vector<Vnic::Ptr> vnics;
  std::vector<Pnic::Ptr> uplinks;
};
PortNicsFound portNics(const VI& vi, std::string_view key);

}  // namespace Ombrix::internal
