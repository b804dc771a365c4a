/*
 * Turns the recorded text or status of a failed call into one line by matching known phrases in
 * it. Both describe functions first build the same prefix from the server's context, then run
 * through their tests and return at the first match, so the order of the tests decides the answer
 * and a new phrase must be placed with care. Server text that is passed on goes through oneLine,
 * so that a fault of several lines still gives one log line. The functions keep no state and
 * depend on their arguments alone.
 */
#include "agent/Diagnosis.h"

#include <algorithm>
#include <cctype>

namespace ombrix::agent {

namespace {

// Ignores case by lowering copies of both strings. The lambdas take unsigned char because
// std::tolower is undefined for negative values, which bytes from 0x80 up would be where char is
// signed.
bool contains(const std::string& text, const char* piece) {
  std::string a = text, b = piece;
  std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return std::tolower(c); });
  std::transform(b.begin(), b.end(), b.begin(), [](unsigned char c) { return std::tolower(c); });
  return a.find(b) != std::string::npos;
}

// The error text on one line, without gSOAP's layout.
std::string oneLine(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      // A run of blanks is only remembered here and is written as one space before the next
      // visible character. Leading and trailing blanks therefore vanish: " a \n b " gives "a b".
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// "host" of "host:port" ("[::1]" of "[::1]:443").
std::string withoutPort(const std::string& hostPort) {
  const size_t colon = hostPort.rfind(':');
  // The last colon starts a port only if no bracket closes after it. In "[::1]" that colon belongs
  // to the address, while in "[::1]:443" the bracket closes before it and the cut leaves "[::1]".
  if (colon == std::string::npos || hostPort.back() == ']' || hostPort.find(']', colon) != std::string::npos) {
    return hostPort;
  }
  return hostPort.substr(0, colon);
}

std::string trustedBy(const ServerContext& s) {
  return s.caFile.empty() ? "the system's trusted CAs" : "the CAs of " + s.caFile;
}

}  // namespace

// Drops everything through "://" if it is there, then cuts at the first '/', '?' or '#'. The port
// stays: "vc:8443/sdk" gives "vc:8443". Without any of those characters the search gives npos and
// the whole rest is returned.
std::string hostOf(const std::string& url) {
  std::string rest = url;
  if (const size_t scheme = rest.find("://"); scheme != std::string::npos) rest = rest.substr(scheme + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

std::string describeSoapFailure(const ServerContext& s, const std::string& call, const std::string& errorText) {
  const std::string host = hostOf(s.url);
  const std::string prefix = s.what + " at " + host + ": ";
  // The binding's own words come first: gSOAP's description after them may say "timed out" of a
  // closed connection, and "refused" is also said of a reply.
  if (contains(errorText, "vim25 connection closed by the server")) {
    return prefix + "the server closed the connection" + (call.empty() ? "" : " during " + call) +
           " (did vCenter stop or restart?)";
  }
  if (contains(errorText, "vim25 call timed out")) return prefix + "no answer in time";
  if (contains(errorText, "vim25 reply refused") || contains(errorText, "vim25 reply is no SOAP message")) {
    return prefix + (call.empty() ? "" : call + " failed: ") + oneLine(errorText);
  }
  // A failed Login ends here whatever its text says, unless one of the binding's phrases above
  // matched. Any other call gets here only through the wording of the fault.
  if (call == "Login" || contains(errorText, "Invalid username and password.")) {
    return prefix + "login refused for user '" + s.user + "': wrong user name or password";
  }
  if (contains(errorText, "certificate verify failed") || contains(errorText, "self-signed certificate") ||
      contains(errorText, "unable to get local issuer") || contains(errorText, "unknown ca")) {
    return prefix + "the server's TLS certificate cannot be verified against " + trustedBy(s) +
           " (give the CA that signed it with --ca-file)";
  }
  if (contains(errorText, "host name") && contains(errorText, "mismatch")) {
    return prefix + "the server's TLS certificate is not for " + withoutPort(host);
  }
  if (contains(errorText, "TLS set-up failed") || contains(errorText, "SSL_CTX") ||
      contains(errorText, "cannot read CA")) {
    return prefix + "TLS cannot be set up with " + trustedBy(s) + " (is it a PEM file of CA certificates?)";
  }
  if (contains(errorText, "refused")) return prefix + "connection refused (is it the right host and port?)";
  if (contains(errorText, "host not found") || contains(errorText, "Name or service not known") ||
      contains(errorText, "getaddrinfo")) {
    return prefix + "the host name cannot be resolved";
  }
  if (contains(errorText, "timed out") || contains(errorText, "timeout")) {
    return prefix + "no answer in time";
  }
  // This wide test has to come after those for the certificate, the host name and the set-up:
  // their texts can contain "SSL" or "TLS" too, and would lose their specific advice here.
  if (contains(errorText, "SSL") || contains(errorText, "TLS")) {
    return prefix + "the TLS handshake failed: " + oneLine(errorText);
  }
  // Nothing matched, so the text itself is the diagnosis: call "Logout" with the text "bad\n
  // fault" ends in "Logout failed: bad fault".
  return prefix + (call.empty() ? "" : call + " failed: ") + oneLine(errorText);
}

std::string describeRestFailure(const ServerContext& s, const std::string& endpoint, long httpStatus,
                                const std::string& cause) {
  const std::string host = hostOf(s.url);
  const std::string prefix = s.what + " at " + host + ": ";
  const std::string http = " (HTTP " + std::to_string(httpStatus) + ")";
  // The causes the vShield client records lead with the kind of failure (vshield/HttpTransport.h).
  if (httpStatus == 400 && !cause.empty()) {
    if (contains(cause, "timed out")) return prefix + "no answer in time (" + oneLine(cause) + ")";
    if (contains(cause, "connection refused")) return prefix + "connection refused (is it the right host and port?)";
    if (contains(cause, "host name not resolved")) return prefix + "the host name cannot be resolved";
    if (contains(cause, "TLS certificate not verified")) {
      // Both certificate failures lead with the same kind. Only the mention of a name tells a
      // certificate for another host from one whose signer is unknown, so it is tested before the
      // general answer.
      if (contains(cause, "subject name") || contains(cause, "host name")) {
        return prefix + "the server's TLS certificate is not for " + withoutPort(host);
      }
      return prefix + "the server's TLS certificate cannot be verified against " + trustedBy(s) +
             " (give the CA that signed it with --ca-file)";
    }
    if (contains(cause, "TLS failure")) return prefix + "the TLS handshake failed: " + oneLine(cause);
    if (contains(cause, "size limit")) return prefix + "the reply to " + endpoint + " is too large: " + oneLine(cause);
    return prefix + oneLine(cause);  // it leads with its kind: "cannot connect: ...", "transfer failed: ..."
  }
  if (httpStatus == 500 && !cause.empty()) {
    return prefix + "the reply to " + endpoint + " cannot be used: " + oneLine(cause);
  }
  // 400 and 500 get here only with an empty cause; for the other codes the cause is not looked at.
  // A 503, for example, ends in "server error (HTTP 503)".
  switch (httpStatus) {
    case 401:
    case 403:
      return prefix + "login refused for user '" + s.user + "'" + http;
    case 400:
      return prefix + "the manager refused the request " + endpoint + http;
    case 404:
      return prefix + endpoint + " not found (HTTP 404); is it a vShield Manager?";
    case 500:
    case 501:
    case 502:
    case 503:
    case 504:
      return prefix + "the manager failed to answer " + endpoint + ": server error" + http;
    default:
      return prefix + endpoint + " answered HTTP " + std::to_string(httpStatus);
  }
}

}  // namespace ombrix::agent
