#pragma once
// The host agent: builds the library's objects through the exported factories, posts the
// requests, waits for the first synchronisation and prints what the library mirrors.

#include "agent/Options.h"

namespace ombrix::agent {

// Runs the agent and returns the process's exit status (0 done, 1 a server could not be reached
// or refused the session, 130 interrupted, 255 with --watch a vCenter session that failed for good,
// for a supervisor to restart the agent). The caller ends the process with _exit: the library's
// worker threads are still running (the update loop never returns), so the process must not run
// its static destructors under them.
int runAgent(const AgentOptions& options);

}  // namespace ombrix::agent
