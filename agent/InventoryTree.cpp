/*
 * Renders the mirrored vCenter and vShield models as indented text and counts the vCenter
 * entities. The rendering functions walk the models through sorted() or sortedKeys(), so an
 * unchanged inventory gives the same text each time, and collect it in a string stream. Small
 * helpers resolve the references between entities and fall back to the raw reference while the
 * target or its name is unknown, so a half-synchronised model still prints. No snapshot is taken:
 * the entities are read in place during the whole call, which is why the lock must be held until
 * it returns.
 */
#include "agent/InventoryTree.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace ombrix::agent {

using namespace Ombrix;

namespace {

// The members of a collection, sorted by the text `key` gives, then by name.
template <class It, class Key>
auto sorted(It it, Key key) {
  using Node = std::remove_cv_t<std::remove_pointer_t<decltype(it.ptr())>>;
  // Keeps pointers to the entities, not copies of them. Node has the pointer and const stripped,
  // so the element type is the same whichever kind of iterator comes in.
  std::vector<Mox::Ptr<const Node>> out;
  for (; it; ++it) out.emplace_back(it.ptr());
  // std::sort does not keep the order of equal elements, so the name breaks ties: two VMs both
  // called "web" come out in the order of their references on every run.
  std::sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
    const std::string ka = key(*a), kb = key(*b);
    return ka != kb ? ka < kb : a->name().str() < b->name().str();
  });
  return out;
}

std::string byName(const Mox::Entity& e) { return e.name().str(); }

// The keys of a map, sorted.
template <class It>
std::vector<std::string> sortedKeys(It it) {
  std::vector<std::string> keys;
  for (; it; ++it) keys.push_back(it->key().str());
  std::sort(keys.begin(), keys.end());
  return keys;
}

// "name (ref)", or the reference alone while the name is not known.
std::string named(const Mox::String8& name, const Mox::Name& ref) {
  if (name.empty()) return ref.str();
  return name.str() + " (" + ref.str() + ")";
}

std::string plural(unsigned n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Appends "  label value" when value is not empty.
void part(std::ostream& os, const char* label, const Mox::String8& value) {
  if (!value.empty()) os << "  " << label << " " << value.view();
}

std::string vlanText(const PortGroup& pg) {
  // A trunk is settled first, and its access VLAN is not looked at; an empty list of allowed VLANs
  // reads as "all". Otherwise the textual access VLAN wins over the number, and a group with no
  // text and vlanId 0 prints "vlan 0".
  if (pg.trunk()) return "trunk " + (pg.trunkAllowedVlans().empty() ? std::string("all") : pg.trunkAllowedVlans().str());
  if (!pg.accessVlanId().empty()) return "vlan " + pg.accessVlanId().str();
  return "vlan " + std::to_string(pg.vlanId());
}

// The port group a NIC's portGroup names: a distributed port group by its key, else the text
// itself (the name of a standard network).
std::string portGroupText(const VI& vi, const Mox::String8& key) {
  if (key.empty()) return "";
  // A group that is mirrored but has no name yet is treated like an unknown one, so the line shows
  // the bare key instead of an empty name in front of it.
  if (auto pg = vi.portGroup(Mox::Name(key)); pg && !pg->pgName().empty()) {
    return pg->pgName().str() + " (" + key.str() + ")";
  }
  return key.str();
}

// A switch a NIC or port group names: a standard switch by its key in the host's vswitch map (with
// or without the host's reference after it), a distributed switch by its UUID.
std::string switchText(const VI& vi, const EsxHost& host, const Mox::String8& id) {
  if (id.empty()) return "";
  // With id "vs0" on host "host-9" this tries "vs0", then "vs0host-9", before it searches the
  // distributed switches one by one for the UUID. A match without a name does not count, so the id
  // itself is the last resort.
  if (Mox::String8 name = host.vswitch(id); !name.empty()) return name.str();
  if (Mox::String8 name = host.vswitch(id + host.name().string()); !name.empty()) return name.str();
  for (auto it = vi.dvsIteratorConst(); it; ++it) {
    if (it->uuId() == id && !it->dvsName().empty()) return it->dvsName().str();
  }
  return id.str();
}

std::string hostText(const VI& vi, const Mox::String8& ref) {
  if (ref.empty()) return "";
  if (auto h = vi.esxHost(Mox::Name(ref)); h && !h->hostName().empty()) return h->hostName().str();
  return ref.str();
}

void writeVnic(std::ostream& os, const VI& vi, const Vnic& n, const char* kind) {
  os << "  " << kind << " " << n.name().str();
  // The label is printed only where it adds something to the name.
  if (!n.label().empty() && n.label().view() != n.name().view()) os << " \"" << n.label().view() << "\"";
  part(os, "mac", n.macAddress());
  // The address is left out only when both it and the mask length are zero, which is how an unset
  // one looks; either part alone is enough to print it.
  if (n.ipAddrWithMask().length() != 0 || n.ipAddrWithMask().address().value() != 0) {
    os << "  " << n.ipAddrWithMask().stringValue().view();
  }
  const std::string pg = portGroupText(vi, n.portGroup());
  if (!pg.empty()) os << "  port group " << pg;
  part(os, "port key", n.portKey());
  os << "\n";
}

}  // namespace

