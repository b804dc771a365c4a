// Hand-written behaviour of the state-database types: display texts of SOAP messages, the session
// state writer and the age test of the vShield objects.
#include "platform/StateDb.h"

#include "mox/AttributeVisitor.h"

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
// revision decodes as 0, and a restored manager may report a lower one. Every attribute of the
// kind counts, its base's included, so a new one in the schema is compared with no edit here.
namespace {

template <class Kind>
bool differs(const Kind& local, const Mox::Ptr<const Kind>& reply) {
  return reply && !Mox::attributesEqual(local, *reply);
}

}  // namespace

bool VxlanSegment::isOlderThan(const Mox::Ptr<const VxlanSegment>& other) const { return differs(*this, other); }
bool NetworkScope::isOlderThan(const Mox::Ptr<const NetworkScope>& other) const { return differs(*this, other); }
bool VniRange::isOlderThan(const Mox::Ptr<const VniRange>& other) const { return differs(*this, other); }
bool Cluster::isOlderThan(const Mox::Ptr<const Cluster>& other) const { return differs(*this, other); }
bool MulticastAddrRange::isOlderThan(const Mox::Ptr<const MulticastAddrRange>& other) const {
  return differs(*this, other);
}

}  // namespace Ombrix
