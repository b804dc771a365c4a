/*
 * Turns one vim25 object update into inventory changes. A leave removes the host and ends there.
 * An enter or modify finds or creates the host with its companion VM, then walks the change set
 * twice: hardware values first, the other properties second, in the order sent. The PCI names
 * collected by the first walk pass to the network step of the second through two maps local to the
 * call. A final sweep deletes the network items left inactive.
 */
#include "vcenter/HostUpdates.h"

#include "mox/Trace.h"
#include "vcenter/HostIds.h"
#include "vcenter/HostNetwork.h"
#include "vcenter/HostRemoval.h"
#include "vim25/VimBinding.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

namespace {

// vCenter sends these properties with the types below; a value of another type is passed over.
template <class T>
const T* valueAs(const ns2__PropertyChange& change) {
  // Both callers of the walk drop a null val beforehand, so a null result here means a wrong type.
  // The change is then traced and skipped, and the rest of the update still applies.
  const T* v = dynamic_cast<const T*>(change.val);
  if (v == nullptr) MOX_TRACE(trace(), 0, "Unexpected value type for host property " << change.name);
  return v;
}

// The returned pointer refers into the update and must not outlive it.
const std::string* textValue(const ns2__PropertyChange& change) {
  const auto* v = valueAs<xsd__string_>(change);
  return v ? &v->__item : nullptr;
}

const std::string* refValue(const ns2__PropertyChange& change) {
  const auto* v = valueAs<ns2__ManagedObjectReference>(change);
  return v ? &v->__item : nullptr;
}

// Sign extension of vim25's 16-bit counts, as they are stored in 32 bits.
Mox::U32 widen(short v) { return static_cast<Mox::U32>(static_cast<Mox::S32>(v)); }

// Needs host->vm() to be set, which processHostUpdates ensures before its second walk. The VM gets
// the host's name and is marked powered on here.
void applyName(const EsxHost::Ptr& host, const std::string& name) {
  MOX_TRACE(trace(), 6, "Name Update");
  host->hostNameIs(Mox::String8(name));
  const Vm::Ptr& vm = host->vm();
  vm->hostNameIs(host->hostName());
  vm->powerStateIs(true);
  MOX_TRACE(trace(), 7, "Host name " << name);
}

// Finds the datacenter reference in two lookups, from parent to host folder and from there to
// dcRef. If either gives an empty text, dcRef keeps its previous value, while the new parentRef is
// stored regardless.
void applyParent(const EsxHost::Ptr& host, const VI::Ptr& vi, const std::string& parent) {
  MOX_TRACE(trace(), 6, "Parent Update");
  const Mox::String8 p(parent);
  const Mox::String8 folder = vi->compResToHostFolder(p);
  host->parentRefIs(p);
  if (folder.empty()) return;
  const Mox::String8 dc = vi->hostFolderTodcRef(folder);
  if (dc.empty()) return;
  host->dcRefIs(dc);
  MOX_TRACE(trace(), 7, "dcName   " << vi->dcRefTodcName(dc) << " dcRef " << dc);
}

}  // namespace

