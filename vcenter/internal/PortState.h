#pragma once
// How one distributed port that vCenter reports (FetchDVPorts) reads as the state of the NIC on its
// other end: blocked or not, link status and counters. Shared by the inventory refresh and the
// answers for a waiting caller, so that both read a port the same way.

#include "platform/InterfaceEnums.h"
#include "platform/IntfStatistics.h"
#include "soapH.h"

namespace Ombrix::internal {

// Blocked when the port's blocked policy carries the value true; a missing setting, policy or value
// is not blocked.
bool dvPortBlocked(const ns2__DistributedVirtualPort& port) noexcept;

// Link status of a port with runtime information: up only when its link is up and it is not blocked.
Interface::LinkStatus dvPortLinkStatus(bool linkUp, bool blocked) noexcept;

// The twelve interface counters from vim25's port statistics; the octet counters are the 64-bit
// sums of the unicast, multicast and broadcast byte counters of their direction.
Interface::IntfStatistics intfStatistics(const ns2__DistributedVirtualSwitchPortStatistics& s) noexcept;

}  // namespace Ombrix::internal
