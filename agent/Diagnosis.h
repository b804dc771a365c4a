#pragma once
// Turns what the library recorded about a failed call into the one line a person needs: which
// server, what went wrong and what to do about it.

#include <string>

namespace ombrix::agent {

struct ServerContext {
  std::string what;    // "vCenter", "vShield Manager"
  std::string url;     // without user information
  std::string user;
  std::string caFile;  // empty: the system store
};

// A vCenter call failed. call: the SOAP status's display text of the failed call
// ("RetrieveServiceContent", "Login", ...); errorText: its error text (the exception's text and
// gSOAP's description of the fault).
std::string describeSoapFailure(const ServerContext& server, const std::string& call, const std::string& errorText);

// A vShield Manager request ended with an HTTP status other than 200. cause: the REST status's
// lastErrorCause, what happened where the status alone cannot say (a failed transfer, recorded
// as 400; a reply that is not XML or too dense, recorded as 500); empty for the manager's own status.
std::string describeRestFailure(const ServerContext& server, const std::string& endpoint, long httpStatus,
                                const std::string& cause);

// host[:port] of an https URL.
std::string hostOf(const std::string& url);

}  // namespace ombrix::agent
