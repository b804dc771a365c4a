#pragma once
// The host's network configuration ("config.network", a vim25 HostNetworkInfo) in the inventory:
// standard switches, physical NICs with their uplinks, VMkernel NICs and standard port groups,
// refreshed by mark, refresh and sweep (the sweep is delNics, run by the host processor).

#include "inventory/Inventory.h"
#include "vcenter/HostUpdates.h"

class ns2__HostNetworkInfo;
class ns2__HostVirtualNic;

namespace Ombrix {

// The network step: marks the host's pnics, VMkernel VM NICs and port groups inactive and creates or
// refreshes what info reports. New pnics take their vendor and model from the PCI name maps.
void processHostNetwork(const EsxHost::Ptr& host, const VI::Ptr& vi, const ns2__HostNetworkInfo& info,
                        const PciNameMap& pciVendors, const PciNameMap& pciDevices);

// A VMkernel NIC in host form, an entry of the host's own vnic collection (no MAC address).
void inflateHostVnic(const Vnic::Ptr& vnic, const ns2__HostVirtualNic& nic);
// The same NIC in VMkernel VM form, an entry of the VMkernel VM's vnic collection (with the MAC).
void inflateVmKernelVnic(const Vnic::Ptr& vnic, const ns2__HostVirtualNic& nic);

// Sets the uplink attributes of pnic from the switch that uses it: a distributed switch (a proxy
// switch of info) before a standard switch with a bond bridge; none found clears them.
void processHostProxySwitch(const VI::Ptr& vi, const EsxHost::Ptr& host, const ns2__HostNetworkInfo& info,
                            const Pnic::Ptr& pnic, const Mox::String8& deviceName);

// Prefix length of a network mask (first octet most significant): 0 for 0, the number of leading one
// bits when they form one run from the top bit, 4294967295 for any other mask.
Mox::U32 maskPrefixLength(Mox::U32 mask) noexcept;

}  // namespace Ombrix
