#include "vcenter/NetworkInfo.h"

#include "mox/ActivityLock.h"
#include "mox/Trace.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

namespace {

// The neighbour of one NIC as its hint reports it.
struct Neighbour {
  std::string devId;
  std::string portId;
  std::string mgmtAddr;
  std::string sysName;
};

std::string textOr(const std::string* s) { return s != nullptr ? *s : std::string(); }

// An LLDP parameter's value, when it is a text. Other values (an undeclared address type, none at
// all) give nothing, and the parameter does not count.
const std::string* parameterText(const ns2__KeyAnyValue& p) {
  const auto* text = dynamic_cast<const xsd__string_*>(p.value);
  return text != nullptr ? &text->__item : nullptr;
}

// Points the record of the neighbour's port at host and device. Returns whether hostRef or vmnicKey
// changed; false when there is no record.
bool updateRecord(VI& vi, const std::string& portId, const std::string& host, const std::string& device) {
  Mox::Ptr<IntfToEsxMap> record = vi.intfToEsxMap(Mox::Name(portId));
  if (!record) return false;
  const bool hostChanged = record->hostRef().view() != host;
  record->hostRefIs(Mox::String8(host));
  record->nwInfoRspCntIs(static_cast<Mox::U16>(record->nwInfoRspCnt() + 1));
  const bool changed = hostChanged || record->vmnicKey().view() != device;
  record->vmnicKeyIs(Mox::String8(device));
  return changed;
}

}  // namespace

std::map<std::string, std::string> networkHintHosts(const Mox::Ptr<VI>& vi, bool queryAllHosts) {
  std::map<std::string, std::string> hosts;
  Mox::ActivityLockAnchor lock;
  if (queryAllHosts) {
    for (auto host = vi->esxHostIteratorConst(); host; ++host) {
      hosts.emplace(host->name().string().str(), host->networkId().str());
    }
    return hosts;
  }
  for (auto record = vi->intfToEsxMapIterator(); record; ++record) {
    Mox::Ptr<EsxHost> host = vi->esxHost(Mox::Name(record->hostRef()));
    if (host) {
      hosts.emplace(host->name().string().str(), host->networkId().str());
      continue;
    }
    MOX_TRACE(trace(), 0, "host " << record->name() << " in intftoesxmap not found ");
    record->hostRefIs(Mox::String8());
  }
  return hosts;
}

void updateNetworkInfo(const Mox::Ptr<VI>& vi, const std::string& host, const _ns2__QueryNetworkHintResponse& response,
                       const std::string& bridgeMacAddr) {
  Mox::ActivityLockAnchor lock;
  MOX_TRACE(trace(), 8,
            "void Ombrix::updateNetworkInfo(Mox::Ptr<Ombrix::VI>, std::string, _ns2__QueryNetworkHintResponse&, "
            "std::string)");
  if (Mox::Ptr<EsxHost> esxHost = vi->esxHost(Mox::Name(host))) {
    for (const ns2__PhysicalNicHintInfo* hint : response.returnval) {
      if (hint == nullptr) continue;
      Neighbour n;
      bool recordChanged = false;
      if (const ns2__PhysicalNicCdpInfo* cdp = hint->connectedSwitchPort) {
        // A CDP record decides alone, even when it is incomplete and an LLDP record has data.
        if (cdp->devId != nullptr && cdp->portId != nullptr) {
          MOX_TRACE(trace(), 9,
                    "devId " << *cdp->devId << " portId " << *cdp->portId << " host " << esxHost->hostName() << " nic "
                             << hint->device);
          n = {*cdp->devId, *cdp->portId, textOr(cdp->mgmtAddr), textOr(cdp->systemName)};
          if (n.devId == bridgeMacAddr) recordChanged = updateRecord(*vi, n.portId, host, hint->device);
        }
      } else if (const ns2__LinkLayerDiscoveryProtocolInfo* lldp = hint->lldpInfo) {
        if (!lldp->chassisId.empty() && !lldp->portId.empty()) {
          MOX_TRACE(trace(), 9,
                    " devId " << lldp->chassisId << " portId " << lldp->portId << " host " << esxHost->hostName()
                              << " nic " << hint->device);
          n.devId = lldp->chassisId;
          n.portId = lldp->portId;
          for (const ns2__KeyAnyValue* p : lldp->parameter) {
            const std::string* value = p != nullptr ? parameterText(*p) : nullptr;
            if (value == nullptr) continue;
            if (p->key == "Management Address")
              n.mgmtAddr = *value;
            else if (p->key == "System Name")
              n.sysName = *value;
          }
          if (n.devId == bridgeMacAddr) recordChanged = updateRecord(*vi, n.portId, host, hint->device);
        }
      } else {
        continue;  // no neighbour reported: the NIC keeps what it had
      }
      Mox::Ptr<Pnic> pnic = esxHost->pnic(Mox::Name(hint->device));
      if (!pnic) continue;
      pnic->peerDevIdIs(Mox::String8(n.devId));
      if (recordChanged && pnic->peerIntf().view() == n.portId) {
        // Tell the NIC's reactors that the interface's record changed, though the port did not.
        MOX_TRACE(trace(), 9, "Trigger pnic refresh if intfToEsxMap changes.");
        pnic->peerIntfIs(Mox::String8());
      }
      pnic->peerIntfIs(Mox::String8(n.portId));
      pnic->peerMgmtAddrIs(Mox::String8(n.mgmtAddr));
      pnic->peerSysNameIs(Mox::String8(n.sysName));
    }
  }
  if (vi->initialWaitForUpdate()) vi->initialSyncIs(true);
}

}  // namespace Ombrix
