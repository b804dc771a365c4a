// Port statistics and refresh for a caller that waits on a socket: the answer is a
// FetchDvPortResponse in the root's responsesWithCallback under the socket number; when vCenter
// fails, the socket is closed so that the caller sees its connection end.
#include <string>
#include <vector>

#include "mox/ActivityLock.h"
#include "mox/Trace.h"
#include "vcenter/Faults.h"
#include "vcenter/FreeSoapMem.h"
#include "vcenter/internal/DvPortCalls.h"
#include "vcenter/internal/InventoryRoot.h"
#include "vcenter/internal/ModuleState.h"
#include "vcenter/internal/PortState.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

namespace {

// A callback request names the socket to answer on and the switch to ask, and its answer goes into
// the inventory root. One that lacks any of them is not served: nothing is sent, and a socket it
// names is closed, as after a failed call, so that its caller does not wait for ever.
template <class Request>
bool servable(const OmbrixSm& sm, const Request& request) {
  if (request.socket() != 0 && !request.dvsMoId().empty()) {
    if (internal::hasInventory(sm, "a request for a waiting caller")) return true;
  } else {
    MOX_TRACE(trace(), 0,
              sm.instance() << " Request " << request.name() << " for a waiting caller without "
                            << (request.socket() == 0 ? "socket" : "dvsMoId") << " not served");
  }
  if (request.socket() != 0) closeSocket(request.socket());
  return false;
}

template <class Request>
std::vector<std::string> queuedPortKeys(const Request& request, int level) {
  std::vector<std::string> keys;
  for (auto it = request.dvPortIteratorConst(); it; ++it) {
    MOX_TRACE(trace(), level, "Port: " << it->value());
    keys.push_back(internal::dvPortKey(it->value()));
  }
  return keys;
}

// Whether a returned port carries what an answer is made of.
bool answerable(const ns2__DistributedVirtualPort* port) {
  return port != nullptr && !port->key.empty() && port->connectee != nullptr && port->connectee->type != nullptr &&
         port->state != nullptr && port->state->stats != nullptr;
}

}  // namespace

void OmbrixSm::handleFetchDvPortRequestWithCallback(const Mox::Ptr<const FetchDvPortRequest>& request) {
  if (!initialized()) return;
  MOX_TRACE(trace(), 5,
            instance() << " void Ombrix::OmbrixSm::handleFetchDvPortRequestWithCallback("
                          "const Ombrix::FetchDvPortRequest::PtrConst&)");
  FreeSoapMem guard(vim());
  if (!servable(*this, *request)) return;
  const std::string dvs = request->dvsMoId().str();
  MOX_TRACE(trace(), 6, "DVS: " << dvs);
  const std::vector<std::string> keys = queuedPortKeys(*request, 6);

  _ns2__FetchDVPortsResponse reply;
  if (internal::fetchDVPorts(*this, dvs, keys, reply) != SOAP_OK) {
    closeSocket(request->socket());
    raiseSoapException(*this, SoapException::recoverableRpcException, "FetchDVPorts");
  }

  Mox::Ptr<FetchDvPortResponse> response = fetchDvPortResponseFactory("FetchDvPortResponse");
  response->socketIs(request->socket());
  response->targetCallbackIs(request->targetCallback());
  response->intfIs(request->intf());
  response->vmIs(request->vm());
  response->dvsMoIdIs(request->dvsMoId());
  MOX_TRACE(trace(), 8, "Ports returned: " << reply.returnval.size());
  for (const ns2__DistributedVirtualPort* port : reply.returnval) {
    if (!answerable(port)) {
      MOX_TRACE(trace(), 6, "Port " << (port != nullptr ? port->key : std::string()) << " without statistics skipped");
      continue;
    }
    const ns2__DistributedVirtualSwitchPortStatistics& s = *port->state->stats;
    MOX_TRACE(trace(), 7,
              "Port " << port->key << " in bcast " << s.packetsInBroadcast << " mcast " << s.packetsInMulticast
                      << " ucast " << s.packetsInUnicast << " exception " << s.packetsInException << " dropped "
                      << s.packetsInDropped << " out bcast " << s.packetsOutBroadcast << " mcast "
                      << s.packetsOutMulticast << " ucast " << s.packetsOutUnicast << " exception "
                      << s.packetsOutException << " dropped " << s.packetsOutDropped);
    response->dvPortStatIs(Mox::String8(port->key), internal::intfStatistics(s));
  }
  Mox::ActivityLockAnchor lock;
  vi()->responsesWithCallbackIs(response->socket(), response);
}

void OmbrixSm::handleRefreshDvPortRequestWithCallback(const Mox::Ptr<const RefreshDvPortRequest>& request) {
  if (!initialized()) return;
  MOX_TRACE(trace(), 5,
            instance() << " void Ombrix::OmbrixSm::handleRefreshDvPortRequestWithCallback("
                          "const Ombrix::RefreshDvPortRequest::PtrConst&)");
  FreeSoapMem guard(vim());
  if (!servable(*this, *request)) return;
  const std::string dvs = request->dvsMoId().str();
  MOX_TRACE(trace(), 8, "DVS: " << dvs);
  if (internal::refreshDVPortState(*this, dvs, queuedPortKeys(*request, 8)) != SOAP_OK) {
    closeSocket(request->socket());
    raiseSoapException(*this, SoapException::recoverableRpcException, "RefreshDVPortState");
  }

  Mox::Ptr<FetchDvPortRequest> fetch = fetchDvPortRequestFactory("FetchDvPortRequest");
  fetch->targetCallbackIs(request->targetCallback());
  fetch->socketIs(request->socket());
  fetch->intfIs(request->intf());
  fetch->vmIs(request->vm());
  fetch->dvsMoIdIs(request->dvsMoId());
  for (auto it = request->dvPortIteratorConst(); it; ++it) fetch->dvPortEnq(it->value());
  handleFetchDvPortRequestWithCallback(fetch);
}

}  // namespace Ombrix
