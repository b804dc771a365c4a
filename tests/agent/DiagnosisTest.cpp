// The one line the agent makes of what the library recorded about a failed call, for the texts
// gSOAP and the vShield client really produce.
#include <gtest/gtest.h>

#include "agent/Diagnosis.h"

namespace ombrix::agent {
namespace {

// Feeds recorded failure texts to describeSoapFailure and describeRestFailure and compares the
// whole returned sentence, so a changed wording breaks these tables as much as a wrongly chosen
// cause does. Both tests have one shape: ServerContext constants, a table that pairs them with a
// call or endpoint and the recorded text, and a loop that checks row by row. The SOAP side has to
// find the cause in the text alone, while the REST side is also given the HTTP status. Rows share
// nothing but the constants, so their order carries no meaning.
TEST(AgentDiagnosis, SoapFailures) {
  const ServerContext vc{"vCenter", "https://vc.example.test:8443/sdk", "admin", "/etc/vc-ca.pem"};
  // With no port in the URL the message has none either, and with an empty CA path it speaks of
  // the system's trusted CAs where the same failure on vc names /etc/vc-ca.pem.
  const ServerContext store{"vCenter", "https://vc.example.test/sdk", "admin", ""};
  // The server member is a reference, so the contexts must be declared before the table and
  // outlive it. Where no known cause is found, the text itself is passed on after "CALL failed: ",
  // made fit for one line: in the CreateFilter row the inner newline becomes a blank and the one
  // at the end is dropped.
  const struct {
    const ServerContext& server;
    const char* call;
    const char* text;
    const char* line;
  } cases[] = {
      {vc, "Login",
       "Invalid username and password. SOAP 1.1 fault \"\":ServerFaultCode [no subcode] \"Login failure\"",
       "vCenter at vc.example.test:8443: login refused for user 'admin': wrong user name or password"},
      {vc, "RetrieveServiceContent",
       "RetrieveServiceContent SOAP 1.1 fault SOAP-ENV:Client [no subcode] \"SSL_ERROR_SSL error:0A000086:SSL "
       "routines::certificate verify failed unable to get local issuer certificate\" Detail: SSL/TLS handshake failed",
       "vCenter at vc.example.test:8443: the server's TLS certificate cannot be verified against the CAs of "
       "/etc/vc-ca.pem (give the CA that signed it with --ca-file)"},
      {store, "RetrieveServiceContent", "RetrieveServiceContent ... certificate verify failed ...",
       "vCenter at vc.example.test: the server's TLS certificate cannot be verified against the system's trusted "
       "CAs (give the CA that signed it with --ca-file)"},
      {vc, "RetrieveServiceContent",
       "RetrieveServiceContent SOAP 1.1 fault SOAP-ENV:Client [no subcode] \"SSL/TLS error\" Detail: SSL/TLS "
       "certificate host name mismatch in tcp_connect()",
       "vCenter at vc.example.test:8443: the server's TLS certificate is not for vc.example.test"},
      {vc, "RetrieveServiceContent",
       "RetrieveServiceContent SOAP 1.1 fault SOAP-ENV:Server [no subcode] \"Connection refused\" Detail: connect "
       "failed in tcp_connect()",
       "vCenter at vc.example.test:8443: connection refused (is it the right host and port?)"},
      {vc, "RetrieveServiceContent",
       "RetrieveServiceContent SOAP 1.1 fault SOAP-ENV:Server [no subcode] \"Name or service not known\" Detail: "
       "getaddrinfo failed in tcp_connect()",
       "vCenter at vc.example.test:8443: the host name cannot be resolved"},
      {vc, "", "TLS set-up failed (check the CA file). ",
       "vCenter at vc.example.test:8443: TLS cannot be set up with the CAs of /etc/vc-ca.pem (is it a PEM file of "
       "CA certificates?)"},
      {vc, "WaitForUpdates",
       "WaitForUpdates End of file or no input: 'Operation interrupted or timed out after 180s receive delay'",
       "vCenter at vc.example.test:8443: no answer in time"},
      // The binding says which: gSOAP's words after it say "timed out" for both.
      {vc, "WaitForUpdates",
       "WaitForUpdates vim25 connection closed by the server before its reply was complete; SOAP 1.1 fault "
       "SOAP-ENV:Client [no subcode] \"End of file or no input: message transfer interrupted or timed out (180 sec "
       "max recv delay)\"",
       "vCenter at vc.example.test:8443: the server closed the connection during WaitForUpdates (did vCenter stop "
       "or restart?)"},
      {vc, "CurrentTime",
       "CurrentTime vim25 call timed out: the server sent nothing within the time-out; SOAP 1.1 fault "
       "SOAP-ENV:Client [no subcode] \"End of file or no input: message transfer interrupted or timed out\"",
       "vCenter at vc.example.test:8443: no answer in time"},
      {vc, "QueryNetworkHint",
       "QueryNetworkHint vim25 reply refused: it holds a string longer than the limit of 1048576 bytes "
       "(VimSessionOptions::maxStringBytes); SOAP 1.1 fault SOAP-ENV:Client",
       "vCenter at vc.example.test:8443: QueryNetworkHint failed: QueryNetworkHint vim25 reply refused: it holds a "
       "string longer than the limit of 1048576 bytes (VimSessionOptions::maxStringBytes); SOAP 1.1 fault "
       "SOAP-ENV:Client"},
      {vc, "CreateFilter", "CreateFilter SOAP 1.1 fault \"\":ServerFaultCode [no subcode]\n\"InvalidProperty\"\n",
       "vCenter at vc.example.test:8443: CreateFilter failed: CreateFilter SOAP 1.1 fault \"\":ServerFaultCode [no "
       "subcode] \"InvalidProperty\""},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each broken row. The
  // recorded text is streamed because all rows fail at this same statement and the two compared
  // sentences do not show the input.
  for (const auto& c : cases) EXPECT_EQ(describeSoapFailure(c.server, c.call, c.text), c.line) << c.text;
}

// The status alone says 400 for every failed transfer; the cause the vShield client records
// beside it names what happened.
TEST(AgentDiagnosis, RestFailures) {
  // Has neither a port nor a CA file, so its certificate row expects the wording about the
  // system's trusted CAs.
  const ServerContext vs{"vShield Manager", "https://vsm.example.test", "admin", ""};
  // Serves the host name mismatch row. That cause starts with "TLS certificate not verified" just
  // like the unknown issuer row, so the prefix alone cannot choose the message: the words about
  // the subject name after it have to turn the answer into "is not for vsm.example.test".
  const ServerContext ca{"vShield Manager", "https://vsm.example.test:8443", "admin", "/etc/vsm-ca.pem"};
  // The common head of the lines expected for vs. The row for ca spells out its own head, because
  // there the port 8443 belongs to it.
  const std::string at = "vShield Manager at vsm.example.test: ";
  // The expected line is a std::string here, since most rows build it from the head above. Status
  // and cause are judged together: 400 with "connection refused: ..." is a failed transfer, 400
  // with an empty cause is a refusal by the manager. In the same way 500 with an XML error means a
  // reply that cannot be used, and 500 without a cause a server error.
  const struct {
    const ServerContext& server;
    const char* endpoint;
    long status;
    const char* cause;
    std::string line;
  } cases[] = {
      {vs, "api/2.0/global/heartbeat", 401, "", at + "login refused for user 'admin' (HTTP 401)"},
      {vs, "api/2.0/global/heartbeat", 400, "timed out: Operation timed out after 120001 milliseconds with 0 bytes received",
       at + "no answer in time (timed out: Operation timed out after 120001 milliseconds with 0 bytes received)"},
      {vs, "api/2.0/global/heartbeat", 400,
       "connection refused: Failed to connect to vsm.example.test port 443 after 0 ms: Couldn't connect to server",
       at + "connection refused (is it the right host and port?)"},
      {vs, "api/2.0/global/heartbeat", 400, "host name not resolved: Could not resolve host: vsm.example.test",
       at + "the host name cannot be resolved"},
      {vs, "api/2.0/global/heartbeat", 400,
       "TLS certificate not verified: SSL certificate problem: unable to get local issuer certificate",
       at + "the server's TLS certificate cannot be verified against the system's trusted CAs (give the CA that "
            "signed it with --ca-file)"},
      {ca, "api/2.0/global/heartbeat", 400,
       "TLS certificate not verified: SSL: no alternative certificate subject name matches target host name "
       "'vsm.example.test'",
       "vShield Manager at vsm.example.test:8443: the server's TLS certificate is not for vsm.example.test"},
      {vs, "api/2.0/global/heartbeat", 400, "TLS failure: error:0A00010B:SSL routines::wrong version number",
       at + "the TLS handshake failed: TLS failure: error:0A00010B:SSL routines::wrong version number"},
      {vs, "api/2.0/vdn/virtualwires", 400, "reply over the size limit of 67108864 bytes: Maximum file size exceeded",
       at + "the reply to api/2.0/vdn/virtualwires is too large: reply over the size limit of 67108864 bytes: "
            "Maximum file size exceeded"},
      {vs, "api/2.0/vdn/scopes", 400, "transfer failed: Server returned nothing (no headers, no data)",
       at + "transfer failed: Server returned nothing (no headers, no data)"},
      {vs, "api/2.0/vdn/scopes", 400,
       "cannot connect: Failed to connect to vsm.example.test port 443 after 3 ms: Network is unreachable",
       at + "cannot connect: Failed to connect to vsm.example.test port 443 after 3 ms: Network is unreachable"},
      {vs, "api/2.0/vdn/scopes", 400, "", at + "the manager refused the request api/2.0/vdn/scopes (HTTP 400)"},
      {vs, "api/2.0/vdn/scopes", 404, "", at + "api/2.0/vdn/scopes not found (HTTP 404); is it a vShield Manager?"},
      {vs, "api/2.0/vdn/scopes", 500, "not well-formed XML: Start-end tags mismatch at byte 73",
       at + "the reply to api/2.0/vdn/scopes cannot be used: not well-formed XML: Start-end tags mismatch at byte 73"},
      {vs, "api/2.0/vdn/scopes", 500, "", at + "the manager failed to answer api/2.0/vdn/scopes: server error (HTTP 500)"},
      {vs, "api/2.0/vdn/scopes", 503, "", at + "the manager failed to answer api/2.0/vdn/scopes: server error (HTTP 503)"},
      {vs, "api/2.0/vdn/scopes", 302, "", at + "api/2.0/vdn/scopes answered HTTP 302"},
  };
  for (const auto& c : cases) {
    // Status and cause are both streamed, because neither identifies a row alone: many rows have
    // status 400 and several have an empty cause.
    EXPECT_EQ(describeRestFailure(c.server, c.endpoint, c.status, c.cause), c.line) << c.status << " " << c.cause;
  }
}

}  // namespace
}  // namespace ombrix::agent
