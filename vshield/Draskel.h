#pragma once
// The vShield Manager client: the state machine (generated from DraskelSm.mox) and its free
// functions. The host agent creates it with draskelSmFactory, serves it with restThreadFactory and
// posts RestRequest and BatchedRestRequest entities to that thread.

#include <string>

#include "mox/String.h"
#include "platform/StateDb.h"
#include "vshield/DraskelSm.h"
#include "vshield/MemoryBuffer.h"
#include "vshield/RestStatusRecords.h"

namespace Ombrix {

// Stores the session state, and logs DRASKEL_CONNECTION_SUCCESSFUL when it enters 2 (connected),
// so once per entry, not on every heartbeat. One section under the activity lock.
void updateSessionStatusAndLog(SessionStatus::Ptr sessionStatus, SessionState state);

// One GET of the state machine's manager: vsConfig's url + "/" + endpoint, with its credentials
// and certificate settings and the state machine's time-outs. Returns the HTTP status, 400 for a
// failed transfer, and what happened to a failed transfer in cause when given (httpGet in
// HttpTransport.h).
long httpGetRequest(DraskelSm::Ptr sm, const Mox::String8& endpoint, MemoryBuffer& buffer,
                    std::string* cause = nullptr);

}  // namespace Ombrix
