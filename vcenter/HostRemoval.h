#pragma once
// Removal of a host with its VMkernel VM, and the sweep of a host's network items.

#include "inventory/Inventory.h"

namespace Ombrix {

// Frees the host's id and deletes the root's vm entry (the VMkernel VM with its NICs) and esxHost
// entry named by the host, in this order. Entries already gone are skipped; the id is freed anyway.
void delHost(const EsxHost::Ptr& host, const VI::Ptr& vi);

// Deletes the host's physical NICs, its VMkernel VM's NICs and its port groups (walked in this
// order): all of them, or with onlyInactive only those whose active is false. Each deletion notifies
// the owner's reactors as the collection's deleter does. vi is not used.
void delNics(const EsxHost::Ptr& host, const VI::Ptr& vi, bool onlyInactive);

}  // namespace Ombrix
