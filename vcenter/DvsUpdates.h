#pragma once
// Distributed switches and their port groups in the inventory root's dvs and portGroup collections.
// Processors of the update dispatch; they require the activity lock to be held.

#include "inventory/Inventory.h"

class ns2__ObjectUpdate;

namespace Ombrix {

// VmwareDistributedVirtualSwitch: the DVS entry named by the reference, with "name" and "uuid".
void processDVSUpdates(ns2__ObjectUpdate* update, VI::Ptr vi);

// DistributedVirtualPortgroup: the PortGroup entry named by the reference, with its name, its
// switch and the VLAN settings of its default port configuration.
void processPortGroupUpdates(ns2__ObjectUpdate* update, VI::Ptr vi);

}  // namespace Ombrix
