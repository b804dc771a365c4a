/*
 * Turns the network configuration vCenter reports for one ESX host into the inventory's switches,
 * port groups, physical NICs and VMkernel NICs. processHostNetwork drives a mark-and-refresh pass:
 * it first sets known entries inactive, then walks the reported lists, and each refreshed NIC or
 * port group becomes active again. What stays inactive is left for a later sweep; nothing is
 * deleted here. Each physical NIC is also matched to the switch that uses it, and each VMkernel
 * NIC is written twice, to the host and to the host's own Vm when it has one.
 */
#include "vcenter/HostNetwork.h"

#include <bit>
#include <optional>

#include "mox/Trace.h"
#include "platform/IpAddr.h"
#include "vim25/VimBinding.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

namespace {

// The iterator comes by value and converts to false at its end, so one template serves NICs and
// port groups alike.
template <class Iterator>
void markInactive(Iterator it) {
  for (; it; ++it) it->activeIs(false);
}

// Host-level names are the vim25 key directly followed by the host's reference.
Mox::String8 hostLevelName(const std::string& key, const EsxHost::Ptr& host) {
  // Keys such as key-vim.host.VirtualSwitch-vSwitch0 repeat from host to host; the appended
  // reference, say host-12, makes the name unique. No separator is added, so other code that
  // builds the name must join the parts the same way.
  return Mox::concat(key, host->name().view());
}

// Only exact matches count: 10000 gives speed10Gbps, while 25000 falls to the default and is
// unknown, like a NIC that reports no link.
Interface::EthSpeed ethSpeed(const ns2__PhysicalNicLinkInfo* link) {
  if (link == nullptr) return Interface::EthSpeed::speedUnknown;
  switch (link->speedMb) {
    case 10: return Interface::EthSpeed::speed10Mbps;
    case 100: return Interface::EthSpeed::speed100Mbps;
    case 1000: return Interface::EthSpeed::speed1Gbps;
    case 10000: return Interface::EthSpeed::speed10Gbps;
    case 40000: return Interface::EthSpeed::speed40Gbps;
    case 100000: return Interface::EthSpeed::speed100Gbps;
    default: return Interface::EthSpeed::speedUnknown;
  }
}

Interface::EthDuplex ethDuplex(const ns2__PhysicalNicLinkInfo* link) {
  if (link == nullptr) return Interface::EthDuplex::duplexUnknown;
  return link->duplex ? Interface::EthDuplex::duplexFull : Interface::EthDuplex::duplexHalf;
}

// An id missing from the map gives an empty name. For the vendor this means the lookup is repeated
// at the next refresh, since processHostNetwork tests for an empty vendor.
Mox::String8 pciName(const PciNameMap& names, const std::string& id) {
  auto it = names.find(id);
  return it == names.end() ? Mox::String8() : Mox::String8(it->second);
}

// The address-with-mask rule. A text that is no dotted IPv4 address leaves the NIC's address as it was.
std::optional<Pelnix::IpAddrWithMask> vmKernelAddress(const ns2__HostIpConfig* ip, int level) {
  // Address and mask count only as a pair. With nullopt both callers skip the setter, so the NIC
  // keeps the address it had.
  if (ip == nullptr || ip->ipAddress == nullptr || ip->subnetMask == nullptr) return std::nullopt;
  const std::optional<Pelnix::IpAddr> address = Pelnix::IpAddr::parse(*ip->ipAddress);
  const std::optional<Pelnix::IpAddr> mask = Pelnix::IpAddr::parse(*ip->subnetMask);
  if (!address || !mask) {
    MOX_TRACE(trace(), 0, "Malformed VMkernel address " << *ip->ipAddress << " or mask " << *ip->subnetMask);
    return std::nullopt;
  }
  MOX_TRACE(trace(), level, "IpAddress " << *address);
  MOX_TRACE(trace(), level, "NetMask" << *mask);
  return Pelnix::IpAddrWithMask(*address, maskPrefixLength(mask->value()));
}

// Every VMkernel NIC entry ends its refresh so, in both forms.
void finishVmKernelVnic(const Vnic::Ptr& vnic) {
  // The counter rises with every refresh, whether or not a value changed.
  vnic->configIdIs(vnic->configId() + 1);
  vnic->vnicTypeIs(PeerType::vmKernelNic);
  vnic->activeIs(true);
}

// The caller has checked g.spec, which is dereferenced here without a test. A group without a key
// cannot be named, so it stays inactive.
void refreshPortGroup(const EsxHost::Ptr& host, const ns2__HostPortGroup& g) {
  if (g.key == nullptr) {
    MOX_TRACE(trace(), 0, "Host port group without key on " << host->name().string());
    return;
  }
  const ns2__HostPortGroupSpec& spec = *g.spec;
  const Mox::String8 name = hostLevelName(*g.key, host);
  const PortGroup::Ptr pg = host->portGroupIs(Mox::Name(name));
  pg->pgNameIs(Mox::String8(spec.name));
  pg->switchRefIs(g.vswitch ? Mox::String8(*g.vswitch) : Mox::String8());
  // Reset first, so a group that changes from 4095 to a single VLAN loses its trunk flag.
  pg->trunkIs(false);
  // vSphere's 4095 means every VLAN: a trunk of 1-4094.
  const Mox::U32 v = static_cast<Mox::U32>(spec.vlanId);
  if (v == 4095) {
    pg->trunkIs(true);
    pg->trunkAllowedVlansIs(Mox::String8("1-4094"));
  } else if (v == 0 || v > 4095) {
    // VLAN 0 means untagged, so there is no access VLAN. A negative id lands here too, because the
    // cast to unsigned makes it larger than 4095.
    pg->accessVlanIdIs(Mox::String8());
  } else {
    pg->accessVlanIdIs(Mox::format("%u", v));
  }
  pg->vlanIdIs(v);
  pg->activeIs(true);
  MOX_TRACE(trace(), 7,
            "Portgroup " << name << " vlanId " << pg->vlanId() << "str vlanId " << pg->accessVlanId()
                         << pg->trunkAllowedVlans() << " switch " << pg->switchRef());
}

}  // namespace

