// Distributed ports without a waiting caller: blocking, the pending-port fetch and the refresh.
#include "vcenter/DvPorts.h"

#include <algorithm>
#include <map>
#include <vector>

#include "mox/ActivityLock.h"
#include "mox/Trace.h"
#include "vcenter/Faults.h"
#include "vcenter/FreeSoapMem.h"
#include "vcenter/PortCounters.h"
#include "vcenter/internal/DvPortCalls.h"
#include "vcenter/internal/InventoryRoot.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

namespace {

// The keys of a request's port queue, head to tail.
template <class Request>
std::vector<std::string> queuedPortKeys(const Request& request, const char* traceText) {
  std::vector<std::string> keys;
  for (auto it = request.dvPortIteratorConst(); it; ++it) {
    keys.push_back(internal::dvPortKey(it->value()));
    MOX_TRACE(trace(), 8, traceText << keys.back());
  }
  return keys;
}

// Fetches keys on each switch and applies the replies; a failure raises {fatalRpcException, "FetchDVPorts"}.
void fetchAndApply(const Mox::Ptr<OmbrixSm>& sm, const std::string& dvs, const std::vector<std::string>& keys) {
  MOX_TRACE(trace(), 6, "DVS: " << dvs);
  _ns2__FetchDVPortsResponse reply;
  if (internal::fetchDVPorts(*sm, dvs, keys, reply) != SOAP_OK) {
    raiseSoapException(*sm, SoapException::fatalRpcException, "FetchDVPorts");
  }
  updateCounters(sm, reply);
}

}  // namespace

namespace {

// ReconfigureDVPort_Task for portKey on switch dvs.
void blockPortOn(OmbrixSm& sm, const Mox::String8& portKey, bool block, const std::string& dvs) {
  ns2__ManagedObjectReference target;
  target.__item = dvs;
  target.type = kDvsType;
  bool blocked = block;
  ns2__BoolPolicy policy;
  policy.inherited = false;
  policy.value = &blocked;
  ns2__DVPortSetting setting;
  setting.blocked = &policy;
  std::string key = portKey.str();
  ns2__DVPortConfigSpec spec;
  spec.operation = "edit";
  spec.key = &key;
  spec.setting = &setting;
  _ns2__ReconfigureDVPort_USCORETask request;
  request._USCOREthis = &target;
  request.port.push_back(&spec);
  MOX_TRACE(trace(), 5, "BlockDvPort: Port " << portKey << " " << (block ? 1 : 0));
  _ns2__ReconfigureDVPort_USCORETaskResponse reply;
  if (sm.vim()->ReconfigureDVPort_Task(&request, reply) != SOAP_OK) {
    raiseSoapException(sm, SoapException::fatalRpcException, "ReconfigureDVPort");
  }
}

void traceBlockPort(const Mox::String8& portKey, bool block) {
  MOX_TRACE(trace(), 5,
            "void Ombrix::blockPort(Ombrix::OmbrixSm::Ptr, Mox::String, bool)portKey: " << portKey << " block: "
                                                                                        << (block ? 1 : 0));
}

// The switch of each key, one walk over the inventory for all of them; keys that are tied to no
// single switch are left out (see dvPortsBySwitch for unresolved). The caller holds the lock.
std::map<std::string, std::string> switchOfKeys(const VI& vi, const std::vector<std::string>& keys,
                                                std::vector<UnresolvedPort>& unresolved) {
  std::map<std::string, std::string> byKey;
  for (const auto& [dvs, dvsKeys] : dvPortsBySwitch(vi, keys, {}, &unresolved)) {
    for (const std::string& key : dvsKeys) byKey[key] = dvs;
  }
  return byKey;
}

// What unresolved says of key; a key it does not name has no switch known.
UnresolvedPort unresolvedOf(const std::vector<UnresolvedPort>& unresolved, const std::string& key) {
  auto it = std::find_if(unresolved.begin(), unresolved.end(), [&](const UnresolvedPort& u) { return u.key == key; });
  return it != unresolved.end() ? *it : UnresolvedPort{key, {}};
}

}  // namespace

