// Hand-written behaviour of the state-database types: display texts of SOAP messages, the session
// state writer and the age test of the vShield objects.
#include "platform/StateDb.h"

namespace Ombrix {

Mox::String8 SoapStatus::soapMsgDisplay(SoapMsgType msgType) {
  switch (msgType) {
    case waitForUpdatesMsg: return "WaitForUpdates";
    case createCollectorForEventsMsg: return "CreateCollectorForEvents";
    case createFilterMsg: return "CreateFilter";
    case fetchDVPortsMsg: return "FetchDVPorts";
    case refreshDVPortStateMsg: return "RefreshDVPortState";
    case loginMsg: return "Login";
    case setCollectorPageSizeMsg: return "SetCollectorPageSize";
    case retrieveServiceContentMsg: return "RetrieveServiceContent";
    case queryNetworkHintMsg: return "QueryNetworkHint";
    case currentTimeMsg: return "CurrentTime";
    default: return stringValue(msgType);
  }
}

void updateSessionStatus(const Mox::Ptr<SessionStatus>& status, SessionState state) {
  if (status) status->sessionStateIs(state);
}

// A vShield reply is the manager's current state, so a local object must take the reply's values
// whenever any of them differs, whether or not the manager raised the revision: a missing
// revision decodes as 0, and a restored manager may report a lower one.
namespace {

bool commonDiffers(const VsDataModel& a, const VsDataModel& b) {
  return a.revision() != b.revision() || a.displayName() != b.displayName() ||
         a.description() != b.description();
}

// The members of a set are its ids stored as true.
template <class It, class Lookup>
bool allIn(It it, Lookup inOther) {
  for (; it; ++it) {
    if (it->value() && !inOther(it->key())) return false;
  }
  return true;
}

}  // namespace

bool VxlanSegment::isOlderThan(const Mox::Ptr<const VxlanSegment>& other) const {
  if (!other) return false;
  if (commonDiffers(*this, *other) || vni() != other->vni() ||
      multicastIpAddr() != other->multicastIpAddr() || networkScope() != other->networkScope()) {
    return true;
  }
  return !allIn(dvsPortGroupIteratorConst(), [&](const Mox::String8& id) { return other->dvsPortGroup(id); }) ||
         !allIn(other->dvsPortGroupIteratorConst(), [&](const Mox::String8& id) { return dvsPortGroup(id); });
}

bool NetworkScope::isOlderThan(const Mox::Ptr<const NetworkScope>& other) const {
  if (!other) return false;
  if (commonDiffers(*this, *other)) return true;
  return !allIn(clusterIteratorConst(), [&](const Mox::String8& id) { return other->cluster(id); }) ||
         !allIn(other->clusterIteratorConst(), [&](const Mox::String8& id) { return cluster(id); });
}

bool VniRange::isOlderThan(const Mox::Ptr<const VniRange>& other) const {
  if (!other) return false;
  return commonDiffers(*this, *other) || begin() != other->begin() || end() != other->end();
}

bool MulticastAddrRange::isOlderThan(const Mox::Ptr<const MulticastAddrRange>& other) const {
  if (!other) return false;
  return commonDiffers(*this, *other) || begin() != other->begin() || end() != other->end();
}

bool Cluster::isOlderThan(const Mox::Ptr<const Cluster>& other) const {
  if (!other) return false;
  return commonDiffers(*this, *other) || datacenter() != other->datacenter() || dvs() != other->dvs();
}

}  // namespace Ombrix
