#pragma once
// One HTTPS GET with basic authentication to vShield Manager, through libcurl's easy interface.

#include <cstddef>
#include <string>

#include "mox/String.h"
#include "vshield/MemoryBuffer.h"

namespace Ombrix {

// Status returned for a transfer that failed before any HTTP status (no connection, TLS failure,
// time-out, dropped connection, a reply over the size limit).
inline constexpr long kTransferFailedStatus = 400;

struct HttpGetSettings {
  Mox::String8 url;  // the manager's base URL; the endpoint follows after one "/"
  Mox::String8 username;
  Mox::String8 password;
  // PEM file of the CA certificates trusted for the manager; empty: the system store.
  Mox::String8 caFile;
  // Peer and host verification. Turning it off is an explicit decision of the deployment and is
  // logged (DRASKEL_TLS_VERIFICATION_OFF).
  bool verifyServer = true;
  long connectTimeoutMs = 10'000;
  // Bounds the whole transfer, so a manager that accepts and never answers cannot hold the worker.
  long timeoutMs = 120'000;
};

// GETs url + "/" + endpoint into buffer (whose maxSize limits the reply) and returns the HTTP
// status, kTransferFailedStatus when the transfer failed, or 0 when libcurl reports no status.
// For a failed transfer, cause (when given) receives what happened: a leading phrase naming the
// kind ("timed out", "connection refused", "cannot connect", "host name not resolved", "TLS
// certificate not verified", "TLS failure", "reply over the size limit", "out of memory for the
// reply", "transfer failed"), then ": " and libcurl's own words; otherwise it is emptied.
// Statuses other than 200 are traced and logged by their DRASKEL_ message. Only https is spoken;
// redirects come back as their own status. A transfer option that cannot be set raises
// Mox::InternalException ("Set CURLOPT_URL failed").
long httpGet(const HttpGetSettings& settings, const Mox::String8& endpoint, MemoryBuffer& buffer,
             std::string* cause = nullptr);

}  // namespace Ombrix
