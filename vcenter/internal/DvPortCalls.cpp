/*
 * Builds the FetchDVPorts and RefreshDVPortState requests for one switch and sends each through
 * recordedSoapCall. The lambda handed over keeps the gSOAP code in result and itself reports just
 * success or failure, so the caller still gets the exact code.
 */
#include "vcenter/internal/DvPortCalls.h"

#include "vcenter/PortSwitches.h"
#include "vcenter/internal/SoapCall.h"

namespace Ombrix::internal {

namespace {
ns2__ManagedObjectReference switchRef(const std::string& dvs) {
  ns2__ManagedObjectReference ref;
  ref.__item = dvs;
  ref.type = kDvsType;
  return ref;
}
}  // namespace

int fetchDVPorts(OmbrixSm& sm, const std::string& dvs, const std::vector<std::string>& keys,
                 _ns2__FetchDVPortsResponse& reply) {
  ns2__ManagedObjectReference target = switchRef(dvs);
  // The criteria take this flag by pointer, so it has to be a local that lives until the call
  // returns.
  bool connected = true;
  ns2__DistributedVirtualSwitchPortCriteria criteria;
  criteria.connected = &connected;
  criteria.portKey = keys;
  _ns2__FetchDVPorts request;
  request._USCOREthis = &target;
  request.criteria = &criteria;
  int result = SOAP_OK;
  recordedSoapCall(sm, fetchDVPortsMsg, [&] { return (result = sm.vim()->FetchDVPorts(&request, reply)) == SOAP_OK; });
  return result;
}

int refreshDVPortState(OmbrixSm& sm, const std::string& dvs, const std::vector<std::string>& keys) {
  ns2__ManagedObjectReference target = switchRef(dvs);
  _ns2__RefreshDVPortState request;
  request._USCOREthis = &target;
  request.portKeys = keys;
  // The reply is dropped on return; the caller learns just the result code.
  _ns2__RefreshDVPortStateResponse reply;
  int result = SOAP_OK;
  recordedSoapCall(sm, refreshDVPortStateMsg,
                   [&] { return (result = sm.vim()->RefreshDVPortState(&request, reply)) == SOAP_OK; });
  return result;
}

}  // namespace Ombrix::internal
