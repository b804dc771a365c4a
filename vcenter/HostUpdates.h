#pragma once
// The host processor: applies the vim25 object updates of type "HostSystem" to the inventory. A host
// is an Ombrix::EsxHost in the root's esxHost, named by its reference, with a companion VMkernel VM
// of the same name in the root's vm that holds the host's VMkernel NICs.

#include <map>
#include <string_view>

#include "inventory/Inventory.h"

class ns2__ObjectUpdate;
class ns2__HostHardwareInfo;

namespace Ombrix {

// PCI device id to a name (vendor or device), filled from "hardware" and read by the network step.
// The texts point into the object update, so a map lives no longer than the call that fills it.
using PciNameMap = std::map<std::string_view, std::string_view>;

// One object update of type "HostSystem" (enter, modify or leave). The caller holds the activity
// lock; exceptions of the inventory reach the caller.
void processHostUpdates(ns2__ObjectUpdate* objectUpdate, VI::Ptr vi);

// The rules for one "hardware" value: CPU, vendor, model and service tag of the host, and the PCI
// names of its devices into the two maps.
void applyHostHardware(const EsxHost::Ptr& host, const ns2__HostHardwareInfo& hardware, PciNameMap& pciVendors,
                       PciNameMap& pciDevices);

}  // namespace Ombrix
