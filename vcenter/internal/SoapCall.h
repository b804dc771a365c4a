#pragma once
// One vim25 call bracketed by its SOAP status records: the sent record, the call, the result record.
// Every call of the vCenter client goes through these, so the records of one call never drift apart.

#include <utility>

#include "vcenter/Faults.h"
#include "vcenter/OmbrixSm.h"
#include "vcenter/SoapStatusAccounting.h"

namespace Ombrix::internal {

// call() makes the vim25 call and says whether it succeeded; the result is recorded either way and
// returned, for a caller that decides itself what a failure means.
template <class Call>
bool recordedSoapCall(OmbrixSm& sm, SoapMsgType msgType, Call&& call) {
  updateSoapMsgSent(sm.soapStatus(), msgType);
  const bool ok = std::forward<Call>(call)();
  updateSoapStatus(sm.soapStatus(), msgType, ok ? soapSuccess : soapFailure);
  return ok;
}

// The same, and a failure raises {id, what} with the failed call's fault.
template <class Call>
void soapCall(OmbrixSm& sm, SoapMsgType msgType, SoapException::Id id, Mox::String8 what, Call&& call) {
  if (!recordedSoapCall(sm, msgType, std::forward<Call>(call))) raiseSoapException(sm, id, std::move(what));
}

// The fixed reference of the service instance, the target of the calls that need no session.
inline ns2__ManagedObjectReference serviceInstanceRef() {
  ns2__ManagedObjectReference ref;
  ref.__item = "ServiceInstance";
  ref.type = "ServiceInstance";
  return ref;
}

}  // namespace Ombrix::internal
