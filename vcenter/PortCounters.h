#pragma once
// The state of distributed ports as vCenter reports it (a FetchDVPorts reply), written into the NICs
// of the inventory on the other end of each port.

#include "inventory/Inventory.h"
#include "soapH.h"

namespace Ombrix {

// Applies every port of reply that leads to a NIC of vi: operStatus 2 for a blocked port, link
// status and MTU from its runtime information, counters with one refresh time for the whole reply.
// Ports whose NIC is not in the inventory are skipped. One section under the activity lock; creates
// and deletes nothing.
void updateCounters(const Mox::Ptr<VI>& vi, const _ns2__FetchDVPortsResponse& reply);

}  // namespace Ombrix
