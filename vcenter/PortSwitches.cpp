#include "vcenter/PortSwitches.h"

#include <string_view>
#include <unordered_map>

#include "mox/Trace.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

namespace {

// Switch UUIDs of the NICs on the wanted ports, one walk over all NICs.
using UuidsByPort = std::unordered_map<std::string_view, std::set<std::string>>;

void addUuid(UuidsByPort& wanted, const Mox::String8& portKey, const Mox::String8& switchId) {
  if (portKey.empty() || switchId.empty()) return;
  auto it = wanted.find(portKey.view());
  if (it != wanted.end()) it->second.insert(switchId.str());
}

void findUuids(const VI& vi, UuidsByPort& wanted) {
  // The VMkernel VMs are among the root's VMs, so this reaches the hosts' VMkernel NICs too.
  for (auto vm = vi.vmIteratorConst(); vm; ++vm) {
    for (auto nic = vm->vnicIteratorConst(); nic; ++nic) addUuid(wanted, nic->portKey(), nic->switchId());
  }
  for (auto host = vi.esxHostIteratorConst(); host; ++host) {
    for (auto nic = host->pnicIteratorConst(); nic; ++nic) addUuid(wanted, nic->uplinkPortKey(), nic->switchId());
  }
}

}  // namespace

DvPortsBySwitch dvPortsBySwitch(const VI& vi, const std::vector<std::string>& keys, const DvPortSwitchHint& hint) {
  UuidsByPort wanted;
  for (const std::string& key : keys) {
    if (hint.dvsMoId.empty() || !hint.keys.contains(key)) wanted.try_emplace(key);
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
    auto it = wanted.find(key);
    if (it == wanted.end()) {
      bySwitch[hint.dvsMoId].push_back(key);
      continue;
    }
    std::set<std::string> switches;
    for (const std::string& uuid : it->second) {
      auto [from, to] = switchesByUuid.equal_range(uuid);
      for (; from != to; ++from) switches.insert(from->second);
    }
    if (switches.empty()) {
      MOX_TRACE(trace(), 0, "No distributed switch found for port " << key << "; the port is left out");
      continue;
    }
    for (const std::string& sw : switches) bySwitch[sw].push_back(key);
  }
  return bySwitch;
}

}  // namespace Ombrix
