#pragma once
// User events the host agent writes into vCenter's event log (the alarm that watches hosts for them,
// createAlarm, is declared for the host agent in vcenter/Ombrix.h).

#include <string>

#include "vcenter/Ombrix.h"

class VimBinding;

namespace Ombrix {

// Posts msg as a user event on the entity (value and type of its reference) through the process's
// event manager; no SOAP status records, and the memory of the call stays for the caller to
// release. A failure raises {recoverableRpcException, "LogUserEvent"}.
void logUserEvent(VimBinding* vim, const std::string& entity, const std::string& entityType, const std::string& msg);

}  // namespace Ombrix
