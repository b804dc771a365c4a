#pragma once
// User events the host agent writes into vCenter's event log, and the alarm that watches hosts for
// them.

#include <string>

#include "vcenter/OmbrixSm.h"

class VimBinding;

namespace Ombrix {

// Posts msg as a user event on the entity (value and type of its reference) through the process's
// event manager; no SOAP status records, and the memory of the call stays for the caller to
// release. A failure raises {recoverableRpcException, "LogUserEvent"}.
void logUserEvent(VimBinding* vim, const std::string& entity, const std::string& entityType, const std::string& msg);

// Creates the alarm "Tervala-Alarm" on the entity: red for host systems on events of type
// "TervalaEvent". For the host agent; the library does not call it. sm is not used. A failure
// raises {recoverableRpcException, "CreateAlarm"}.
void createAlarm(const Mox::Ptr<OmbrixSm>& sm, VimBinding* vim, const std::string& entity,
                 const std::string& entityType, const std::string& description);

}  // namespace Ombrix
