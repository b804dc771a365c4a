// Virtual machine updates and the virtual NICs of their hardware.
#include "vcenter/VmUpdates.h"

#include <string>

#include "mox/Trace.h"
#include "vcenter/internal/ObjectUpdates.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

namespace {

// Position of a power state in vim25's VirtualMachinePowerState, -1 for a text it does not define.
int powerStateIndex(const std::string& state) noexcept {
  if (state == "poweredOff") return 0;
  if (state == "poweredOn") return 1;
  if (state == "suspended") return 2;
  return -1;
}

// Mark, refresh, sweep: the cards of the hardware confirm their Vnic entries, the rest go.
void applyHardware(const Vm::Ptr& vm, const ns2__VirtualHardware& hardware, const VI::Ptr& vi) {
  // updateVnic sets the flag again for each card it sees, so an entry still false after the loop
  // has no card in this hardware. With Vnics 4000 and 4001 held and cards 4000 and 4002 reported,
  // 4000 is refreshed, 4002 is created and 4001 is deleted; an empty card list deletes them all.
  for (auto it = vm->vnicIterator(); it; ++it) it->activeIs(false);
  for (ns2__VirtualEthernetCard* card : hardware.device.cards) {
    if (card != nullptr) updateVnic(vm, card, vi);
  }
  delVNics(vm, vi, true);
}

// Stores the host reference even when the inventory lacks that host, so the reference follows the
// VM while the name may lag behind. A value that is absent or no reference clears the stored
// reference.
void applyHost(Vm& vm, const xsd__anyType* val, const VI& vi) {
  const std::string* ref = internal::refValue(val);
  if (ref == nullptr) {
    MOX_TRACE(trace(), 1, "VM without host info");
    vm.hostRefIs(Mox::String8());
    return;
  }
  MOX_TRACE(trace(), 6, "  host mor " << *ref);
  const Mox::String8 hostRef(*ref);
  vm.hostRefIs(hostRef);
  if (EsxHost::PtrConst host = vi.esxHost(Mox::Name(hostRef))) {
    vm.hostNameIs(host->hostName());
  } else {
    // The host's own update comes first in a consistent stream; keep the last known name.
    MOX_TRACE(trace(), 0, "VM " << vm.name() << " runs on host " << hostRef << " that is not in the inventory");
  }
}

// Reduces the three states to a flag: index 1, poweredOn, gives true, while poweredOff and
// suspended both give false. A value of another type or an unknown text leaves the stored state as
// it was.
void applyPowerState(Vm& vm, const xsd__anyType* val) {
  const auto* state = dynamic_cast<const ns2__VirtualMachinePowerState_*>(val);
  if (state == nullptr) return;
  const int index = powerStateIndex(state->__item);
  if (index < 0) {
    MOX_TRACE(trace(), 0, "VM " << vm.name() << " power state " << state->__item << " ignored");
    return;
  }
  vm.powerStateIs(index == 1);
  MOX_TRACE(trace(), 6, "VM Powerstate " << index);
}

// The primary type has to be tested first: in vim25 it derives from FaultToleranceConfigInfo, so
// the reverse order would report a primary VM as standby. A null value fails both casts and ends
// as ftDisabled.
void applyFtInfo(Vm& vm, const xsd__anyType* val) {
  if (dynamic_cast<const ns2__FaultTolerancePrimaryConfigInfo*>(val) != nullptr) {
    MOX_TRACE(trace(), 6, "FtInfo active");
    vm.ftStatusIs(FTStatus::ftActive);
  } else if (dynamic_cast<const ns2__FaultToleranceConfigInfo*>(val) != nullptr) {
    MOX_TRACE(trace(), 6, "FtInfo standby");
    vm.ftStatusIs(FTStatus::ftStandby);
  } else {
    MOX_TRACE(trace(), 6, "FtInfo invalid");
    vm.ftStatusIs(FTStatus::ftDisabled);
  }
}

}  // namespace

// Finds or creates the Vm, then applies the change set one property at a time, so a modify touches
// just the properties it carries. The caller must pass an update with a non-null obj, as
// forEachObjectUpdate ensures. Property names without a branch here are traced and otherwise
// ignored.
void processVMUpdates(ns2__ObjectUpdate* update, VI::Ptr vi) {
  MOX_TRACE(trace(), 5, "void Ombrix::processVMUpdates(ns2__ObjectUpdate*, Ombrix::VI::Ptr)");
  const Mox::Name ref(update->obj->__item);
  Vm::Ptr vm;
  // Creation is reserved for an enter; a modify that created an unknown VM would leave an entry
  // holding no more than the changed properties.
  if (update->kind == "enter") {
    vm = vi->vmIs(ref);
  } else {
    vm = vi->vm(ref);
    if (!vm) {
      MOX_TRACE(trace(), 0, update->kind << " for VM " << ref << " that is not in the inventory skipped");
      return;
    }
    if (update->kind == "leave") {
      delVM(vm, vi);
      return;
    }
  }
  MOX_TRACE(trace(), 6, "Vm " << vm->name());
  for (const ns2__PropertyChange* change : update->changeSet) {
    if (change == nullptr) continue;
    MOX_TRACE(trace(), 6, "Change set name " << change->name);
    const std::string& name = change->name;
    if (name == "config.hardware") {
      // With a value that is absent or of another type the sweep does not run, so the Vnics held
      // so far stay.
      if (const auto* hardware = dynamic_cast<const ns2__VirtualHardware*>(change->val)) {
        applyHardware(vm, *hardware, vi);
      } else {
        MOX_TRACE(trace(), 1, "VM without hardware config");
      }
    } else if (name == "name") {
      if (const std::string* text = internal::textValue(change->val)) {
        MOX_TRACE(trace(), 6, "  name " << *text);
        vm->vmNameIs(Mox::String8(*text));
      }
    } else if (name == "runtime.host") {
      applyHost(*vm, change->val, *vi);
    } else if (name == "runtime.powerState") {
      applyPowerState(*vm, change->val);
    } else if (name == "config.ftInfo") {
      applyFtInfo(*vm, change->val);
    }
  }
  // Reached by enter and modify, even when no property was recognised; a leave has returned above.
  const Mox::String8 key = ref.string();
  vi->modifiedVmsIs(key, key);
}