Mox::U32 maskPrefixLength(Mox::U32 m) noexcept {
  if (m == 0) return 0;
  if (((m - 1) | m) == 0xffffffffu) return 32 - static_cast<Mox::U32>(std::countr_zero(m));
  return 0xffffffffu;
}

// Fills the host's own entry for a VMkernel NIC; unlike inflateVmKernelVnic it does not take over
// the MAC address. Without a specification, only the label, the port group name and the closing
// fields are set.
void inflateHostVnic(const Vnic::Ptr& vnic, const ns2__HostVirtualNic& nic) {
  MOX_TRACE(trace(), 5, "void Ombrix::inflateHostVnic(Ombrix::Vnic::Ptr, ns2__HostVirtualNic*)");
  MOX_TRACE(trace(), 6, "Vnic Key: " << nic.key << " Device: " << nic.device);
  vnic->labelIs(Mox::String8(nic.device));
  MOX_TRACE(trace(), 6, "Label " << vnic->label());
  const ns2__HostVirtualNicSpec* spec = nic.spec;
  if (spec != nullptr) {
    if (auto a = vmKernelAddress(spec->ip, 6)) {
      vnic->ipAddrWithMaskIs(*a);
      MOX_TRACE(trace(), 6, "IpAddressWithMask " << vnic->ipAddrWithMask());
    }
    // The MTU is optional in vim25; when it is absent the NIC keeps its earlier value.
    if (spec->mtu != nullptr) {
      vnic->mtuIs(static_cast<Mox::U32>(*spec->mtu));
      MOX_TRACE(trace(), 6, "MTU " << vnic->mtu());
    }
  }
  if (const ns2__DistributedVirtualSwitchPortConnection* port = spec ? spec->distributedVirtualPort : nullptr) {
    vnic->switchIdIs(Mox::String8(port->switchUuid));
    MOX_TRACE(trace(), 6, "SwitchId " << vnic->switchId());
    if (port->portKey != nullptr) {
      vnic->portKeyIs(Mox::String8(*port->portKey));
      MOX_TRACE(trace(), 6, "PortKey " << vnic->portKey());
    }
    if (port->portgroupKey != nullptr) {
      // On a distributed switch portGroup holds the port group's key, on a standard switch its
      // name, so readers of the field must know which kind they have.
      vnic->portGroupIs(Mox::String8(*port->portgroupKey));
      MOX_TRACE(trace(), 6, "PortGroup " << vnic->portGroup());
    }
  } else {
    vnic->portGroupIs(Mox::String8(nic.portgroup));
    MOX_TRACE(trace(), 6, "PortGroup " << vnic->portGroup());
  }
  finishVmKernelVnic(vnic);
}

