// Distributed ports without a waiting caller: blocking, the pending-port fetch and the refresh.
#include "vcenter/DvPorts.h"

#include <map>
#include <set>
#include <vector>

#include "mox/ActivityLock.h"
#include "mox/Trace.h"
#include "vcenter/Faults.h"
#include "vcenter/FreeSoapMem.h"
#include "vcenter/PortCounters.h"
#include "vcenter/internal/DvPortCalls.h"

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

// ReconfigureDVPort_Task for portKey on each of switches.
void blockPortOn(OmbrixSm& sm, const Mox::String8& portKey, bool block, const std::set<std::string>& switches) {
  for (const std::string& dvs : switches) {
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
}

void traceBlockPort(const Mox::String8& portKey, bool block) {
  MOX_TRACE(trace(), 5,
            "void Ombrix::blockPort(Ombrix::OmbrixSm::Ptr, Mox::String, bool)portKey: " << portKey << " block: "
                                                                                        << (block ? 1 : 0));
}

// The switches of each key, one walk over the inventory for all of them. The caller holds the lock.
std::map<std::string, std::set<std::string>> switchesOfKeys(const VI& vi, const std::vector<std::string>& keys) {
  std::map<std::string, std::set<std::string>> byKey;
  for (const auto& [dvs, dvsKeys] : dvPortsBySwitch(vi, keys)) {
    for (const std::string& key : dvsKeys) byKey[key].insert(dvs);
  }
  return byKey;
}

}  // namespace

bool blockPort(const Mox::Ptr<OmbrixSm>& sm, Mox::String8 portKey, bool block) {
  traceBlockPort(portKey, block);
  std::set<std::string> switches;
  {
    Mox::ActivityLockAnchor lock;
    switches = std::move(switchesOfKeys(*sm->vi(), {portKey.str()})[portKey.str()]);
  }
  blockPortOn(*sm, portKey, block, switches);
  return !switches.empty();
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
  std::vector<std::string> keys;
  std::map<std::string, std::set<std::string>> switches;
  {
    Mox::ActivityLockAnchor lock;
    for (auto it = sm->vi()->shutDownPortsIteratorConst(); it; ++it) keys.push_back(it->key().str());
    if (keys.empty()) return;
    switches = switchesOfKeys(*sm->vi(), keys);
  }
  for (const std::string& key : keys) {
    const Mox::String8 portKey(key);
    MOX_TRACE(trace(), 7, "Shutdown DVPORT for " << portKey);
    traceBlockPort(portKey, true);
    blockPortOn(*sm, portKey, true, switches[key]);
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
  DvPortSwitchHint hint{request->dvsMoId().str(), {}};
  {
    Mox::ActivityLockAnchor lock;
    for (auto it = request->dvPortIteratorConst(); it; ++it) {
      const std::string key = internal::dvPortKey(it->value());
      MOX_TRACE(trace(), 8, "Adding port " << key << " to FetchDvPort List ");
      vi()->newPortIs(Mox::String8(key), Mox::String8(key));
      hint.keys.insert(key);
    }
  }
  fetchDvPorts(Mox::Ptr<OmbrixSm>(this), hint);
}

void fetchDvPorts(const Mox::Ptr<OmbrixSm>& sm, const DvPortSwitchHint& hint) {
  MOX_TRACE(trace(), 5, "void Ombrix::fetchDvPorts(Ombrix::OmbrixSm::Ptr)");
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
    switches = dvPortsBySwitch(*vi, keys, hint);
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
  const std::vector<std::string> keys = queuedPortKeys(*request, "PortKey: ");
  DvPortSwitchHint hint{request->dvsMoId().str(), {keys.begin(), keys.end()}};
  DvPortsBySwitch switches;
  if (keys.empty() && !hint.dvsMoId.empty()) {
    switches[hint.dvsMoId];  // every connected port of the named switch
  } else {
    Mox::ActivityLockAnchor lock;
    switches = dvPortsBySwitch(*vi(), keys, hint);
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
