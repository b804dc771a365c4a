// The vShield Manager state machine: request dispatch, heartbeat and session state, and the five
// reconcilers of the vShield model.
#include "vshield/Draskel.h"

#include <pugixml.hpp>

#include "mox/ActivityLock.h"
#include "mox/Exception.h"
#include "mox/Trace.h"
#include "mox/UnitStartup.h"
#include "vshield/DraskelLog.h"
#include "vshield/HttpTransport.h"
#include "vshield/ReplyParse.h"
#include "vshield/internal/Reconcile.h"
#include "webservice/WebServiceTypes.h"

namespace Ombrix {

MOX_TRACE_HANDLE(ombrixTrace, "Ombrix")

namespace {

// The log catalogue is built by the unit's start-up, right after its registration.
const Mox::UnitStartStep buildLogCatalogue MOX_AFTER_UNIT_START(moxStartRank_DraskelSm)(DraskelLog::buildCatalogue);

// Counts the objects in a reply before a reconciler sees them, so that an oversized reply can be
// refused while the model is still unchanged. A new object kind needs a case here as well as in
// processRestRequest; falling into the default would give it a count of 0 whatever the reply
// holds.
std::size_t replyObjectCount(VsDataType kind, const pugi::xml_document& doc) {
  switch (kind) {
    case vsCluster: return internal::replyObjectCount<Cluster>(doc);
    case vsMulticastAddrRange: return internal::replyObjectCount<MulticastAddrRange>(doc);
    case vsNetworkScope: return internal::replyObjectCount<NetworkScope>(doc);
    case vsVniRange: return internal::replyObjectCount<VniRange>(doc);
    case vsVxlanSegment: return internal::replyObjectCount<VxlanSegment>(doc);
    default: return 0;  // the heartbeat decodes no objects
  }
}

}  // namespace

Mox::Ptr<DraskelSm> draskelSmFactory(const Mox::Ptr<RestStatus>& restStatus,
                                     const Mox::Ptr<SessionStatus>& sessionStatus,
                                     const Mox::Ptr<const VsConfig>& vsConfig, const Mox::Ptr<VS>& vs,
                                     bool exitOnConnectionError) {
  // Every request needs all four; a missing one is refused here rather than at the first request.
  if (!restStatus) Mox::throwRangeException("null restStatus parameter to Ombrix::draskelSmFactory not allowed");
  if (!sessionStatus) Mox::throwRangeException("null sessionStatus parameter to Ombrix::draskelSmFactory not allowed");
  if (!vsConfig) Mox::throwRangeException("null vsConfig parameter to Ombrix::draskelSmFactory not allowed");
  if (!vs) Mox::throwRangeException("null vs parameter to Ombrix::draskelSmFactory not allowed");
  auto sm = Mox::Ptr<DraskelSm>::adopt(new DraskelSm(restStatus, sessionStatus, vsConfig, vs, exitOnConnectionError));
  // Initialization comes before notifications are switched on, because processRestRequest drops
  // every request while initialized() is false.
  sm->handleInitialized();
  sm->hasNotificationActiveIs(true);
  return sm;
}

// Stores the initial session state first and sets the flag last, so a request that gets past the
// initialized() check cannot have its session result overwritten by sessionInitial.
void DraskelSm::handleInitialized() {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  updateSessionStatusAndLog(sessionStatus(), sessionInitial);
  initializedIs(true);
}

void updateSessionStatusAndLog(SessionStatus::Ptr sessionStatus, SessionState state) {
  Mox::ActivityLockAnchor lock;
  // The old state has to be read before updateSessionStatus replaces it, and the lock covers both
  // steps so that two threads cannot both see the same transition. Going from failed to connected
  // logs once; connected to connected logs nothing.
  if (sessionStatus->sessionState() != sessionConnected && state == sessionConnected) {
    Mox::log(DraskelLog::connectionSuccessful());
  }
  updateSessionStatus(sessionStatus, state);
}

long httpGetRequest(DraskelSm::Ptr sm, const Mox::String8& endpoint, MemoryBuffer& buffer, std::string* cause) {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  // The settings are read from the configuration anew for each request, so nothing is cached here
  // between transfers. The dereference relies on draskelSmFactory having refused a null vsConfig.
  const VsConfig& config = *sm->vsConfig();
  HttpGetSettings settings;
  settings.url = config.url();
  settings.username = config.username();
  settings.password = config.password();
  settings.caFile = config.caFile();
  // The sense is inverted: insecureSkipVerify true gives verifyServer false.
  settings.verifyServer = !config.insecureSkipVerify();
  settings.connectTimeoutMs = static_cast<long>(sm->connectTimeoutMs());
  settings.timeoutMs = static_cast<long>(sm->timeoutMs());
  return httpGet(settings, endpoint, buffer, cause);
}

// Takes one request from dispatch to recorded result, in the calling thread: check the kind, note
// the send, transfer, parse, limit the object count, then update the model. Each early return
// after the send first records a result for the same endpoint. A request that arrives before
// initialization is dropped without a trace or a status entry.
void DraskelSm::processRestRequest(const Mox::Ptr<const RestRequest>& restRequest) {
  if (!initialized()) return;
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  MOX_TRACE(ombrixTrace(), 5, "RestRequest: " << restRequest->name());
  const VsDataType kind = restRequest->vsDataType();

  if (kind == vsBatchedRequest) {
    const auto batch = Mox::ptrCast<const BatchedRestRequest>(restRequest);
    if (!batch) {
      // The agent's mistake: traced and counted, never taken for a batch.
      MOX_TRACE(ombrixTrace(), 0, "RestRequest " << restRequest->name() << " of data kind 7 is no BatchedRestRequest");
      updateRestStatusRefused(restStatus(), restRequest->name().string(), "Not a batched request");
      return;
    }
    // Members run one after another through the same checks as single requests, and a failed
    // member does not stop the ones after it. The batch itself gets no send record; its members
    // get their own. Its request type is not looked at, since this branch returns before the GET
    // test.
    for (auto it = batch->restRequestIteratorConst(); it; ++it) processRestRequest(it->value());
    return;
  }
  if (restRequest->requestType() != httpGET) {
    MOX_TRACE(ombrixTrace(), 0, "Only HTTP GETS supported.");
    return;
  }
  // Refused before anything is sent, so that no send record waits for a result.
  if (kind < vsHeartbeat || kind > vsVxlanSegment) {
    MOX_TRACE(ombrixTrace(), 0, "Unexpected Vshield data type.");
    return;
  }

  // The endpoint text is computed once because the send record and the later result must name the
  // same request.
  const Mox::String8 endpoint = restRequest->toEndPoint();
  MOX_TRACE(ombrixTrace(), 6, "Endpoint: " << endpoint);
  updateRestStatusSent(restStatus(), endpoint);
  MemoryBuffer buffer(maxReplySize());
  std::string cause;
  const long status = httpGetRequest(Mox::Ptr<DraskelSm>(this), endpoint, buffer, &cause);
  // Anything but exactly 200 fails, so even a 204 ends here with the model untouched. The session
  // is marked failed whichever kind was asked for: after a 404 on the cluster endpoint it stays
  // failed until a heartbeat succeeds, as the other kinds never set it to connected.
  if (status != 200) {
    updateSessionStatusAndLog(sessionStatus(), sessionConnectionFailed);
    updateRestStatusResult(restStatus(), endpoint, status, cause);
    return;
  }
  // The document points into the buffer, so it goes first.
  pugi::xml_document doc;
  // Both limits derive from maxReplySize(): the buffer above is created with it, and the parser
  // gets the tree limit computed from it.
  const ReplyParse parsed = parseReply(doc, buffer.data, buffer.size, treeLimitFor(maxReplySize()));
  // A reply that cannot be used fails like one that does not parse.
  auto refuse = [&](const std::string& why) {
    MOX_TRACE(ombrixTrace(), 0, "Reply to " << endpoint << " refused: " << why);
    updateSessionStatusAndLog(sessionStatus(), sessionConnectionFailed);
    // The transfer itself returned 200, but the result is recorded as 500 so that an unusable
    // reply counts as a failed request, with the reason as its cause.
    updateRestStatusResult(restStatus(), endpoint, 500, why);
    Mox::log(DraskelLog::restFault(), endpoint);
  };
  if (!parsed.ok) return refuse(parsed.cause);
  // An empty text from objectCountRefusal means the count is acceptable. This test must stay ahead
  // of the switch, because the reconcilers work directly on the model.
  if (const std::string tooMany = objectCountRefusal(replyObjectCount(kind, doc), maxReplySize()); !tooMany.empty()) {
    return refuse(tooMany);
  }
  // A kind added inside the accepted range but without a case here would reach the default and
  // still be recorded as 200.
  switch (kind) {
    case vsHeartbeat: processHeartBeatRequest(doc); break;
    case vsCluster: processClusterRequest(doc); break;
    case vsMulticastAddrRange: processMulticastAddressRangeRequest(doc); break;
    case vsNetworkScope: processNetworkScopeRequest(doc); break;
    case vsVniRange: processVniRangeRequest(doc); break;
    case vsVxlanSegment: processVxlanSegmentRequest(doc); break;
    default: break;  // refused above
  }
  // Recorded after the processing, so 200 means the reply was handled and not merely received.
  updateRestStatusResult(restStatus(), endpoint, 200);
}

void DraskelSm::processHeartBeatRequest(const pugi::xml_document& doc) {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  // Any well-formed reply counts as a live session; the version is only traced.
  MOX_TRACE(ombrixTrace(), 8, "VShield version: " << doc.document_element().child_value("versionInfo"));
  // The one place in this unit that enters the connected state, which makes a heartbeat necessary
  // for recovery after any failure.
  updateSessionStatusAndLog(sessionStatus(), sessionConnected);
}

// The type given to reconcile must match the one replyObjectCount uses for the same kind, or the
// limit would be checked against other objects than those applied. The same holds for the four
// methods below.
void DraskelSm::processClusterRequest(const pugi::xml_document& doc) {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  internal::reconcile<Cluster>(*vs(), doc);
}

void DraskelSm::processMulticastAddressRangeRequest(const pugi::xml_document& doc) {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  internal::reconcile<MulticastAddrRange>(*vs(), doc);
}

void DraskelSm::processNetworkScopeRequest(const pugi::xml_document& doc) {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  internal::reconcile<NetworkScope>(*vs(), doc);
}

void DraskelSm::processVniRangeRequest(const pugi::xml_document& doc) {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  internal::reconcile<VniRange>(*vs(), doc);
}

// As in the other reconcilers, doc and the buffer it points into are locals of processRestRequest,
// so no pointer into the document may be kept beyond this call.
void DraskelSm::processVxlanSegmentRequest(const pugi::xml_document& doc) {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  internal::reconcile<VxlanSegment>(*vs(), doc);
}

}  // namespace Ombrix
