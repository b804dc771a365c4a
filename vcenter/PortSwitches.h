#pragma once
// Which distributed switch a port belongs to. A port key means something only on its switch, and a
// vim25 port operation is addressed to one switch, so every port operation that has only keys finds
// the switches first: from the switch a request names, else from the inventory (the NICs connected
// to the port, their switch's UUID, the root's switch with that UUID). The same key on NICs of two
// switches names two unrelated ports, so the inventory ties a key only when it finds one switch.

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

// The switches requests named for ports: port key to a switch's reference value, one entry per
// switch; an empty value stands for a request that named none. The type of VI::newPortSwitches.
using DvPortSwitchHints = std::multimap<std::string, std::string>;

// The hints of a request that names dvsMoId (possibly empty) for keys.
DvPortSwitchHints dvPortSwitchHints(const std::string& dvsMoId, const std::vector<std::string>& keys);

// A key that dvPortsBySwitch left without a switch, and the switches the inventory gives for it:
// none, or several (a key is local to its switch, so those are unrelated ports and none is meant
// more than another).
struct UnresolvedPort {
  std::string key;
  std::vector<std::string> switches;
  bool operator==(const UnresolvedPort&) const = default;
};

// Why a key has no switch, for traces and failures: "No distributed switch found for port 99", or
// "Several distributed switches found for port 10 (dvs-51, dvs-52)".
std::string unresolvedText(const UnresolvedPort& port);

// Groups keys by switch. A key goes to each switch that hints name for it and, when no hint names
// one for it or one names none, to the switch vi knows for it: each Vnic whose portKey and each
// Pnic whose uplinkPortKey it is gives its switchId, and each dvs entry whose uuId that is gives a
// switch. Only a single switch ties a key: a key found on NICs of several switches gets none from
// vi. A key left with no switch is left out: appended to unresolved when that is given, else traced
// at level 0. The caller holds the activity lock.
DvPortsBySwitch dvPortsBySwitch(const VI& vi, const std::vector<std::string>& keys, const DvPortSwitchHints& hints = {},
                                std::vector<UnresolvedPort>* unresolved = nullptr);

}  // namespace Ombrix