// Looks the VM's own name up among the hosts: VM "host-9" stands for a VMkernel as long as a host
// "host-9" is mirrored. The answer follows the present state of the model and would change if that
// host left it.
bool isVmKernelVm(const VI& vi, const Vm& vm) { return bool(vi.esxHost(vm.name())); }

InventoryCounts countInventory(const VI& vi) {
  InventoryCounts c;
  for (auto it = vi.esxHostIteratorConst(); it; ++it) {
    ++c.hosts;
    for (auto p = it->pnicIteratorConst(); p; ++p) ++c.nics;
    for (auto g = it->portGroupIteratorConst(); g; ++g) ++c.portGroups;
  }
  for (auto it = vi.vmIteratorConst(); it; ++it) {
    if (!isVmKernelVm(vi, *it)) ++c.vms;
    // This runs for the VMkernel VMs as well, although they are not counted as VMs: that is how
    // the VMkernel NICs get into the total. Two hosts with two physical NICs and one VMkernel NIC
    // each, plus three VMs with one NIC each, give 4 + 2 + 3 = 9.
    for (auto n = it->vnicIteratorConst(); n; ++n) ++c.nics;
  }
  // Adds the distributed groups held by the inventory itself; the standard ones were counted under
  // their hosts above.
  for (auto it = vi.portGroupIteratorConst(); it; ++it) ++c.portGroups;
  for (auto it = vi.dvsIteratorConst(); it; ++it) ++c.switches;
  return c;
}

std::string countsText(const InventoryCounts& c) {
  return plural(c.hosts, "host", "hosts") + ", " + plural(c.vms, "VM", "VMs") + ", " + plural(c.nics, "NIC", "NICs") +
         ", " + plural(c.portGroups, "port group", "port groups") + ", " + plural(c.switches, "switch", "switches");
}

std::string inventoryTree(const VI& vi) {
  std::ostringstream os;
  os << "vCenter inventory: " << countsText(countInventory(vi)) << "\n";

  for (const auto& h : sorted(vi.esxHostIteratorConst(), [](const EsxHost& e) { return e.hostName().str(); })) {
    os << "host " << named(h->hostName(), h->name());
    const Mox::String8 dc = vi.dcRefTodcName(h->dcRef());
    if (!dc.empty()) os << "  datacenter " << dc.view();
    os << "  id " << h->hostId() << "\n";
    for (const auto& p : sorted(h->pnicIteratorConst(), byName)) {
      os << "  pnic " << p->name().str();
      part(os, "mac", p->macAddress());
      // A value-initialised speed means that none is known, so nothing is printed for it.
      if (p->speed() != Interface::EthSpeed{}) os << "  " << stringValue(p->speed()).view();
      if (!p->switchId().empty()) os << "  switch " << switchText(vi, *h, p->switchId());
      // The distributed switch's name is added only when the switch text has not already said it.
      // Without a switchId that text is empty, so any name is shown.
      if (!p->dvsName().empty() && p->dvsName().str() != switchText(vi, *h, p->switchId())) {
        os << "  dvs " << p->dvsName().view();
      }
      if (!p->peerIntf().empty()) {
        // The neighbour's system name is preferred as the more readable one; the device id stands
        // in when it is missing.
        os << "  neighbour " << (p->peerSysName().empty() ? p->peerDevId() : p->peerSysName()).view() << " "
           << p->peerIntf().view();
      }
      os << "\n";
    }
    for (const auto& g : sorted(h->portGroupIteratorConst(), [](const PortGroup& e) { return e.pgName().str(); })) {
      os << "  port group " << (g->pgName().empty() ? g->name().str() : g->pgName().str()) << "  " << vlanText(*g);
      if (!g->switchRef().empty()) os << "  switch " << switchText(vi, *h, g->switchRef());
      os << "\n";
    }
    for (const auto& n : sorted(h->vnicIteratorConst(), byName)) writeVnic(os, vi, *n, "vmk");
  }

  for (const auto& vm : sorted(vi.vmIteratorConst(), [](const Vm& e) { return e.vmName().str(); })) {
    // The VM that stands for a host is no guest; the host's VMkernel NICs have their place under
    // the host above.
    if (isVmKernelVm(vi, *vm)) continue;
    os << "vm " << named(vm->vmName(), vm->name());
    // The VM's own record of its host name comes first. Only without it is the reference resolved
    // through the host, which may in turn give back the bare reference.
    const std::string host = vm->hostName().empty() ? hostText(vi, vm->hostRef()) : vm->hostName().str();
    if (!host.empty()) os << "  on " << host;
    os << "  " << (vm->powerState() ? "powered on" : "powered off");
    if (vm->ftStatus() != ftDisabled) os << "  " << stringValue(vm->ftStatus()).view();
    if (vm->inVmotion()) os << "  migrating to " << hostText(vi, vm->vmotionDst());
    os << "\n";
    for (const auto& n : sorted(vm->vnicIteratorConst(), byName)) writeVnic(os, vi, *n, "nic");
  }

  for (const auto& d : sorted(vi.dvsIteratorConst(), [](const DVS& e) { return e.dvsName().str(); })) {
    os << "switch " << named(d->dvsName(), d->name());
    part(os, "uuid", d->uuId());
    os << "\n";
    // The groups are sorted again for each switch and filtered by reference, so the work grows
    // with switches times groups.
    for (const auto& g : sorted(vi.portGroupIteratorConst(), [](const PortGroup& e) { return e.pgName().str(); })) {
      if (g->switchRef().view() != d->name().str()) continue;
      os << "  port group " << named(g->pgName(), g->name()) << "  " << vlanText(*g) << "\n";
    }
  }
  // Distributed port groups whose switch is not (yet) known.
  for (const auto& g : sorted(vi.portGroupIteratorConst(), [](const PortGroup& e) { return e.pgName().str(); })) {
    // Complements the loop above: a group whose switch is mirrored has been printed under it, and
    // the others appear here with the raw switch reference, so none is lost while the model fills.
    if (vi.dvs(Mox::Name(g->switchRef()))) continue;
    os << "port group " << named(g->pgName(), g->name()) << "  " << vlanText(*g);
    part(os, "switch", g->switchRef());
    os << "\n";
  }
  return os.str();
}

