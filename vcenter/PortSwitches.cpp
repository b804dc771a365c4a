/*
 * Resolves bare port keys to distributed switches and groups them by switch. dvPortSwitchHints
 * turns the switch a request names into hints; dvPortsBySwitch takes those first and asks the
 * inventory, through findUuids, just for keys with a missing or empty hint. That lookup runs from
 * key to NICs, to switch UUIDs, to switch names.
 */
#include "vcenter/PortSwitches.h"

#include <string_view>
#include <unordered_map>

#include "mox/Trace.h"
#include "vcenter/internal/PortNics.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

namespace {

// Switch UUIDs of the NICs on the wanted ports.
using UuidsByPort = std::unordered_map<std::string_view, std::set<std::string>>;

// The switch UUIDs of every NIC on each wanted port, from the port index.
void findUuids(const VI& vi, UuidsByPort& wanted) {
  // Fills the sets in place; a key without NICs keeps its empty set, which later reads as no
  // switch found.
  for (auto& [key, uuids] : wanted) {
    internal::PortNicsFound nics = internal::portNics(vi, key);
    for (const Vnic::Ptr& nic : nics.vnics) {
      if (!nic->switchId().empty()) uuids.insert(nic->switchId().str());
    }
    for (const Pnic::Ptr& nic : nics.uplinks) {
      if (!nic->switchId().empty()) uuids.insert(nic->switchId().str());
    }
  }
}

}  // namespace

DvPortSwitchHints dvPortSwitchHints(const std::string& dvsMoId, const std::vector<std::string>& keys) {
  DvPortSwitchHints hints;
  if (dvsMoId.empty()) return hints;
  for (const std::string& key : keys) {
    // The multimap would accept duplicates, so a repeated key is checked here: keys 10, 10 with
    // dvs-51 give one entry.
    if (hints.find(key) == hints.end()) hints.emplace(key, dvsMoId);
  }
  return hints;
}

DvPortsBySwitch dvPortsBySwitch(const VI& vi, const std::vector<std::string>& keys, const DvPortSwitchHints& hints,
                                std::vector<UnresolvedPort>* unresolved) {
  // The named switches of each key, and the keys to look up in the inventory.
  std::unordered_map<std::string_view, std::set<std::string>> named;
  // Both maps hold views into the strings of keys, which must stay unchanged until the function
  // returns.
  UuidsByPort wanted;
  for (const std::string& key : keys) {
    auto [from, to] = hints.equal_range(key);
    if (from == to) wanted.try_emplace(key);
    for (; from != to; ++from) {
      if (from->second.empty()) {
        wanted.try_emplace(key);
      } else {
        named[key].insert(from->second);
      }
    }
  }
  // A multimap, so that two switches with the same UUID both count and leave the key ambiguous
  // instead of one hiding the other.
  std::multimap<std::string, std::string> switchesByUuid;
  if (!wanted.empty()) {
    findUuids(vi, wanted);
    for (auto dvs = vi.dvsIteratorConst(); dvs; ++dvs) {
      if (!dvs->uuId().empty()) switchesByUuid.emplace(dvs->uuId().str(), dvs->name().string().str());
    }
  }

  DvPortsBySwitch bySwitch;
  // Walks keys again, not the unordered maps, to keep order and repeats: 10, 11, 10 all on dvs-51
  // give dvs-51 the list 10, 11, 10.
  for (const std::string& key : keys) {
    std::set<std::string> switches;
    if (auto it = named.find(key); it != named.end()) switches = it->second;
    std::vector<std::string> known;
    if (auto it = wanted.find(key); it != wanted.end()) {
      std::set<std::string> found;
      for (const std::string& uuid : it->second) {
        auto [from, to] = switchesByUuid.equal_range(uuid);
        for (; from != to; ++from) found.insert(from->second);
      }
      // Adds to the named switches: a key with one hint for dvs-51 and one empty hint can end up
      // on dvs-51 and on the switch found here.
      if (found.size() == 1) switches.insert(*found.begin());
      known.assign(found.begin(), found.end());
    }
    // Here known has no entry or at least two, since a single one would have been inserted above.
    if (switches.empty()) {
      UnresolvedPort port{key, std::move(known)};
      if (unresolved != nullptr) {
        unresolved->push_back(std::move(port));
      } else {
        MOX_TRACE(trace(), 0, unresolvedText(port) << "; the port is left out");
      }
      continue;
    }
    for (const std::string& sw : switches) bySwitch[sw].push_back(key);
  }
  return bySwitch;
}

std::string unresolvedText(const UnresolvedPort& port) {
  if (port.switches.empty()) return "No distributed switch found for port " + port.key;
  std::string text = "Several distributed switches found for port " + port.key + " (";
  for (const std::string& sw : port.switches) {
    if (&sw != &port.switches.front()) text += ", ";
    text += sw;
  }
  return text + ")";
}

}  // namespace Ombrix