void blockPort(const Mox::Ptr<OmbrixSm>& sm, Mox::String8 portKey, bool block) {
  traceBlockPort(portKey, block);
  std::string dvs;
  std::vector<UnresolvedPort> unresolved;
  if (internal::hasInventory(*sm, "the switch of a port to block")) {
    Mox::ActivityLockAnchor lock;
    dvs = switchOfKeys(*sm->vi(), {portKey.str()}, unresolved)[portKey.str()];
  }
  if (dvs.empty()) {
    // No call failed, so there is no fault to restart for; the request is only seen to fail.
    VimFault noSwitch;
    noSwitch.description = unresolvedText(unresolvedOf(unresolved, portKey.str()));
    raiseSoapException(*sm, SoapException::recoverableRpcException, "ReconfigureDVPort", std::move(noSwitch));
  }
  blockPortOn(*sm, portKey, block, dvs);
}

void OmbrixSm::handleBlockPortRequest(const Mox::Ptr<const BlockPortRequest>& request) {
  MOX_TRACE(trace(), 5,
            instance() << " void Ombrix::OmbrixSm::handleBlockPortRequest(const Ombrix::BlockPortRequest::PtrConst&)");
  if (!initialized()) return;
  // Like every handler that calls vCenter, it releases the memory of its call when it ends.
  FreeSoapMem guard(vim());
  blockPort(Mox::Ptr<OmbrixSm>(this), internal::dvPortKey(request->port()), request->block());
}

void applyConfig(const Mox::Ptr<OmbrixSm>& sm) {
  MOX_TRACE(trace(), 5, "void Ombrix::applyConfig(Ombrix::OmbrixSm::Ptr)");
  if (!internal::hasInventory(*sm, "the ports listed for shutdown")) return;
  std::vector<std::string> keys;
  std::vector<UnresolvedPort> unresolved;
  std::map<std::string, std::string> switches;
  {
    Mox::ActivityLockAnchor lock;
    for (auto it = sm->vi()->shutDownPortsIteratorConst(); it; ++it) keys.push_back(it->key().str());
    if (keys.empty()) return;
    switches = switchOfKeys(*sm->vi(), keys, unresolved);
  }
  // The clean-up before a connect empties the VMs and hosts, and with them what ties a port to its
  // switch; until the complete contents of the filters are back, no switch or several prove nothing.
  const bool inventoryComplete = !sm->version().empty();
  for (const std::string& key : keys) {
    const Mox::String8 portKey(key);
    MOX_TRACE(trace(), 7, "Shutdown DVPORT for " << portKey);
    auto it = switches.find(key);
    if (it != switches.end()) {
      traceBlockPort(portKey, true);
      blockPortOn(*sm, portKey, true, it->second);
    } else if (!inventoryComplete) {
      MOX_TRACE(trace(), 6, "Port " << portKey << " waits for the inventory to tell its switch");
      continue;
    } else {
      MOX_TRACE(trace(), 0, unresolvedText(unresolvedOf(unresolved, key)) << "; its shutdown is dropped");
    }
    Mox::ActivityLockAnchor lock;
    sm->vi()->shutDownPortsDel(portKey);
  }
}

