#pragma once
// Distributed ports without a waiting caller: blocking (requests and the root's shutDownPorts),
// fetching the state of the root's pending ports (newPort), refreshing ports. Every call goes to the
// switch of its ports (PortSwitches.h), one call per switch; nothing is sent for a port without a
// switch, nor, where no request names one, for a port the inventory finds on several switches.

#include <string>

#include "vcenter/OmbrixSm.h"
#include "vcenter/PortSwitches.h"
#include "vim25/VimBinding.h"

namespace Ombrix {

// Blocks (block true) or unblocks the port on its switch: one ReconfigureDVPort_Task, without SOAP
// status records. A failure raises {fatalRpcException, "ReconfigureDVPort"}. A port tied to no
// single switch (none known, several, or a state machine without inventory) sends nothing and
// raises {recoverableRpcException, "ReconfigureDVPort"} with unresolvedText as the fault's
// description, so that the request is seen to fail.
void blockPort(const Mox::Ptr<OmbrixSm>& sm, Mox::String8 portKey, bool block);

// Blocks each port of the root's shutDownPorts and removes its entry. An entry tied to no single
// switch stays while sm has not applied the complete contents of its filters since its last clean-up
// (its version is empty), since the objects on that port may not have come back yet; after that it
// is traced at level 0 (unresolvedText, naming the switches) and removed. A failure ends the pass;
// the failing entry and those not reached yet stay.
void applyConfig(const Mox::Ptr<OmbrixSm>& sm);

// Fetches the state and counters of the ports in the root's newPort into the inventory and empties
// the list (the entries go also when a call fails): one FetchDVPorts per switch, the switch a
// fetch request named for the port (VI::newPortSwitches), else the inventory's single one; a port
// of no switch or of several is traced and not fetched. A failure raises
// {fatalRpcException, "FetchDVPorts"}.
void fetchDvPorts(const Mox::Ptr<OmbrixSm>& sm);

// updateCounters of PortCounters.h on sm's inventory.
void updateCounters(const Mox::Ptr<OmbrixSm>& sm, const _ns2__FetchDVPortsResponse& reply);

}  // namespace Ombrix