// The counterpart of inflateHostVnic for the NIC held by the host's Vm, fed from the same reported
// entry. A field added to one of the two usually belongs in the other as well.
void inflateVmKernelVnic(const Vnic::Ptr& vnic, const ns2__HostVirtualNic& nic) {
  const ns2__HostVirtualNicSpec* spec = nic.spec;
  if (spec != nullptr) {
    if (spec->mtu != nullptr) {
      vnic->mtuIs(static_cast<Mox::U32>(*spec->mtu));
      MOX_TRACE(trace(), 7, "Mtu " << vnic->mtu());
    }
    if (spec->mac != nullptr) {
      vnic->macAddressIs(Mox::String8(*spec->mac));
      MOX_TRACE(trace(), 7, "MacAddress " << vnic->macAddress());
    }
    if (auto a = vmKernelAddress(spec->ip, 7)) {
      vnic->ipAddrWithMaskIs(*a);
      MOX_TRACE(trace(), 7, "IpAddressWithMask " << vnic->ipAddrWithMask());
    }
  }
  vnic->labelIs(Mox::String8(nic.device));
  MOX_TRACE(trace(), 7, "Label " << vnic->label());
  if (const ns2__DistributedVirtualSwitchPortConnection* port = spec ? spec->distributedVirtualPort : nullptr) {
    vnic->switchIdIs(Mox::String8(port->switchUuid));
    if (port->portKey != nullptr) {
      vnic->portKeyIs(Mox::String8(*port->portKey));
      MOX_TRACE(trace(), 7, "PortKey " << vnic->portKey());
    }
    if (port->portgroupKey != nullptr) {
      vnic->portGroupIs(Mox::String8(*port->portgroupKey));
      MOX_TRACE(trace(), 7, "PortGroup " << vnic->portGroup());
    }
  } else {
    vnic->portGroupIs(Mox::String8(nic.portgroup));
    MOX_TRACE(trace(), 7, "PortGroup " << vnic->portGroup());
  }
  finishVmKernelVnic(vnic);
}

// Searches the distributed switches, then the standard ones, for the device d and returns at the
// first match; a NIC found on neither has its switch fields cleared.
void processHostProxySwitch(const VI::Ptr& vi, const EsxHost::Ptr& host, const ns2__HostNetworkInfo& info,
                            const Pnic::Ptr& pnic, const Mox::String8& d) {
  MOX_TRACE(trace(), 5,
            "void Ombrix::processHostProxySwitch(Ombrix::VI::Ptr, Ombrix::EsxHost::Ptr, ns2__HostNetworkInfo*, "
            "Ombrix::Pnic::Ptr, Mox::String8)"
                << " deviceName: " << d);
  // A distributed switch wins over a standard switch that lists the same NIC.
  for (const ns2__HostProxySwitch* ps : info.proxySwitch) {
    if (ps == nullptr || ps->spec == nullptr) continue;
    // The backing is polymorphic: another kind, or a null pointer, makes the cast yield null, and
    // the switch is skipped.
    const auto* backing = dynamic_cast<const ns2__DistributedVirtualSwitchHostMemberPnicBacking*>(ps->spec->backing);
    if (backing == nullptr) continue;
    for (const ns2__DistributedVirtualSwitchHostMemberPnicSpec* s : backing->pnicSpec) {
      if (s == nullptr || d.view() != s->pnicDevice) continue;
      pnic->deviceNameIs(d);
      // An uplink without a port key is on the switch, on no known port.
      pnic->uplinkPortKeyIs(s->uplinkPortKey ? Mox::String8(*s->uplinkPortKey) : Mox::String8());
      pnic->dvsNameIs(Mox::String8(ps->dvsName));
      pnic->switchIdIs(Mox::String8(ps->dvsUuid));
      if (ps->mtu != nullptr) pnic->mtuIs(static_cast<Mox::U32>(*ps->mtu));
      MOX_TRACE(trace(), 7, "uplinkPortKey " << pnic->uplinkPortKey());
      // Translates the port key stored just above into the uplink's name: with key 12 and an entry
      // 12 = Uplink 1, uplinkName becomes Uplink 1. The key must therefore be set before this
      // loop.
      for (const ns2__KeyValue* u : ps->uplinkPort) {
        if (u == nullptr || pnic->uplinkPortKey().view() != u->key) continue;
        pnic->uplinkNameIs(Mox::String8(u->value));
        MOX_TRACE(trace(), 8, "uplinkName " << pnic->uplinkName());
      }
      MOX_TRACE(trace(), 7, "pnic " << d << " mapped to " << pnic->switchId());
      return;
    }
  }
  for (const ns2__HostVirtualSwitch* vs : info.vswitch) {
    if (vs == nullptr || vs->spec == nullptr) continue;
    // Only a bond bridge carries the nicDevice list searched here; switches with another bridge
    // type, or none, cannot match.
    const auto* bond = dynamic_cast<const ns2__HostVirtualSwitchBondBridge*>(vs->spec->bridge);
    if (bond == nullptr) continue;
    for (const std::string& device : bond->nicDevice) {
      if (d.view() != device) continue;
      pnic->deviceNameIs(d);
      // Clears what an earlier distributed switch left. updateLinkStatus finds physical NICs by
      // uplink port, so an old key would draw link events meant for another NIC.
      pnic->uplinkPortKeyIs(Mox::String8());
      pnic->dvsNameIs(Mox::String8());
      // Built exactly as the name under which processHostNetwork registers the switch, so the two
      // can be matched.
      pnic->switchIdIs(hostLevelName(vs->key, host));
      if (vs->mtu != nullptr) pnic->mtuIs(static_cast<Mox::U32>(*vs->mtu));
      pnic->uplinkNameIs(Mox::String8());
      MOX_TRACE(trace(), 8, "pnic " << d << " mapped to " << pnic->switchId());
      return;
    }
  }
  pnic->uplinkPortKeyIs(Mox::String8());
  pnic->dvsNameIs(Mox::String8());
  pnic->switchIdIs(Mox::String8());
  pnic->mtuIs(0);
  pnic->uplinkNameIs(Mox::String8());
  MOX_TRACE(trace(), 5, "pnic " << d << " not mapped to a switch");
}

