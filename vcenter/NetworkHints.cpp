// Network hint collection: QueryNetworkHint host by host, each reply applied by updateNetworkInfo.
#include "mox/Trace.h"
#include "vcenter/Faults.h"
#include "vcenter/FreeSoapMem.h"
#include "vcenter/NetworkInfo.h"
#include "vcenter/internal/SoapCall.h"
#include "vcenter/internal/InventoryRoot.h"
#include "vim25/VimBinding.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

namespace {
// Faults of a host's network system that do not concern the other hosts: the query goes on with
// the next host. Everything else (transport, time-out, unreadable reply) ends the request.
bool toleratedHintFailure(int code) {
  switch (code) {
    case SOAP_CLI_FAULT:
    case SOAP_SVR_FAULT:
    case SOAP_MUSTUNDERSTAND:
    case SOAP_FAULT:
    case SOAP_NO_METHOD:
    case SOAP_VERSIONMISMATCH:
      return true;
    default:
      return false;
  }
}
}  // namespace

void OmbrixSm::handleUpdateHostNwInfoRequest(const Mox::Ptr<const UpdateHostNwInfoRequest>& request) {
  if (!initialized()) return;
  MOX_TRACE(trace(), 5,
            instance() << " void Ombrix::OmbrixSm::handleUpdateHostNwInfoRequest("
                          "const Ombrix::UpdateHostNwInfoRequest::PtrConst&)");
  FreeSoapMem guard(vim());
  if (!internal::hasInventory(*this, "a network hint request")) return;
  const std::map<std::string, std::string> hosts = networkHintHosts(vi(), request->queryAllHosts());
  const std::string bridgeMacAddr = request->bridgeMacAddr().str();

  ns2__ManagedObjectReference networkSystem;
  networkSystem.type = "HostNetworkSystem";
  _ns2__QueryNetworkHint query;
  query._USCOREthis = &networkSystem;
  for (const auto& [host, networkId] : hosts) {
    networkSystem.__item = networkId;
    MOX_TRACE(trace(), 9, "NetworkInfo for " << networkId);
    _ns2__QueryNetworkHintResponse reply;
    int code = SOAP_OK;
    if (internal::recordedSoapCall(*this, queryNetworkHintMsg, [&] {
          code = vim()->QueryNetworkHint(&query, reply);
          MOX_TRACE(trace(), 9, "ret of QueryNetworkHint is " << code);
          return code == SOAP_OK;
        })) {
      updateNetworkInfo(vi(), host, reply, bridgeMacAddr);
      continue;
    }
    const VimFault& fault = vim()->lastFault();
    MOX_TRACE(trace(), 7, "QueryNetworkHint Error:   " << fault.faultString.value_or("") << " " << code);
    if (!toleratedHintFailure(code)) {
      raiseSoapException(*this, SoapException::recoverableRpcException, "QueryNetworkHint");
    }
  }
}

}  // namespace Ombrix
