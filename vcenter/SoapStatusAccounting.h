#pragma once
// The SOAP status records of the vCenter client: a sent record just before each bracketed vim25
// call and a result record once its result is known; the fault handler adds the last error's text.
// Each record is one section under the activity lock. A null status entity records nothing.

#include <string>

#include "platform/StateDb.h"

namespace Ombrix {

void updateSoapMsgSent(const SoapStatus::Ptr& soapStatus, SoapMsgType msgType);
void updateSoapStatus(const SoapStatus::Ptr& soapStatus, SoapMsgType msgType, SoapResult result);
void updateSoapError(const SoapStatus::Ptr& soapStatus, const std::string& error);

}  // namespace Ombrix
