// The vShield state machine against the fake manager: heartbeat and session state, the five
// kinds reconciled from the manager's lists, the decode cases fetched end to end, HTTP statuses
// with their records and log messages, batches, refused requests and the REST worker.
#include "vshield/Draskel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "agent/Diagnosis.h"
#include "mox/ActivityLock.h"
#include "tests/vshield/DecodeCases.h"
#include "tests/vshield/VshieldPeer.h"
#include "webservice/WebServiceThread.h"
#include "webservice/WebServiceTypes.h"

namespace Ombrix {
namespace {

using test::LogCapture;
using test::TraceCapture;
using test::VshieldPeer;
using Ids = std::vector<std::string>;

// Endpoints carry no leading slash here. The peer's commands and its request log use paths with
// one, so tests put "/" in front when they talk to the peer or compare with what it saw.
constexpr const char* kHeartbeat = "api/2.0/global/heartbeat";
constexpr const char* kClusters = "api/2.0/vdn/map/cluster";
constexpr const char* kMulticasts = "api/2.0/vdn/config/multicasts";
constexpr const char* kScopes = "api/2.0/vdn/scopes";
constexpr const char* kSegments = "api/2.0/vdn/config/segments";
constexpr const char* kWires = "api/2.0/vdn/virtualwires";

// The request's name is "r-" plus the endpoint. RefusedRequestsSendNothing expects that name in a
// trace line and in the error record, so changing the prefix breaks it.
Mox::Ptr<RestRequest> request(const char* endpoint, VsDataType kind, RestRequestType method = httpGET) {
  auto r = restRequestFactory(Mox::Name(std::string("r-") + endpoint), kind, method);
  r->endPointIs(endpoint);
  return r;
}

// Each test gets its own peer, status objects, config and model, so counts start at zero and
// models start empty. What outlives a test is the process-wide memory of throttled log ids in
// Captures.h.
class DraskelSmTest : public ::testing::Test {
 protected:
  // The members below are built before this body runs, so the peer already has its URL. Tests may
  // still change the config afterwards: the next request uses the new URL, password and CA file.
  DraskelSmTest() {
    config->urlIs(peer.url());
    config->usernameIs("admin");
    config->passwordIs("default");
    config->caFileIs(test::caFile());
    sm = draskelSmFactory(restStatus, sessionStatus, config, vs, false);
  }

  // The call returns after the request has been carried out and recorded, so tests read the status
  // objects and the model on the very next line. ARestWorkerServesTheStateMachine goes through a
  // worker thread instead and has to wait.
  void run(const Mox::Ptr<const RestRequest>& r) { sm->processRestRequest(r); }
  void run(const char* endpoint, VsDataType kind) { run(request(endpoint, kind)); }
  SessionState state() const { return sessionStatus->sessionState(); }

  // Keys each object by its name and lets overload resolution on the iterator's element type pick
  // the matching describe. A new kind needs a describe overload in DecodeCases.h before it can be
  // used here.
  template <class It>
  static test::Described described(It it) {
    test::Described out;
    for (; it; ++it) out[it->name().str()] = test::describe(*it);
    return out;
  }
  // Gives the whole reconciled content of one kind, so comparing it with an expected map also
  // catches objects that should have gone. A kind without a case yields an empty map, which an
  // expectation of emptiness would accept.
  test::Described model(VsDataType kind) const {
    switch (kind) {
      case vsVxlanSegment: return described(vs->vxlanSegmentIteratorConst());
      case vsNetworkScope: return described(vs->networkScopeIteratorConst());
      case vsCluster: return described(vs->clusterIteratorConst());
      case vsMulticastAddrRange: return described(vs->multicastAddrRangeIteratorConst());
      case vsVniRange: return described(vs->vniRangeIteratorConst());
      default: return {};
    }
  }