std::string neighbourMap(const VI& vi) {
  std::ostringstream os;
  os << "interface-to-host map (CDP/LLDP network hints)\n";
  unsigned seen = 0, pnics = 0;
  for (const auto& h : sorted(vi.esxHostIteratorConst(), [](const EsxHost& e) { return e.hostName().str(); })) {
    const std::string host = h->hostName().empty() ? h->name().str() : h->hostName().str();
    for (const auto& p : sorted(h->pnicIteratorConst(), byName)) {
      // Counted before the filter, so that the message for an empty map can say how many NICs were
      // looked at.
      ++pnics;
      // A port or a device id is enough to list the NIC; a system name alone is not.
      if (p->peerIntf().empty() && p->peerDevId().empty()) continue;
      ++seen;
      const Mox::String8 sw = p->peerSysName().empty() ? p->peerDevId() : p->peerSysName();
      os << "  " << sw.view() << " " << p->peerIntf().view() << " -> " << host << " " << p->name().str();
      part(os, "management address", p->peerMgmtAddr());
      os << "\n";
    }
  }
  if (seen == 0) {
    os << "  no neighbour reported by the " << plural(pnics, "physical NIC", "physical NICs")
       << " (their switches send no CDP or LLDP)\n";
  }
  // These records are printed whether or not any NIC above reported a neighbour. One without a
  // host reference says so instead of leaving the arrow pointing at nothing.
  for (const auto& m : sorted(vi.intfToEsxMapIteratorConst(), byName)) {
    os << "  interface " << m->name().str() << " -> "
       << (m->hostRef().empty() ? std::string("(no host)") : hostText(vi, m->hostRef()));
    part(os, "vmnic", m->vmnicKey());
    os << "  answers " << m->nwInfoRspCnt() << "\n";
  }
  return os.str();
}

std::string vshieldTree(const VS& vs) {
  std::ostringstream os;
  // Shared by all the object kinds below: the display name with the object's name in brackets, or
  // the name alone.
  auto title = [](const VsDataModel& o) { return named(o.displayName(), o.name()); };
  os << "vShield model\n";
  // The order here and in the loops below is that of the objects' names, not of the display names
  // that lead the lines, so the titles may look unsorted.
  for (const auto& s : sorted(vs.vxlanSegmentIteratorConst(), byName)) {
    os << "segment " << title(*s) << "  vni " << s->vni() << "  multicast " << s->multicastIpAddr().stringValue().view();
    part(os, "scope", s->networkScope());
    for (const auto& g : sortedKeys(s->dvsPortGroupIteratorConst())) os << "  port group " << g;
    os << "\n";
  }
  for (const auto& s : sorted(vs.networkScopeIteratorConst(), byName)) {
    os << "network scope " << title(*s);
    for (const auto& c : sortedKeys(s->clusterIteratorConst())) os << "  cluster " << c;
    os << "\n";
  }
  for (const auto& r : sorted(vs.vniRangeIteratorConst(), byName)) {
    os << "VNI range " << title(*r) << "  " << r->begin() << "-" << r->end() << "\n";
  }
  for (const auto& r : sorted(vs.multicastAddrRangeIteratorConst(), byName)) {
    os << "multicast range " << title(*r) << "  " << r->begin().stringValue().view() << "-"
       << r->end().stringValue().view() << "\n";
  }
  for (const auto& c : sorted(vs.clusterIteratorConst(), byName)) {
    os << "cluster " << title(*c);
    part(os, "datacenter", c->datacenter());
    part(os, "dvs", c->dvs());
    os << "\n";
  }
  return os.str();
}

}  // namespace ombrix::agent
