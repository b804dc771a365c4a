#pragma once
// The two records every vShield Manager request leaves in the REST status entity the host agent
// watches: one when it is sent, one when its result is known. Each is one section under the
// activity lock. A result counts as a success exactly when its HTTP status is 200.

#include "mox/String.h"
#include "platform/StateDb.h"

namespace Ombrix {

// lastMsgSent = endpoint, lastMsgSentTime = now.
void updateRestStatusSent(RestStatus::Ptr status, const Mox::String8& endpoint);

// The result of the request last recorded as sent: on 200 the response time, success count,
// last success message and time; otherwise response time 0, the error count, the last error
// message and time (the send time) and the status in decimal as the error text. An endpoint
// other than the one last sent (a second writer on the entity) records nothing and raises
// Mox::InternalException "endpoint == status->lastMsgSent()". A failure also stores cause (what
// happened, for a status that alone cannot say it: a failed transfer's 400, an unusable reply's
// 500) as lastErrorCause, empty when there is none, so an old cause never stays beside a new status.
void updateRestStatusResult(RestStatus::Ptr status, const Mox::String8& endpoint, long httpStatus,
                            const Mox::String8& cause = {});

// A request refused before anything was sent: counted as a failure with response time 0, what
// (the request's name) as the last error message, the current time and the reason as its text
// and cause.
void updateRestStatusRefused(RestStatus::Ptr status, const Mox::String8& what, const Mox::String8& reason);

}  // namespace Ombrix
