#pragma once
// Distributed ports without a waiting caller: blocking (requests and the root's shutDownPorts),
// fetching the state of the root's pending ports (newPort), refreshing ports. Every call goes to the
// switch of its ports (PortSwitches.h), one call per switch; nothing is sent without a switch.

#include <string>

#include "vcenter/OmbrixSm.h"
#include "vcenter/PortSwitches.h"
#include "vim25/VimBinding.h"

namespace Ombrix {

// Blocks (block true) or unblocks the port on each switch that has it: one ReconfigureDVPort_Task
// each, without SOAP status records. A failure raises {fatalRpcException, "ReconfigureDVPort"}; a
// port whose switch is not known (or a state machine without inventory) sends nothing and raises
// {recoverableRpcException, "ReconfigureDVPort"}, so that the request is seen to fail.
void blockPort(const Mox::Ptr<OmbrixSm>& sm, Mox::String8 portKey, bool block);

// Blocks each port of the root's shutDownPorts and removes its entry. An entry whose switch is not
// known stays while sm has not applied the complete contents of its filters since its last clean-up
// (its version is empty), since the objects on that port may not have come back yet; after that it
// is traced and removed. A failure ends the pass; the failing entry and those not reached yet stay.
void applyConfig(const Mox::Ptr<OmbrixSm>& sm);

// Fetches the state and counters of the ports in the root's newPort into the inventory and empties
// the list (the entries go also when a call fails): one FetchDVPorts per switch, the switch a
// fetch request named for the port (VI::newPortSwitches), else the inventory's. A failure raises
// {fatalRpcException, "FetchDVPorts"}.
void fetchDvPorts(const Mox::Ptr<OmbrixSm>& sm);

// updateCounters of PortCounters.h on sm's inventory.
void updateCounters(const Mox::Ptr<OmbrixSm>& sm, const _ns2__FetchDVPortsResponse& reply);

}  // namespace Ombrix