void delVNics(Vm::Ptr vm, VI::Ptr vi, bool onlyInactive) {
  MOX_TRACE(trace(), 5, "void Ombrix::delVNics(Ombrix::Vm::Ptr, Ombrix::VI::Ptr, bool) vm " << vm->vmName());
  for (auto it = vm->vnicIterator(); it; ++it) {
    if (onlyInactive && it->active()) continue;
    MOX_TRACE(trace(), 3, "Delete vnic " << it->name());
    // The iterator holds its member and moves on past its key, so deleting here keeps the walk.
    vm->vnicDel(it->name());
  }
}

void delVM(Vm::Ptr vm, VI::Ptr vi) {
  MOX_TRACE(trace(), 5, "void Ombrix::delVM(Ombrix::Vm::Ptr, Ombrix::VI::Ptr) vm " << vm->vmName());
  delVNics(vm, vi, false);
  vi->vmDel(vm->name());
}

void updateVnic(Vm::Ptr vm, ns2__VirtualEthernetCard* card, VI::Ptr vi) {
  MOX_TRACE(trace(), 5, "void Ombrix::updateVnic(Ombrix::Vm::Ptr, ns2__VirtualEthernetCard*, Ombrix::VI::Ptr)");
  // A card without a MAC address (not yet assigned) is mirrored with an empty one.
  const Mox::String8 mac = card->macAddress != nullptr ? Mox::String8(*card->macAddress) : Mox::String8();
  MOX_TRACE(trace(), 5, "  macAddress " << mac << " Key " << card->key);
  // The device key names the entry, so a card whose MAC address or label changes keeps its Vnic:
  // key 4000 gives "4000" each time.
  Vnic::Ptr vnic = vm->vnicIs(Mox::Name(std::to_string(card->key)));
  vnic->macAddressIs(mac);
  if (card->deviceInfo != nullptr) vnic->labelIs(Mox::String8(card->deviceInfo->label));
  if (const ns2__VirtualDeviceBackingInfo* backing = card->backing) {
    MOX_TRACE(trace(), 6, "Backing Type: " << backing->soap_type());
    if (const auto* dvPort = dynamic_cast<const ns2__VirtualEthernetCardDistributedVirtualPortBackingInfo*>(backing)) {
      if (const ns2__DistributedVirtualSwitchPortConnection* port = dvPort->port) {
        vnic->switchIdIs(Mox::String8(port->switchUuid));
        if (port->portKey != nullptr) vnic->portKeyIs(Mox::String8(*port->portKey));
        if (port->portgroupKey != nullptr) vnic->portGroupIs(Mox::String8(*port->portgroupKey));
      }
    } else if (const auto* network = dynamic_cast<const ns2__VirtualEthernetCardNetworkBackingInfo*>(backing)) {
      // Clears what a distributed port may have left, so a card moved to a standard network does
      // not keep its old switch and port.
      vnic->switchIdIs(Mox::String8());
      vnic->portKeyIs(Mox::String8());
      vnic->portGroupIs(Mox::String8(network->deviceName));
    } else {
      vnic->switchIdIs(Mox::String8());
      vnic->portKeyIs(Mox::String8());
      vnic->portGroupIs(Mox::String8());
    }
  }
  // Confirms the entry for applyHardware, whose sweep would otherwise delete the card just
  // written.
  vnic->activeIs(true);
  // Counts each refresh, even one that changes no value: 3 becomes 4.
  vnic->configIdIs(vnic->configId() + 1);
  MOX_TRACE(trace(), 6, "VnicUpdated");
  MOX_TRACE(trace(), 6, "  mac: " << vnic->macAddress());
  MOX_TRACE(trace(), 6, "  label: " << vnic->label());
  MOX_TRACE(trace(), 6, "  switchId: " << vnic->switchId());
  MOX_TRACE(trace(), 6, "  portKey: " << vnic->portKey());
  MOX_TRACE(trace(), 6, "  portGroup: " << vnic->portGroup());
}

}  // namespace Ombrix