// Refreshes everything below host from one complete info. A list that lacks an entry means the
// entry is gone, so a partial info would leave valid NICs and port groups inactive.
void processHostNetwork(const EsxHost::Ptr& host, const VI::Ptr& vi, const ns2__HostNetworkInfo& info,
                        const PciNameMap& pciVendors, const PciNameMap& pciDevices) {
  const Vm::Ptr vm = host->vm();

  // Marking has to come before the walks below, which set the surviving entries active again.
  markInactive(host->pnicIterator());
  if (vm) markInactive(vm->vnicIterator());
  markInactive(host->portGroupIterator());

  for (const ns2__HostVirtualSwitch* s : info.vswitch) {
    if (s == nullptr) continue;
    MOX_TRACE(trace(), 7, "vswitch " << s->name);
    host->vswitchIs(hostLevelName(s->key, host), Mox::String8(s->name));
  }

  for (const ns2__PhysicalNic* p : info.pnic) {
    if (p == nullptr) continue;
    const Mox::Name device(p->device);
    Pnic::Ptr pnic = host->pnic(device);
    if (!pnic) {
      // The counter advances only for a device not seen before, so a known NIC keeps its id across
      // refreshes.
      const Mox::U32 id = host->pnicId();
      pnic = host->pnicIs(device, static_cast<Mox::U8>(id));
      MOX_TRACE(trace(), 7, p->device << " pnicid " << id);
      host->pnicIdIs(id + 1);
    }
    pnic->macAddressIs(Mox::String8(p->mac));
    pnic->labelIs(Mox::String8(p->device));
    pnic->speedIs(ethSpeed(p->linkSpeed));
    pnic->duplexIs(ethDuplex(p->linkSpeed));
    // The PCI names are looked up until a vendor is found and then kept, even if later maps
    // differ.
    if (pnic->vendor().empty()) {
      pnic->vendorIs(pciName(pciVendors, p->pci));
      pnic->modelIs(pciName(pciDevices, p->pci));
      MOX_TRACE(trace(), 7,
                "pnic vendor " << pnic->vendor() << " device name " << pnic->model() << " " << p->pci);
    }
    processHostProxySwitch(vi, host, info, pnic, pnic->name().string());
    pnic->configIdIs(pnic->configId() + 1);
    pnic->activeIs(true);
  }

  for (const ns2__HostVirtualNic* v : info.vnic) {
    if (v == nullptr) continue;
    MOX_TRACE(trace(), 9, "Processing vnic: " << v->key << " " << v->device);
    inflateHostVnic(host->vnicIs(Mox::Name(v->device)), *v);
  }

  // The Vm stands for the host itself, which makes its VMkernel NICs reachable like those of a
  // virtual machine; updateLinkStatus counts them among the VM NICs.
  if (vm) {
    vm->hostRefIs(host->name().string());
    vm->hostNameIs(host->hostName());
    vm->vmNameIs(Mox::String8("VMKernel"));
  }

  // A port group without its specification is not refreshed, so the sweep removes it.
  for (const ns2__HostPortGroup* g : info.portgroup) {
    if (g != nullptr && g->spec != nullptr) refreshPortGroup(host, *g);
  }

  if (vm) {
    // A second walk over the same list, now for the Vm's NICs, which were marked inactive at the
    // start. A host without a Vm has just the entries written by inflateHostVnic.
    for (const ns2__HostVirtualNic* v : info.vnic) {
      if (v == nullptr) continue;
      MOX_TRACE(trace(), 7, "Processing Vnic " << v->device);
      inflateVmKernelVnic(vm->vnicIs(Mox::Name(v->device)), *v);
    }
  }
}

}  // namespace Ombrix
