#pragma once
// Datacenters and compute resources: the three reference maps of the inventory root through which a
// host finds its datacenter's name (compute resource -> its parent folder -> datacenter -> name).
// Processors of the update dispatch; they require the activity lock to be held.

#include "inventory/Inventory.h"

class ns2__ObjectUpdate;

namespace Ombrix {

// Datacenter: "name" -> dcRefTodcName[dc], "hostFolder" -> hostFolderTodcRef[folder] = dc; a leave
// removes both kinds of entry.
void processDCUpdates(ns2__ObjectUpdate* update, VI::Ptr vi);

// ComputeResource and ClusterComputeResource: "parent" -> compResToHostFolder[cr]; a leave removes it.
void processCompResUpdates(ns2__ObjectUpdate* update, VI::Ptr vi);

}  // namespace Ombrix
