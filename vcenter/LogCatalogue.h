#pragma once
// The log messages of the vCenter client (ids OMBRIX_...), created when the library is loaded.

#include "mox/Log.h"

namespace Ombrix {

struct OmbrixLogs {
  Mox::LogHandle loginError;          // OMBRIX_LOGIN_ERROR (catalogued; a refused login logs connectFailed)
  Mox::LogHandle rpcFault;            // OMBRIX_RPC_FAULT: the failed call's name
  Mox::LogHandle connectFailed;       // OMBRIX_CONNECT_FAILED: the failure's text
  Mox::LogHandle communicationError;  // OMBRIX_COMMUNICATION_ERROR
  Mox::LogHandle agentRestart;        // OMBRIX_AGENT_RESTART
  Mox::LogHandle vmotionStarted;      // OMBRIX_VMOTION_STARTED: VM, source host, destination host
  Mox::LogHandle vmotionEnd;          // OMBRIX_VMOTION_END: VM, host
  Mox::LogHandle vcenterConnected;    // OMBRIX_VCENTER_CONNECTED: the vCenter's name
};

OmbrixLogs& ombrixLogs();

}  // namespace Ombrix
