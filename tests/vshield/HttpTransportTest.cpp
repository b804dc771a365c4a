// The HTTPS transport against the fake vShield Manager: statuses and their log messages, the
// join of base URL and endpoint, TLS verification, credentials, time-outs and the reply limit.
#include "vshield/HttpTransport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

#include "tests/vshield/VshieldPeer.h"

namespace Ombrix {
namespace {

using test::LogCapture;
using test::TraceCapture;
using test::VshieldPeer;

// Written without a leading slash, because the join puts one in itself.
constexpr const char* kHeartbeat = "api/2.0/global/heartbeat";

// Settings with which a fetch from the peer succeeds. Tests take a copy and change a single
// setting, so that a failure can be put down to that change.
HttpGetSettings settingsFor(const VshieldPeer& peer) {
  HttpGetSettings s;
  s.url = peer.url();
  s.username = "admin";
  s.password = "default";
  s.caFile = test::caFile();
  return s;
}

long get(const HttpGetSettings& s, const char* endpoint, MemoryBuffer& b) { return httpGet(s, endpoint, b); }
// For calls where only the status counts; the body is dropped with the local buffer.
long get(const HttpGetSettings& s, const char* endpoint) {
  MemoryBuffer b;
  return httpGet(s, endpoint, b);
}

TEST(HttpTransport, FetchesTheBodyOfAnEndpoint) {
  VshieldPeer peer;
  MemoryBuffer b;
  EXPECT_EQ(get(settingsFor(peer), kHeartbeat, b), 200);
  // Built from the size and not from the terminating NUL, which is checked on its own below at the
  // place just after the last byte.
  std::string body(b.data, b.size);
  EXPECT_NE(body.find("<versionInfo>5.5.4.1-3968395</versionInfo>"), std::string::npos) << body;
  EXPECT_EQ(b.data[b.size], 0);
  // The whole list is compared, so a second recorded request for the same fetch would fail here as
  // well.
  EXPECT_EQ(peer.requests(), (std::vector<std::string>{"/api/2.0/global/heartbeat"}));
}

TEST(HttpTransport, StatusesMapToTheirLogMessages) {
  VshieldPeer peer;
  const auto s = settingsFor(peer);
  const std::string url404 = peer.url() + "/x";
  struct Case {
    int status;
    // Empty for statuses that are handed to the caller without any log message.
    std::vector<std::string> ids;
    std::string text;  // of the first message, when it has an argument
  } cases[] = {
      {400, {"DRASKEL_CONNECTION_FAILED"}, ""},
      {401, {"DRASKEL_LOGIN_ERROR"}, ""},
      {403, {"DRASKEL_LOGIN_ERROR"}, ""},
      {404, {"DRASKEL_REST_FAULT"}, "The REST request " + url404 + " failed."},
      {500, {"DRASKEL_SERVER"}, ""},
      {501, {"DRASKEL_SERVER"}, ""},
      {502, {"DRASKEL_SERVER"}, ""},
      {503, {"DRASKEL_SERVER"}, ""},
      {504, {"DRASKEL_SERVER"}, ""},
      {204, {}, ""},
      {302, {}, ""},  // not followed: no redirect is
      {402, {}, ""},
      {405, {}, ""},
      {505, {}, ""},
  };
  for (const auto& c : cases) {
    // A fresh capture for each case keeps the messages of one status out of the next one's
    // comparison.
    LogCapture logs;
    peer.command("status /x " + std::to_string(c.status));
    EXPECT_EQ(get(s, "x"), c.status);
    EXPECT_EQ(logs.ids(), test::expectedIds(c.ids)) << c.status;
    // EXPECT_EQ does not stop the test, so the list may be empty here even when a message was
    // expected, and indexing it would then be undefined.
    if (!c.text.empty() && !logs.messages().empty()) {
      EXPECT_EQ(logs.messages()[0].text, c.text);
    }
  }
  // An endpoint nobody serves is the manager's own 404.
  LogCapture logs;
  EXPECT_EQ(get(s, "no/such"), 404);
  ASSERT_EQ(logs.ids(), std::vector<std::string>{"DRASKEL_REST_FAULT"});
  EXPECT_EQ(logs.messages()[0].text, "The REST request " + peer.url() + "/no/such failed.");
}

TEST(HttpTransport, JoinsBaseAndEndpointWithOneSlashUnchanged) {
  VshieldPeer peer;
  auto s = settingsFor(peer);
  get(s, "/api/2.0/vdn/scopes");
  s.url = peer.url() + "/";
  get(s, "api/2.0/vdn/scopes?x=a&y=1");
  // The slash goes in even where one side already has its own: a base without and an endpoint with
  // a slash give the same "//api" as the reverse. The query string arrives as it was written.
  EXPECT_EQ(peer.requests(), (std::vector<std::string>{"//api/2.0/vdn/scopes", "//api/2.0/vdn/scopes?x=a&y=1"}));
}

TEST(HttpTransport, EmptyBodyLeavesTheNulOnly) {
  VshieldPeer peer;
  peer.command("empty /e");
  MemoryBuffer b;
  EXPECT_EQ(get(settingsFor(peer), "e", b), 200);
  // Even without a body the data pointer must be readable, so that callers can treat it as an
  // empty string.
  EXPECT_EQ(b.size, 0u);
  EXPECT_EQ(b.data[0], 0);
}

TEST(HttpTransport, TransferFailuresReturn400WithoutALogMessage) {
  VshieldPeer peer;
  auto s = settingsFor(peer);

  HttpGetSettings closed = s;
  closed.url = test::closedPortUrl();

  HttpGetSettings plain = s;  // only https is spoken
  // Cuts the five letters of "https" and keeps the rest from "://" on, so host and port stay those
  // of the running peer.
  plain.url = "http" + peer.url().substr(5);

  HttpGetSettings wrongCa = s;
  wrongCa.caFile = test::wrongCaFile();

  LogCapture logs;
  TraceCapture traces;
  // A manager's own 400 gives the same return value but logs DRASKEL_CONNECTION_FAILED. The empty
  // log checked at the end is what tells a failed transfer from it.
  EXPECT_EQ(get(closed, kHeartbeat), 400);
  EXPECT_EQ(get(plain, kHeartbeat), 400);
  EXPECT_TRUE(traces.contains("0 curl_easy_perform failed:\nUnsupported protocol")) << "no protocol refusal";
  EXPECT_EQ(get(wrongCa, kHeartbeat), 400);
  peer.command("drop /d");
  EXPECT_EQ(get(s, "d"), 400);
  EXPECT_TRUE(logs.ids().empty());
  EXPECT_EQ(peer.requests(), std::vector<std::string>{"/d"});  // the refused ones never reached it
}

TEST(HttpTransport, HostNameIsVerified) {
  const std::string dir = test::testCaDir();
  // Only the certificate and key the peer presents differ from the setup that succeeds elsewhere;
  // the client settings are unchanged.
  VshieldPeer peer({"--cert", dir + "/other-host.pem", "--key", dir + "/other-host.key"});
  auto s = settingsFor(peer);
  TraceCapture traces;
  EXPECT_EQ(get(s, kHeartbeat), 400);
  // The return value is 400 for each kind of failed transfer, so the trace is needed to show that
  // peer verification was the cause.
  EXPECT_TRUE(traces.contains("curl_easy_perform failed:\nSSL peer certificate or SSH remote key was not OK"));
}

TEST(HttpTransport, VerificationOffIsExplicitAndLogged) {
  VshieldPeer peer;
  auto s = settingsFor(peer);
  // With verification on, this CA file makes the fetch fail, so the 200 below can only come from
  // verification being off.
  s.caFile = test::wrongCaFile();
  s.verifyServer = false;
  s.url = "https://someone:urlsecret@" + peer.url().substr(8);
  LogCapture logs;
  EXPECT_EQ(get(s, kHeartbeat), 200);
  ASSERT_EQ(logs.ids(), std::vector<std::string>{"DRASKEL_TLS_VERIFICATION_OFF"});
  EXPECT_EQ(logs.messages()[0].text,
            "Certificate verification of VShield Manager " + peer.url() + " is turned off.");
}

TEST(HttpTransport, CredentialsGoSeparatelyAndNeverReachATrace) {
  const std::string file = test::testCaDir() + "/../password-with-colon";
  // The stream is a temporary, closed at the end of this statement, so the password is on disk
  // before the peer starts.
  std::ofstream(file) << "pa:ss w0rd\n";
  VshieldPeer peer({"--password-file", file});
  auto s = settingsFor(peer);
  s.password = "pa:ss w0rd";
  s.url = "https://someone:urlsecret@" + peer.url().substr(8);  // the options win over the URL's
  {
    // The block ends both captures before the call with the wrong password gets a log of its own.
    LogCapture logs;
    TraceCapture traces;
    EXPECT_EQ(get(s, kHeartbeat), 200);
    EXPECT_EQ(get(s, "nowhere"), 404);
    ASSERT_EQ(logs.ids(), std::vector<std::string>{"DRASKEL_REST_FAULT"});
    EXPECT_EQ(logs.messages()[0].text, "The REST request " + peer.url() + "/nowhere failed.");
    EXPECT_TRUE(traces.contains("6 Endpoint: " + peer.url() + "/api/2.0/global/heartbeat"));
    EXPECT_TRUE(traces.contains("6 UserName: admin"));
    for (const auto& line : traces.lines()) {
      // Searching for the part before the blank also finds a password that was cut short there.
      EXPECT_EQ(line.find("pa:ss"), std::string::npos) << line;
      EXPECT_EQ(line.find("urlsecret"), std::string::npos) << line;
    }
  }
  // What would be left of the password if it were cut at the blank. The 401 shows that the peer
  // tells the two apart, so the 200 above means the full text arrived.
  s.password = "pa:ss";
  LogCapture logs;
  EXPECT_EQ(get(s, kHeartbeat), 401);
  EXPECT_EQ(logs.ids(), test::expectedIds({"DRASKEL_LOGIN_ERROR"}));
}

TEST(HttpTransport, AStalledManagerTimesOut) {
  VshieldPeer peer;
  auto s = settingsFor(peer);
  s.timeoutMs = 500;
  peer.command("slow /s 30");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(get(s, "s"), 400);
  // Ten seconds is twenty times the time-out set above, which leaves room for a loaded machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(HttpTransport, RepliesOverTheLimitFailAsATransfer) {
  VshieldPeer peer;
  const auto s = settingsFor(peer);
  {
    MemoryBuffer b;  // the default limit takes a large list
    peer.command("large /l 3000000");
    EXPECT_EQ(get(s, "l", b), 200);
    EXPECT_EQ(b.size, 3000000u);
  }
  MemoryBuffer small(4096);
  peer.command("large /l 100000");
  LogCapture logs;
  EXPECT_EQ(get(s, "l", small), 400);
  // Chunks that arrived before the limit was hit may remain, but never more than the limit.
  EXPECT_LE(small.size, 4096u);
  EXPECT_TRUE(logs.ids().empty());
}

}  // namespace
}  // namespace Ombrix
