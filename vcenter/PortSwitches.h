#pragma once
// Which distributed switch a port belongs to. A port key means something only on its switch, and a
// vim25 port operation is addressed to one switch, so every port operation that has only keys finds
// the switches first: from the switch a request names, else from the inventory (the NICs connected
// to the port, their switch's UUID, the root's switch with that UUID).

#include <map>
#include <set>
#include <string>
#include <vector>

#include "inventory/Inventory.h"

namespace Ombrix {

// The vim25 type of the switches the port operations address.
inline constexpr const char* kDvsType = "VmwareDistributedVirtualSwitch";

// Port keys by switch: the switch's reference value (its name in VI::dvs, or the one a request
// gave) to its ports, in the order they were given, repeats kept.
using DvPortsBySwitch = std::map<std::string, std::vector<std::string>>;

// A switch a request named for some of the ports.
struct DvPortSwitchHint {
  std::string dvsMoId;         // empty: no hint
  std::set<std::string> keys;  // the ports it holds for
};

// Groups keys by switch. A key the hint holds for goes to the hint's switch; any other is looked up
// in vi: each Vnic whose portKey and each Pnic whose uplinkPortKey it is gives its switchId, and
// each dvs entry whose uuId that is gives a switch, so a key found on NICs of several switches goes
// to each of them. A key with no switch is traced at level 0 and left out. The caller holds the
// activity lock.
DvPortsBySwitch dvPortsBySwitch(const VI& vi, const std::vector<std::string>& keys, const DvPortSwitchHint& hint = {});

}  // namespace Ombrix