void applyHostHardware(const EsxHost::Ptr& host, const ns2__HostHardwareInfo& hw, PciNameMap& pciVendors,
                       PciNameMap& pciDevices) {
  MOX_TRACE(trace(), 6, "Hardware Update");
  // Only the first package's description is taken to stand for the host.
  if (!hw.cpuPkg.empty() && hw.cpuPkg.front() != nullptr) {
    const std::string& description = hw.cpuPkg.front()->description;
    MOX_TRACE(trace(), 7, "CPU description " << description);
    host->cpuDescriptionIs(Mox::String8(description));
  }
  if (const ns2__HostCpuInfo* cpu = hw.cpuInfo) {
    MOX_TRACE(trace(), 7, "CPU cores " << cpu->numCpuCores);
    // Both counts pass through widen: 2 stays 2, while -1 would be stored as 4294967295.
    host->numCpusIs(widen(cpu->numCpuPackages));
    host->numCoresIs(widen(cpu->numCpuCores));
  }
  if (const ns2__HostSystemInfo* sys = hw.systemInfo) {
    MOX_TRACE(trace(), 7, "host vendor " << sys->vendor);
    MOX_TRACE(trace(), 7, "host model " << sys->model);
    host->vendorIs(Mox::String8(sys->vendor));
    host->modelIs(Mox::String8(sys->model));
    // The key must match exactly. If several entries carry it, the last one wins.
    for (const ns2__HostSystemIdentificationInfo* id : sys->otherIdentifyingInfo) {
      if (id == nullptr || id->identifierType == nullptr || id->identifierType->key != "ServiceTag") continue;
      host->serviceTagIs(Mox::String8(id->identifierValue));
      MOX_TRACE(trace(), 7, "ServiceTag" << host->serviceTag());
    }
  }
  for (const ns2__HostPciDevice* pci : hw.pciDevice) {
    if (pci == nullptr) continue;
    MOX_TRACE(trace(), 7, "pci id " << pci->id);
    MOX_TRACE(trace(), 7, "vendor " << pci->vendorName);
    // If an id occurs twice, the later device's names replace the earlier ones.
    pciVendors.insert_or_assign(pci->id, pci->vendorName);
    pciDevices.insert_or_assign(pci->id, pci->deviceName);
  }
}

void processHostUpdates(ns2__ObjectUpdate* update, VI::Ptr vi) {
  MOX_TRACE(trace(), 5, "void Ombrix::processHostUpdates(ns2__ObjectUpdate*, Ombrix::VI::Ptr)");
  if (update == nullptr || update->obj == nullptr || !vi) return;
  const Mox::Name ref(update->obj->__item);

  // Handled before the lookup below that creates hosts, so a leave for an unknown host adds
  // nothing.
  if (update->kind == "leave") {
    if (EsxHost::Ptr host = vi->esxHost(ref)) delHost(host, vi);
    return;
  }
  if (update->kind != "enter" && update->kind != "modify") return;

  // A modify for a host we do not have is taken as its enter.
  EsxHost::Ptr host = vi->esxHost(ref);
  // The id taken here is given back by delHost when the host leaves.
  if (!host) host = vi->esxHostIs(ref, getHostId());
  // The VM is created under the host's own reference because delHost deletes it by the host's
  // name.
  if (!host->vm()) host->vmIs(vi->vmIs(ref));

  // All "hardware" changes first, so that the PCI names are known whatever the order of the changes.
  PciNameMap pciVendors;
  PciNameMap pciDevices;
  for (const ns2__PropertyChange* change : update->changeSet) {
    if (change == nullptr || change->val == nullptr || change->name != "hardware") continue;
    if (const auto* hw = valueAs<ns2__HostHardwareInfo>(*change)) applyHostHardware(host, *hw, pciVendors, pciDevices);
  }

  // Hardware changes come by again here, match no branch and are passed over, as are properties
  // with other names.
  for (const ns2__PropertyChange* change : update->changeSet) {
    if (change == nullptr || change->val == nullptr) continue;
    const std::string& name = change->name;
    if (name == "config.network") {
      MOX_TRACE(trace(), 6, "Config Network Update");
      if (const auto* info = valueAs<ns2__HostNetworkInfo>(*change)) {
        // This marks the known items inactive and reactivates those that info reports, which
        // prepares the sweep at the end. Without a hardware value in the same update both maps are
        // empty and offer no names for new pnics.
        processHostNetwork(host, vi, *info, pciVendors, pciDevices);
      }
    } else if (name == "name") {
      if (const std::string* text = textValue(*change)) applyName(host, *text);
    } else if (name == "configManager.networkSystem") {
      MOX_TRACE(trace(), 6, "ConfigManager.networksSystem Update");
      if (const std::string* r = refValue(*change)) {
        host->networkIdIs(Mox::String8(*r));
        MOX_TRACE(trace(), 7, "NetworkId  " << host->networkId());
      }
    } else if (name == "parent") {
      if (const std::string* r = refValue(*change)) applyParent(host, vi, *r);
    }
  }

  // Has to follow the whole walk, since an item counts as gone only once the network step has not
  // refreshed it. An update without a network value marks nothing, so items still active from
  // before survive.
  delNics(host, vi, true);
}

}  // namespace Ombrix
