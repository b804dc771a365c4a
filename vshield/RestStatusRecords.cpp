/*
 * Writes request outcomes into a RestStatus entity. A send stores the endpoint and time; the
 * result reads both back, the endpoint to check that it belongs to that request and the time to
 * work out the response time, so the send must be recorded first. A refusal needs no send and
 * leaves the sent fields as they were.
 */
#include "vshield/RestStatusRecords.h"

#include "mox/ActivityLock.h"
#include "mox/Clock.h"
#include "mox/Exception.h"
#include "mox/Trace.h"

namespace Ombrix {

MOX_TRACE_HANDLE(ombrixTrace, "Ombrix")

void updateRestStatusSent(RestStatus::Ptr status, const Mox::String8& endpoint) {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  Mox::ActivityLockAnchor lock;
  status->lastMsgSentIs(endpoint);
  status->lastMsgSentTimeIs(Mox::now());
}

void updateRestStatusResult(RestStatus::Ptr status, const Mox::String8& endpoint, long httpStatus,
                            const Mox::String8& cause) {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  Mox::ActivityLockAnchor lock;
  // Checked before anything is written, so that a result is never counted for a request that
  // was not the one sent.
  MOX_ASSERT_MSG(endpoint == status->lastMsgSent(), "endpoint == status->lastMsgSent()");
  if (httpStatus == 200) {
    MOX_TRACE(ombrixTrace(), 6, "Success HTTP Code: " << httpStatus);
    // A request sent at 100 with its result recorded at 103 gets 3.
    status->responseTimeIs(Mox::now() - status->lastMsgSentTime());
    // The count is read and then written back, so both steps must stay under the lock or a
    // concurrent increment could be lost.
    status->successCountIs(status->successCount() + 1);
    status->lastSuccessMsgIs(endpoint);
    status->lastSuccessTimeIs(status->lastMsgSentTime());
  } else {
    MOX_TRACE(ombrixTrace(), 6, "Error HTTP Code: " << httpStatus);
    status->responseTimeIs(0);
    status->errorCountIs(status->errorCount() + 1);
    status->lastErrorMsgIs(endpoint);
    status->lastErrorTimeIs(status->lastMsgSentTime());
    status->lastErrorTextIs(Mox::format("%ld", httpStatus));
    status->lastErrorCauseIs(cause);
  }
}

void updateRestStatusRefused(RestStatus::Ptr status, const Mox::String8& what, const Mox::String8& reason) {
  MOX_TRACE(ombrixTrace(), 5, __PRETTY_FUNCTION__);
  Mox::ActivityLockAnchor lock;
  status->responseTimeIs(0);
  status->errorCountIs(status->errorCount() + 1);
  status->lastErrorMsgIs(what);
  // Nothing was sent, so lastMsgSentTime would give the time of an earlier request.
  status->lastErrorTimeIs(Mox::now());
  status->lastErrorTextIs(reason);
  status->lastErrorCauseIs(reason);
}

}  // namespace Ombrix
