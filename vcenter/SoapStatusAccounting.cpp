/*
 * Keeps the record of SOAP calls on a status entity that state machines may share.
 * updateSoapMsgSent must run before the call, because updateSoapStatus later reads the stored
 * message and send time to work out the response time and to date the result. updateSoapError adds
 * only a text and leaves counts and times alone.
 */
#include "vcenter/SoapStatusAccounting.h"

#include "mox/ActivityLock.h"
#include "mox/Clock.h"
#include "mox/Trace.h"

MOX_TRACE_HANDLE(trace, "Ombrix")

namespace Ombrix {

void updateSoapMsgSent(const SoapStatus::Ptr& soapStatus, SoapMsgType msgType) {
  MOX_TRACE(trace(), 5, "void Ombrix::updateSoapMsgSent(Ombrix::SoapStatus::Ptr, Ombrix::SoapMsgType)");
  MOX_TRACE(trace(), 6, "msgType: " << msgType);
  if (!soapStatus) return;
  Mox::ActivityLockAnchor lock;
  soapStatus->lastMsgSentIs(SoapStatus::soapMsgDisplay(msgType));
  soapStatus->lastMsgSentTimeIs(Mox::now());
}

void updateSoapStatus(const SoapStatus::Ptr& soapStatus, SoapMsgType msgType, SoapResult result) {
  MOX_TRACE(trace(), 5,
            "void Ombrix::updateSoapStatus(Ombrix::SoapStatus::Ptr, Ombrix::SoapMsgType, Ombrix::SoapResult)");
  MOX_TRACE(trace(), 6, "msgType: " << msgType);
  MOX_TRACE(trace(), 6, "result: " << result);
  if (!soapStatus) return;
  const Mox::String8 display = SoapStatus::soapMsgDisplay(msgType);
  Mox::ActivityLockAnchor lock;
  const bool failed = result != soapSuccess;
  if (failed) {
    // Zero replaces the time of an earlier success, so a failure does not show a stale response
    // time.
    soapStatus->responseTimeIs(0.0);
    soapStatus->errorCountIs(soapStatus->errorCount() + 1);
  } else {
    // Sent at 100.0 and answered at 100.25 gives 0.25, in the unit of Mox::now().
    soapStatus->responseTimeIs(Mox::now() - soapStatus->lastMsgSentTime());
    soapStatus->successCountIs(soapStatus->successCount() + 1);
  }
  // Another state machine sharing the entity may have recorded a send in between: the record is
  // kept, the mix-up traced.
  if (display != soapStatus->lastMsgSent()) {
    MOX_TRACE(
        trace(), 0,
        "Result of " << display << " recorded while " << soapStatus->lastMsgSent() << " was the last message sent");
  }
  if (failed) {
    soapStatus->lastErrorMsgIs(display);
    // Error and success times are when the message was sent; the moment the result became known
    // goes to lastResultTime below.
    soapStatus->lastErrorTimeIs(soapStatus->lastMsgSentTime());
  } else {
    soapStatus->lastSuccessMsgIs(display);
    soapStatus->lastSuccessTimeIs(soapStatus->lastMsgSentTime());
  }
  soapStatus->lastResultTimeIs(Mox::now());
}

void updateSoapError(const SoapStatus::Ptr& soapStatus, const std::string& error) {
  MOX_TRACE(trace(), 5, "void Ombrix::updateSoapError(Ombrix::SoapStatus::Ptr, std::string)");
  if (!soapStatus) return;
  Mox::ActivityLockAnchor lock;
  soapStatus->lastErrorTextIs(Mox::String8(error));
}

}  // namespace Ombrix