void OmbrixSm::handleFetchDvPortRequest(const Mox::Ptr<const FetchDvPortRequest>& request) {
  if (!initialized()) return;
  MOX_TRACE(
      trace(), 5,
      instance() << " void Ombrix::OmbrixSm::handleFetchDvPortRequest(const Ombrix::FetchDvPortRequest::PtrConst&)");
  FreeSoapMem guard(vim());
  if (!internal::hasInventory(*this, "a port fetch request")) return;
  const std::string dvs = request->dvsMoId().str();
  {
    Mox::ActivityLockAnchor lock;
    // The switch goes with each entry, for whichever worker's fetch takes it ("" names none); it is
    // there before the entry, for the reactors of the pending list.
    DvPortSwitchHints hints = vi()->newPortSwitches();
    std::vector<Mox::String8> keys;
    for (auto it = request->dvPortIteratorConst(); it; ++it) {
      const std::string key = internal::dvPortKey(it->value());
      keys.emplace_back(key);
      // Hints of a port that is not pending are left from a list the clean-up emptied.
      if (vi()->newPort(keys.back()).empty()) hints.erase(key);
      auto [from, to] = hints.equal_range(key);
      if (std::none_of(from, to, [&](const auto& hint) { return hint.second == dvs; })) hints.emplace(key, dvs);
    }
    vi()->newPortSwitchesIs(hints);
    for (const Mox::String8& key : keys) {
      MOX_TRACE(trace(), 8, "Adding port " << key << " to FetchDvPort List ");
      vi()->newPortIs(key, key);
    }
  }
  fetchDvPorts(Mox::Ptr<OmbrixSm>(this));
}

void fetchDvPorts(const Mox::Ptr<OmbrixSm>& sm) {
  MOX_TRACE(trace(), 5, "void Ombrix::fetchDvPorts(Ombrix::OmbrixSm::Ptr)");
  if (!internal::hasInventory(*sm, "the pending ports")) return;
  DvPortsBySwitch switches;
  {
    Mox::ActivityLockAnchor lock;
    const Mox::Ptr<VI>& vi = sm->vi();
    if (!vi->newPortIteratorConst()) return;
    std::vector<std::string> keys;
    for (auto it = vi->newPortIteratorConst(); it; ++it) {
      MOX_TRACE(trace(), 8, "Fetch DVPORT for " << it->key());
      keys.push_back(it->key().str());
      vi->newPortDel(it->key());
    }
    // The whole list goes, and the switches named for its ports with it.
    switches = dvPortsBySwitch(*vi, keys, vi->newPortSwitches());
    vi->newPortSwitchesIs({});
  }
  for (const auto& [dvs, keys] : switches) fetchAndApply(sm, dvs, keys);
}

void updateCounters(const Mox::Ptr<OmbrixSm>& sm, const _ns2__FetchDVPortsResponse& reply) {
  updateCounters(sm->vi(), reply);
}

void OmbrixSm::handleRefreshDvPortRequest(const Mox::Ptr<const RefreshDvPortRequest>& request) {
  if (!initialized()) return;
  MOX_TRACE(trace(), 5,
            instance()
                << " void Ombrix::OmbrixSm::handleRefreshDvPortRequest(const Ombrix::RefreshDvPortRequest::PtrConst&)");
  FreeSoapMem guard(vim());
  if (!internal::hasInventory(*this, "a port refresh request")) return;
  const std::vector<std::string> keys = queuedPortKeys(*request, "PortKey: ");
  const std::string dvs = request->dvsMoId().str();
  DvPortsBySwitch switches;
  if (keys.empty() && !dvs.empty()) {
    switches[dvs];  // every connected port of the named switch
  } else {
    Mox::ActivityLockAnchor lock;
    switches = dvPortsBySwitch(*vi(), keys, dvPortSwitchHints(dvs, keys));
  }
  if (switches.empty()) MOX_TRACE(trace(), 0, instance() << " No distributed switch to refresh ports on");
  const Mox::Ptr<OmbrixSm> sm(this);
  for (const auto& [dvs, dvsKeys] : switches) {
    MOX_TRACE(trace(), 6, "DVS: " << dvs);
    if (internal::refreshDVPortState(*this, dvs, dvsKeys) != SOAP_OK) {
      raiseSoapException(*this, SoapException::fatalRpcException, "RefreshDVPortState");
    }
    fetchAndApply(sm, dvs, dvsKeys);
  }
}

}  // namespace Ombrix
