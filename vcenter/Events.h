#pragma once
// The events of the event collector's latestPage: vMotion progress of VMs and the link state of the
// NICs on distributed ports.

#include <string>

#include "inventory/Inventory.h"
#include "platform/InterfaceEnums.h"

class ns2__ObjectUpdate;
class ns2__Event;

namespace Ombrix {

// Processor of the "EventHistoryCollector" pass of an update set: applies the events of each
// latestPage change (a page from its last event to its first). The caller holds the activity lock.
void processPortEvents(ns2__ObjectUpdate* update, VI::Ptr vi);

// Applies one event: the three migration events change the VM they name (when it is in the
// inventory) and log its start and end; port link events go to updateLinkStatus; switch renames
// and removals are only traced; every other type is traced at level 0.
void processEvent(VI::Ptr vi, ns2__Event* event);

// An event that is not a migration or switch event: port link up or down, else traced.
void processPortEvent(VI::Ptr vi, ns2__Event* event);

// The link state of the NIC on distributed port portKey: the first VM NIC (the hosts' VMkernel NICs
// included) on that port when there is one; otherwise every host's physical NIC whose uplink port
// it is. Under the activity lock.
void updateLinkStatus(VI::Ptr vi, const std::string& portKey, Interface::LinkStatus status);

}  // namespace Ombrix
