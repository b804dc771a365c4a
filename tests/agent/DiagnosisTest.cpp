// The one line the agent makes of what the library recorded about a failed call, for the texts
// gSOAP and the vShield client really produce.
#include <gtest/gtest.h>

#include "agent/Diagnosis.h"

namespace ombrix::agent {
namespace {

TEST(AgentDiagnosis, SoapFailures) {
  const ServerContext vc{"vCenter", "https://vc.example.test:8443/sdk", "admin", "/etc/vc-ca.pem"};
  const ServerContext store{"vCenter", "https://vc.example.test/sdk", "admin", ""};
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
      {vc, "CreateFilter", "CreateFilter SOAP 1.1 fault \"\":ServerFaultCode [no subcode]\n\"InvalidProperty\"\n",
       "vCenter at vc.example.test:8443: CreateFilter failed: CreateFilter SOAP 1.1 fault \"\":ServerFaultCode [no "
       "subcode] \"InvalidProperty\""},
  };
  for (const auto& c : cases) EXPECT_EQ(describeSoapFailure(c.server, c.call, c.text), c.line) << c.text;
}

TEST(AgentDiagnosis, RestFailures) {
  const ServerContext vs{"vShield Manager", "https://vsm.example.test", "admin", ""};
  EXPECT_EQ(describeRestFailure(vs, "api/2.0/global/heartbeat", 401),
            "vShield Manager at vsm.example.test: login refused for user 'admin' (HTTP 401)");
  EXPECT_EQ(describeRestFailure(vs, "api/2.0/global/heartbeat", 400),
            "vShield Manager at vsm.example.test: cannot connect (connection refused, unknown host, or a TLS "
            "certificate that the system's trusted CAs do not verify)");
  EXPECT_EQ(describeRestFailure(vs, "api/2.0/vdn/scopes", 404),
            "vShield Manager at vsm.example.test: api/2.0/vdn/scopes not found (HTTP 404); is it a vShield Manager?");
  EXPECT_EQ(describeRestFailure(vs, "api/2.0/vdn/scopes", 500),
            "vShield Manager at vsm.example.test: the reply to api/2.0/vdn/scopes was an error or not XML (HTTP 500)");
  EXPECT_EQ(describeRestFailure(vs, "api/2.0/vdn/scopes", 503),
            "vShield Manager at vsm.example.test: api/2.0/vdn/scopes answered HTTP 503");
}

}  // namespace
}  // namespace ombrix::agent