  // Declared first so that it is built before the members that depend on its URL and destroyed
  // after them; the state machine's pointer, declared last, is released first.
  VshieldPeer peer;
  Mox::Ptr<RestStatus> restStatus = restStatusFactory("rest");
  Mox::Ptr<SessionStatus> sessionStatus = sessionStatusFactory("session");
  Mox::Ptr<VsConfig> config = vsConfigFactory("config");
  Mox::Ptr<VS> vs = vSFactory("vs");
  Mox::Ptr<DraskelSm> sm;
};

// A missing config is refused by the factory itself with a RangeException, not at the first
// request.
TEST_F(DraskelSmTest, StartsInitializedInStateZero) {
  EXPECT_TRUE(sm->initialized());
  EXPECT_EQ(state(), sessionInitial);
  EXPECT_EQ(sm->vsConfig(), config);
  EXPECT_EQ(sm->vs(), vs);
  EXPECT_THROW(draskelSmFactory(restStatus, sessionStatus, nullptr, vs, false), Mox::RangeException);
}

// The success message belongs to entering the connected state: the second heartbeat succeeds
// without logging, while the one after the 503 logs again. That makes three successes and one
// error over four requests.
TEST_F(DraskelSmTest, HeartbeatConnectsAndLogsOncePerEntry) {
  LogCapture logs;
  TraceCapture traces;
  run(kHeartbeat, vsHeartbeat);
  EXPECT_EQ(state(), sessionConnected);
  // The leading 8 is the trace level, which TraceCapture puts in front of the text.
  EXPECT_TRUE(traces.contains("8 VShield version: 5.5.4.1-3968395"));
  run(kHeartbeat, vsHeartbeat);
  EXPECT_EQ(logs.ids(), Ids{"DRASKEL_CONNECTION_SUCCESSFUL"});

  // Drops the first connection message so that the final id list holds just the failure and the
  // reconnection.
  logs.clear();
  peer.command("status /api/2.0/global/heartbeat 503");
  run(kHeartbeat, vsHeartbeat);
  EXPECT_EQ(state(), sessionConnectionFailed);
  peer.command("serve /api/2.0/global/heartbeat heartbeat-noversion.xml");
  run(kHeartbeat, vsHeartbeat);  // any well-formed reply is a live session
  EXPECT_EQ(state(), sessionConnected);
  EXPECT_TRUE(traces.contains("8 VShield version: "));
  EXPECT_EQ(logs.ids(), (Ids{"DRASKEL_SERVER", "DRASKEL_CONNECTION_SUCCESSFUL"}));
  EXPECT_EQ(restStatus->successCount(), 3u);
  EXPECT_EQ(restStatus->errorCount(), 1u);
}

// Each kind is fetched twice, and the second reply must turn the model into exactly its own
// content. For clusters, domain-c7 goes from revision 3 to 4 and from dvs-51 to dvs-53, domain-c9
// disappears and domain-c11 appears. An object the manager stops listing must therefore be
// deleted.
TEST_F(DraskelSmTest, EachKindFollowsTheManager) {
  struct Case {
    const char* endpoint;
    VsDataType kind;
    const char* updated;  // served after the first request
    test::Described first, second;
  } cases[] = {
      {kClusters, vsCluster, "clusters-updated.xml",
       {{"domain-c7", "cluster-01|production cluster|3|datacenter-2|dvs-51"},
        {"domain-c9", "cluster-02||1|datacenter-2|dvs-52"}},
       {{"domain-c7", "cluster-01|production cluster|4|datacenter-2|dvs-53"},
        {"domain-c11", "cluster-03||1|datacenter-3|dvs-54"}}},
      {kMulticasts, vsMulticastAddrRange, "multicast-ranges-updated.xml",
       {{"1", "mcast range 1|VXLAN multicast pool|1|239.0.0.0-239.0.0.255"},
        {"2", "mcast range 2||1|239.1.0.0-239.1.255.255"}},
       {{"1", "mcast range 1|VXLAN multicast pool|2|239.0.0.0-239.0.1.255"},
        {"3", "mcast range 3||1|239.3.0.0-239.3.0.15"}}},
      {kScopes, vsNetworkScope, "network-scopes-updated.xml",
       {{"vdnscope-1", "transport zone 1|all clusters|2|{domain-c7,domain-c9}"},
        {"vdnscope-2", "transport zone 2||1|{domain-c9}"}},
       {{"vdnscope-1", "transport zone 1|all clusters|3|{domain-c11,domain-c7}"},
        {"vdnscope-2", "transport zone 2||1|{domain-c9}"},
        {"vdnscope-3", "transport zone 3||1|{}"}}},
      {kSegments, vsVniRange, "segment-ranges-updated.xml",
       {{"1", "Segment 1|VNI pool|1|5000-5999"}, {"2", "Segment 2||1|10000-10999"}},
       {{"1", "Segment 1|VNI pool|2|5000-6999"}, {"3", "Segment 3||1|20000-20099"}}},
      {kWires, vsVxlanSegment, "virtual-wires-updated.xml",
       {{"virtualwire-1", "web tier|front end segment|2|5001|239.0.0.1|vdnscope-1|{dvportgroup-61}"},
        {"virtualwire-2", "app tier||1|5002|239.0.0.2|vdnscope-1|{dvportgroup-62,dvportgroup-72}"}},
       {{"virtualwire-2", "application tier||2|5002|239.0.0.12|vdnscope-1|{dvportgroup-62,dvportgroup-82}"},
        {"virtualwire-3", "db tier||1|5003|239.0.0.3|vdnscope-2|{dvportgroup-63}"}}},
  };
  // The kinds share one model and are not reset between rounds, so the wires fetched last are
  // still there for the check after the loop.
  for (const auto& c : cases) {
    run(c.endpoint, c.kind);
    EXPECT_EQ(model(c.kind), c.first) << c.endpoint;
    peer.command(std::string("serve /") + c.endpoint + " " + c.updated);
    run(c.endpoint, c.kind);
    EXPECT_EQ(model(c.kind), c.second) << c.endpoint;
  }
  // Only heartbeats connect.
  EXPECT_EQ(state(), sessionInitial);
  // Five kinds, two requests each.
  EXPECT_EQ(restStatus->successCount(), 10u);

  // An empty list empties its own kind only.
  peer.command(std::string("serve /") + kSegments + " empty-list.xml");
  // Ranges 1 and 3 were in the model before this reply. A well-formed list without entries counts
  // as the manager's full answer and deletes both, while the two wires stay.
  run(kSegments, vsVniRange);
  EXPECT_TRUE(model(vsVniRange).empty());
  EXPECT_EQ(model(vsVxlanSegment).size(), 2u);
}

// All the files are served under one path, so the kind passed with the request, not the endpoint,
// decides how a reply is decoded. Each file has a different kind, which keeps one case's objects
// out of the next case's comparison.
TEST_F(DraskelSmTest, DecodeCasesFromTheManager) {
  for (const auto& c : test::decodeCases()) {
    peer.command(std::string("serve /edge ") + c.file);
    run("edge", c.kind);
    EXPECT_EQ(model(c.kind), c.expected) << c.file;
  }
}

// Walks the session through one failure after another and checks three things for each: the
// recorded status, the counters and times, and the log ids.
TEST_F(DraskelSmTest, StatusesSetTheSessionStateAndTheRecords) {
  run(kHeartbeat, vsHeartbeat);
  // Success and error times are both copies of the send time, not of the moment the reply came;
  // the equality checks here and in the loop rely on that.
  const double sentAt = restStatus->lastMsgSentTime();
  EXPECT_EQ(restStatus->lastMsgSent(), kHeartbeat);
  EXPECT_EQ(restStatus->lastSuccessMsg(), kHeartbeat);
  EXPECT_EQ(restStatus->lastSuccessTime(), sentAt);
  EXPECT_GE(restStatus->responseTime(), 0.0);

  // The recorded number is not always the manager's. An unparsable or empty body arrives with a
  // good status yet is recorded as 500, and a dropped connection is recorded as 400 but logs
  // nothing, unlike a real HTTP 400. A 204 also counts as an error, without a message. The fault
  // text names the full URL for a 404 but just the endpoint for an unusable body.
  struct Case {
    const char* command;  // what the manager does to the next GET of /edge
    long recorded;
    Ids logged;
    std::string text;  // of the first message
  } cases[] = {
      {"status /edge 404", 404, {"DRASKEL_REST_FAULT"}, "The REST request " + peer.url() + "/edge failed."},
      {"malformed /edge", 500, {"DRASKEL_REST_FAULT"}, "The REST request edge failed."},
      {"empty /edge", 500, {"DRASKEL_REST_FAULT"}, "The REST request edge failed."},
      {"status /edge 401", 401, {"DRASKEL_LOGIN_ERROR"}, ""},
      {"status /edge 400", 400, {"DRASKEL_CONNECTION_FAILED"}, ""},
      {"drop /edge", 400, {}, ""},
      {"status /edge 204", 204, {}, ""},
      {"status /edge 502", 502, {"DRASKEL_SERVER"}, ""},
  };
  Mox::U32 errors = 0;
  for (const auto& c : cases) {
    // Each case leaves the session failed, so a heartbeat reconnects it first; otherwise the
    // failed state checked below could be left over from the case before.
    run(kHeartbeat, vsHeartbeat);
    ASSERT_EQ(state(), sessionConnected);
    // Created after the heartbeat, so its connection message stays out of the ids compared below.
    LogCapture logs;
    peer.command(c.command);
    run("edge", vsCluster);
    EXPECT_EQ(state(), sessionConnectionFailed) << c.command;
    EXPECT_EQ(restStatus->lastErrorText(), std::to_string(c.recorded)) << c.command;
    // Counts one error per case; the heartbeats in between must not add to it or reset it.
    EXPECT_EQ(restStatus->errorCount(), ++errors);
    EXPECT_EQ(restStatus->lastErrorMsg(), "edge");
    EXPECT_EQ(restStatus->lastErrorTime(), restStatus->lastMsgSentTime());
    // A failure sets the response time back to 0, while the last success stays that of the
    // heartbeat.
    EXPECT_EQ(restStatus->responseTime(), 0.0);
    EXPECT_EQ(restStatus->lastSuccessMsg(), kHeartbeat);
    // expectedIds remembers throttled ids for the whole process, so call it once per step. If
    // DRASKEL_LOGIN_ERROR was first seen here, a later test in the same process expects no such
    // message.
    EXPECT_EQ(logs.ids(), test::expectedIds(c.logged)) << c.command;
    if (!c.text.empty() && !logs.messages().empty()) {
      EXPECT_EQ(logs.messages()[0].text, c.text);
    }
  }
  // A successful request of another kind leaves a failed session failed.
  run(kClusters, vsCluster);
  // Among successful requests, it takes a heartbeat to bring the session back; the cluster list is
  // still recorded and reconciled as usual.
  EXPECT_EQ(state(), sessionConnectionFailed);
  EXPECT_EQ(restStatus->lastSuccessMsg(), kClusters);
  EXPECT_EQ(vs->cluster("domain-c7")->dvs(), "dvs-51");
}

// Within the size limit, a reply whose parsed tree or decoded objects would dwarf it is refused
// like one that does not parse; a manager's list of the same size is taken.
TEST_F(DraskelSmTest, ARepliesCostIsBoundedByTheSizeLimit) {
  // The limit is 1048576 bytes, so both replies of about 900000 pass on size alone and what
  // separates them is their density.
  sm->maxReplySizeIs(1 << 20);
  peer.command("large /edge 900000");
  run("edge", vsVxlanSegment);
  EXPECT_EQ(restStatus->successCount(), 1u);
  EXPECT_EQ(model(vsVxlanSegment).size(), 1u);

  LogCapture logs;
  peer.command("dense /edge 900000");
  run("edge", vsVxlanSegment);
  EXPECT_EQ(restStatus->errorCount(), 1u);
  EXPECT_EQ(restStatus->lastErrorText(), "500");
  EXPECT_EQ(state(), sessionConnectionFailed);
  EXPECT_EQ(logs.ids(), test::expectedIds({"DRASKEL_REST_FAULT"}));
  EXPECT_EQ(model(vsVxlanSegment).size(), 1u);  // the refused reply changed nothing

  // Object elements with nothing in them: a small tree, but an object each to decode.
  sm->maxReplySizeIs(64 << 10);
  // Written at run time and handed to the peer by path, where the other tests give the name of a
  // fixture.
  const std::string file = test::testCaDir() + "/../empty-wires.xml";
  {
    // The block closes the stream, so the file is complete on disk before the peer is told to
    // serve it.
    std::ofstream out(file);
    out << "<virtualWires><dataPage>";
    // 2000 elements of 14 bytes make about 28 kB, well within the 65536 byte limit, so the object
    // count is what gets this reply refused. The 1024 in the message works out at one object per
    // 64 bytes of that limit.
    for (int i = 0; i < 2000; ++i) out << "<virtualWire/>";
    out << "</dataPage></virtualWires>";
  }
  peer.command("serve /edge " + file);
  run("edge", vsVxlanSegment);
  EXPECT_EQ(restStatus->errorCount(), 2u);
  EXPECT_EQ(restStatus->lastErrorText(), "500");
  EXPECT_EQ(restStatus->lastErrorCause(),
            "reply too dense: it lists 2000 objects, more than the 1024 a reply within the size limit holds");
  EXPECT_EQ(model(vsVxlanSegment).size(), 1u);
}

// What the agent tells a person for each way a request fails, from what the state machine
// recorded: the status the callers count on, and the cause it cannot carry.
TEST_F(DraskelSmTest, FailuresRecordWhatHappened) {
  const std::string host = peer.url().substr(8);
  const std::string closed = test::closedPortUrl();
  // Several different failures share status 400, so the cause is what tells them apart. Both
  // causeStart and line are compared as prefixes because the rest varies, such as the milliseconds
  // waited. An empty causeStart, as for HTTP 503, accepts any cause.
  struct Case {
    const char* name;
    std::function<void()> arrange;  // for the next GET of /edge
    const char* status;
    std::string causeStart;
    std::string line;  // the agent's
  } cases[] = {
      {"time-out", [&] { sm->timeoutMsIs(500); peer.command("slow /edge 30"); }, "400", "timed out: ",
       // libcurl counts the milliseconds it waited: 499 on a busy machine, so the number is not checked.
       "vShield Manager at " + host + ": no answer in time (timed out: Operation timed out after "},
      {"refused", [&] { config->urlIs(closed); }, "400", "connection refused: ",
       "vShield Manager at " + closed.substr(8) + ": connection refused (is it the right host and port?)"},
      {"unknown host", [&] { config->urlIs("https://nowhere.invalid"); }, "400",
       "host name not resolved: Could not resolve host: nowhere.invalid",
       "vShield Manager at nowhere.invalid: the host name cannot be resolved"},
      // libcurl's words go when they would show the password.
      {"password in the words", [&] { config->urlIs("https://vsmsecret.invalid"); config->passwordIs("vsmsecret"); },
       "400", "host name not resolved", "vShield Manager at vsmsecret.invalid: the host name cannot be resolved"},
      {"wrong CA", [&] { config->caFileIs(test::wrongCaFile()); }, "400", "TLS certificate not verified: ",
       "vShield Manager at " + host + ": the server's TLS certificate cannot be verified against the CAs of " +
           test::wrongCaFile() + " (give the CA that signed it with --ca-file)"},
      {"HTTP 503", [&] { peer.command("status /edge 503"); }, "503", "",
       "vShield Manager at " + host + ": the manager failed to answer edge: server error (HTTP 503)"},
      {"over-size", [&] { sm->maxReplySizeIs(4096); peer.command("large /edge 100000"); }, "400",
       "reply over the size limit of 4096 bytes: ", "vShield Manager at " + host + ": the reply to edge is too large: "},
      {"not XML", [&] { peer.command("malformed /edge"); }, "500", "not well-formed XML: ",
       "vShield Manager at " + host + ": the reply to edge cannot be used: not well-formed XML: "},
      {"too dense", [&] { sm->maxReplySizeIs(1 << 20); peer.command("dense /edge 900000"); }, "500",
       "reply too dense: ", "vShield Manager at " + host + ": the reply to edge cannot be used: reply too dense: "},
  };
  const ombrix::agent::ServerContext context{"vShield Manager", peer.url(), "admin", test::wrongCaFile()};
  for (const auto& c : cases) {
    // Undoes whatever the previous case changed in the config and the state machine. This has to
    // come before arrange, whose settings must hold for the request. A case that alters another
    // setting needs a line here too.
    config->urlIs(peer.url());
    config->caFileIs(test::caFile());
    config->passwordIs("default");
    sm->maxReplySizeIs(MemoryBuffer::kDefaultMaxSize);
    sm->timeoutMsIs(120'000);
    c.arrange();
    ombrix::agent::ServerContext server = context;
    // Read back after arrange, so the line describes the server and CA file this request really
    // used; the values in context are placeholders for these two.
    server.url = config->url().str();
    server.caFile = config->caFile().str();
    run("edge", vsCluster);
    EXPECT_EQ(restStatus->lastErrorText(), c.status) << c.name;
    const std::string cause = restStatus->lastErrorCause().str();
    // rfind with position 0 can match at the start only, which makes this a prefix test.
    EXPECT_EQ(cause.rfind(c.causeStart, 0), 0u) << c.name << ": " << cause;
    // The host name of one case contains the password, so libcurl's own "Could not resolve host"
    // text would repeat it. The cause must then stop at the general words, though the agent's line
    // still names the host.
    EXPECT_EQ(cause.find("vsmsecret"), std::string::npos) << c.name << ": " << cause;
    const std::string line = ombrix::agent::describeRestFailure(server, "edge", std::stol(c.status), cause);
    EXPECT_EQ(line.rfind(c.line, 0), 0u) << c.name << ": " << line;
  }
}

// Contrasts a failure before HTTP with one reported by the manager. The certificate is refused in
// the handshake, recorded as 400 with no log message and no request seen; the wrong password
// reaches the manager and comes back as 401.
TEST_F(DraskelSmTest, WrongCertificateAndCredentialsFailCleanly) {
  config->caFileIs(test::wrongCaFile());
  LogCapture logs;
  run(kWires, vsVxlanSegment);
  EXPECT_EQ(state(), sessionConnectionFailed);
  EXPECT_EQ(restStatus->lastErrorText(), "400");
  EXPECT_TRUE(model(vsVxlanSegment).empty());
  EXPECT_TRUE(logs.ids().empty());
  EXPECT_TRUE(peer.requests().empty());  // refused in the handshake: nothing was asked

  config->caFileIs(test::caFile());
  config->passwordIs("wrong");
  run(kHeartbeat, vsHeartbeat);
  EXPECT_EQ(state(), sessionConnectionFailed);
  EXPECT_EQ(restStatus->lastErrorText(), "401");
  EXPECT_EQ(logs.ids(), test::expectedIds({"DRASKEL_LOGIN_ERROR"}));
  EXPECT_EQ(restStatus->errorCount(), 2u);
}

// Three of the four plain requests are sent, one of them from the nested batch. The skipped PUT is
// neither a success nor an error, which is why the totals stay at 3.
TEST_F(DraskelSmTest, BatchesRunMemberByMemberInTheirOrder) {
  auto batch = batchedRestRequestFactory("batch", vsBatchedRequest, httpPOST);  // its own method is not looked at
  batch->restRequestIs(request(kHeartbeat, vsHeartbeat));
  batch->restRequestIs(request(kClusters, vsCluster));
  batch->restRequestIs(request(kScopes, vsNetworkScope, httpPUT));  // not a GET: skipped
  auto inner = batchedRestRequestFactory("inner", vsBatchedRequest, httpGET);
  inner->restRequestIs(request(kSegments, vsVniRange));
  batch->restRequestIs(inner);
  std::vector<std::string> expected;
  // Builds the expected order from the batch's own iterator instead of the order of insertion,
  // descending into nested batches where they occur. A std::function captured by reference lets
  // the lambda call itself.
  std::function<void(const BatchedRestRequest&)> expand = [&](const BatchedRestRequest& b) {
    for (auto it = b.restRequestIteratorConst(); it; ++it) {
      if (auto nested = Mox::ptrCast<const BatchedRestRequest>(it->value())) {
        expand(*nested);
      } else if (it->value()->requestType() == httpGET) {
        expected.push_back("/" + it->value()->toEndPoint().str());
      }
    }
  };
  expand(*batch);
  run(batch);
  EXPECT_EQ(peer.requests(), expected);
  EXPECT_EQ(restStatus->successCount(), 3u);
  // Holds wherever the heartbeat falls in the order, because the other successful requests leave
  // the session state alone.
  EXPECT_EQ(state(), sessionConnected);
  EXPECT_EQ(model(vsVniRange).size(), 2u);
  EXPECT_TRUE(model(vsNetworkScope).empty());

  // An empty batch sends nothing and records nothing; the totals are still those of the first
  // batch.
  run(batchedRestRequestFactory("empty", vsBatchedRequest, httpGET));
  EXPECT_EQ(peer.requests().size(), 3u);
  EXPECT_EQ(restStatus->successCount() + restStatus->errorCount(), 3u);
}

TEST_F(DraskelSmTest, RefusedRequestsSendNothing) {
  TraceCapture traces;
  // The method is refused even though endpoint and kind are valid. Like the two unknown kinds
  // below, it leaves both counters at zero and makes no send record.
  run(request(kHeartbeat, vsHeartbeat, httpDELETE));
  EXPECT_TRUE(traces.contains("0 Only HTTP GETS supported."));
  run(request(kHeartbeat, unknownVsDataType));
  run(request(kHeartbeat, static_cast<VsDataType>(8)));
  EXPECT_TRUE(traces.contains("0 Unexpected Vshield data type."));
  EXPECT_EQ(restStatus->errorCount() + restStatus->successCount(), 0u);
  EXPECT_TRUE(restStatus->lastMsgSent().empty());

  // Kind 7 on a plain request: traced and counted, not taken for a batch.
  run(request(kHeartbeat, vsBatchedRequest));
  EXPECT_TRUE(traces.contains("0 RestRequest r-api/2.0/global/heartbeat of data kind 7 is no BatchedRestRequest"));
  EXPECT_EQ(restStatus->errorCount(), 1u);
  // With no request sent, the record names the request object instead of an endpoint, and the
  // error text is a phrase instead of a status number. Callers that pass lastErrorText to
  // std::stol, as another test here does, would get an exception for it.
  EXPECT_EQ(restStatus->lastErrorMsg(), "r-api/2.0/global/heartbeat");
  EXPECT_EQ(restStatus->lastErrorText(), "Not a batched request");

  // An endpoint that cannot be built is refused by the request itself, before the send record.
  auto bad = request("api/<missing>", vsCluster);
  // The exception passes through the state machine to the caller and is not counted: the error
  // count is still 1 at the end of the test.
  EXPECT_THROW(run(bad), Mox::RangeException);

  // Not initialized: nothing at all.
  sm->initializedIs(false);
  run(kHeartbeat, vsHeartbeat);
  EXPECT_EQ(state(), sessionInitial);
  EXPECT_TRUE(peer.requests().empty());
  EXPECT_EQ(restStatus->errorCount(), 1u);
}

// The requests are carried out on the worker's thread, so the test polls the shared status until
// both have succeeded.
TEST_F(DraskelSmTest, ARestWorkerServesTheStateMachine) {
  auto worker = restThreadFactory(sm);
  worker->addWebServiceRequest(request(kHeartbeat, vsHeartbeat));
  worker->addWebServiceRequest(request(kWires, vsVxlanSegment));
  // Bounds the wait, so a failed request ends in the expectations below instead of a hang. The
  // steady clock keeps the limit independent of changes to the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Takes the activity lock for each look and releases it on return, so it is not held during the
  // sleep and the worker can go on.
  auto done = [&] {
    Mox::ActivityLockAnchor lock;
    return restStatus->successCount() == 2;
  };
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    Mox::ActivityLockAnchor lock;
    EXPECT_EQ(state(), sessionConnected);
    EXPECT_NE(vs->vxlanSegment("virtualwire-2"), nullptr);
    worker = nullptr;  // the last reference goes under the lock, as the worker requires
  }
}

// A result has to name the endpoint sent last. A mismatch throws before anything is recorded, and
// the pending send stays valid: the later result for "a" is still accepted.
TEST(RestStatusRecords, AResultForAnotherEndpointRecordsNothing) {
  auto status = restStatusFactory("rest");
  updateRestStatusSent(status, "a");
  try {
    updateRestStatusResult(status, "b", 200);
    ADD_FAILURE() << "no exception";
  } catch (const Mox::InternalException& e) {
    // The message quotes the checked condition as source text, so renaming a variable in that
    // check also changes what this line must look for.
    EXPECT_NE(std::string(e.what()).find("endpoint == status->lastMsgSent()"), std::string::npos) << e.what();
  }
  EXPECT_EQ(status->successCount(), 0u);
  EXPECT_EQ(status->errorCount(), 0u);
  EXPECT_TRUE(status->lastSuccessMsg().empty());
  updateRestStatusResult(status, "a", 200);
  EXPECT_EQ(status->successCount(), 1u);
}

}  // namespace
}  // namespace Ombrix
