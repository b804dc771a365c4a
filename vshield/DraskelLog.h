#pragma once
// The vShield Manager client's log catalogue (ids DRASKEL_...). The handles are built when the
// library is loaded (buildCatalogue, a step of the DraskelSm unit's start-up), in this order; each
// accessor returns the one handle of its message.

#include "mox/Log.h"

namespace Ombrix::DraskelLog {

Mox::LogHandle& loginError();            // DRASKEL_LOGIN_ERROR: HTTP 401 or 403
Mox::LogHandle& connectionFailed();      // DRASKEL_CONNECTION_FAILED: HTTP 400
Mox::LogHandle& connectionSuccessful();  // DRASKEL_CONNECTION_SUCCESSFUL: the session enters state 2
Mox::LogHandle& server();                // DRASKEL_SERVER: HTTP 500 to 504
Mox::LogHandle& restFault();             // DRASKEL_REST_FAULT(url or endpoint): HTTP 404, unparsable reply
Mox::LogHandle& xmlFault();              // DRASKEL_XML_FAULT: catalogued, not logged
// DRASKEL_TLS_VERIFICATION_OFF(url): a transfer made without verifying the manager's certificate.
Mox::LogHandle& tlsVerificationOff();

// Builds every handle above, in the catalogue's order.
void buildCatalogue();

}  // namespace Ombrix::DraskelLog
