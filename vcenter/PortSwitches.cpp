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
    if (hints.find(key) == hints.end()) hints.emplace(key, dvsMoId);
  }
  return hints;
}

DvPortsBySwitch dvPortsBySwitch(const VI& vi, const std::vector<std::string>& keys, const DvPortSwitchHints& hints,
                                std::vector<std::string>* unresolved) {
  // The named switches of each key, and the keys to look up in the inventory.
  std::unordered_map<std::string_view, std::set<std::string>> named;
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
  std::multimap<std::string, std::string> switchesByUuid;
  if (!wanted.empty()) {
    findUuids(vi, wanted);
    for (auto dvs = vi.dvsIteratorConst(); dvs; ++dvs) {
      if (!dvs->uuId().empty()) switchesByUuid.emplace(dvs->uuId().str(), dvs->name().string().str());
    }
  }

  DvPortsBySwitch bySwitch;
  for (const std::string& key : keys) {
    std::set<std::string> switches;
    if (auto it = named.find(key); it != named.end()) switches = it->second;
    if (auto it = wanted.find(key); it != wanted.end()) {
      for (const std::string& uuid : it->second) {
        auto [from, to] = switchesByUuid.equal_range(uuid);
        for (; from != to; ++from) switches.insert(from->second);
      }
    }
    if (switches.empty()) {
      if (unresolved != nullptr) {
        unresolved->push_back(key);
      } else {
        MOX_TRACE(trace(), 0, "No distributed switch found for port " << key << "; the port is left out");
      }
      continue;
    }
    for (const std::string& sw : switches) bySwitch[sw].push_back(key);
  }
  return bySwitch;
}

}  // namespace Ombrix
