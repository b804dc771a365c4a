#include "vcenter/internal/DvPortCalls.h"

#include "vcenter/PortSwitches.h"
#include "vcenter/SoapStatusAccounting.h"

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
  bool connected = true;
  ns2__DistributedVirtualSwitchPortCriteria criteria;
  criteria.connected = &connected;
  criteria.portKey = keys;
  _ns2__FetchDVPorts request;
  request._USCOREthis = &target;
  request.criteria = &criteria;
  updateSoapMsgSent(sm.soapStatus(), fetchDVPortsMsg);
  const int result = sm.vim()->FetchDVPorts(&request, reply);
  updateSoapStatus(sm.soapStatus(), fetchDVPortsMsg, result == SOAP_OK ? soapSuccess : soapFailure);
  return result;
}

int refreshDVPortState(OmbrixSm& sm, const std::string& dvs, const std::vector<std::string>& keys) {
  ns2__ManagedObjectReference target = switchRef(dvs);
  _ns2__RefreshDVPortState request;
  request._USCOREthis = &target;
  request.portKeys = keys;
  _ns2__RefreshDVPortStateResponse reply;
  updateSoapMsgSent(sm.soapStatus(), refreshDVPortStateMsg);
  const int result = sm.vim()->RefreshDVPortState(&request, reply);
  updateSoapStatus(sm.soapStatus(), refreshDVPortStateMsg, result == SOAP_OK ? soapSuccess : soapFailure);
  return result;
}

}  // namespace Ombrix::internal
