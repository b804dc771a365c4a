#pragma once
// Virtual machines and their virtual NICs in the inventory root's vm collection. Processors and
// helpers of the update dispatch; they require the activity lock to be held.

#include "inventory/Inventory.h"

class ns2__ObjectUpdate;
class ns2__VirtualEthernetCard;

namespace Ombrix {

// VirtualMachine: the Vm named by the reference with its name, host, power and fault-tolerance
// state and one Vnic per virtual Ethernet card; an entered or changed VM is recorded in
// modifiedVms. A leave or modify for a VM the inventory does not hold is traced and skipped.
void processVMUpdates(ns2__ObjectUpdate* update, VI::Ptr vi);

// Removes vm's virtual NICs, then vm from vi's vm collection.
void delVM(Vm::Ptr vm, VI::Ptr vi);

// Removes vm's virtual NICs: every one, or with onlyInactive those whose active is false.
void delVNics(Vm::Ptr vm, VI::Ptr vi, bool onlyInactive);

// Creates or refreshes the Vnic of one card (named by its device key in decimal) and marks it active.
void updateVnic(Vm::Ptr vm, ns2__VirtualEthernetCard* card, VI::Ptr vi);

}  // namespace Ombrix
