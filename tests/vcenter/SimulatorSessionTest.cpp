// The vCenter session against govmomi's simulator (tests/peers/vcsim), over verified TLS: connect and
// login, the SOAP status records, the shared references, refused credentials and the heartbeat.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/vcenter/VcenterTestSupport.h"
#include "vcenter/internal/ModuleState.h"

namespace ombrix::test {
namespace {

using namespace Ombrix;

// Runs the session code against a simulator process that each test starts for itself, with its own
// certificate directory and this password. A test makes one or two state machines from the shared
// parts, hands them requests through processSoapRequest, and then reads the outcome from the
// session state, the status log, the counters, the module references and the recorder. The module
// references live outside the fixture, so they are cleared before each test.
constexpr const char* kPassword = "sim-pw-5b2";

class Simulator : public ::testing::Test {
 protected:
  void SetUp() override {
    // SIGPIPE ends a process by default, so a write to a connection the peer has closed must come
    // back as an error instead.
    ASSERT_EQ(VimBinding::blockSigPipeInCallingThread(), 0);
    // Without this, references from an earlier test in the same process would remain, and the
    // check that a refused login keeps none could fail.
    moduleRefsClear();
    parts.configure(simulator.url(), "user", kPassword, certDir.path + "/ca.pem");
  }

  // The vCenter name the connected log carries: the host part of https://HOST:PORT/sdk.
  std::string host() const {
    const std::string& url = simulator.url();
    const std::size_t begin = url.find("://") + 3;
    return url.substr(begin, url.find('/', begin) - begin);
  }

  // Declared before the simulator because members are built in this order and destroyed in
  // reverse: the path must exist when the process starts, and the directory must outlast the
  // process.
  TempDir certDir;
  PeerProcess simulator{{OMBRIX_VCSIM, "-cert-dir", certDir.path, "-password", kPassword}};
  StateMachineParts parts;
  Recorder recorder;
};

TEST_F(Simulator, ConnectAndLoginOfTheUpdateThread) {
  parts.vi->vmIs("vm-stale");
  Mox::Ptr<OmbrixSm> sm = parts.make("UpdateThread", true);
  sm->processSoapRequest(connectRequestFactory("connect"));

  EXPECT_EQ(parts.state(), sessionConnected) << parts.soapStatus->lastErrorText();
  EXPECT_EQ(recorder.logLines(), (std::vector<std::string>{"OMBRIX_VCENTER_CONNECTED: VmPelvar agent successfully "
                                                           "connected to vCenter " +
                                                           host() + "."}));
  // The login, then the property filter and the event collector with its filter.
  EXPECT_EQ(parts.statusLog->records(),
            (std::vector<std::string>{"sent RetrieveServiceContent", "ok RetrieveServiceContent", "sent Login",
                                      "ok Login", "sent CreateFilter", "ok CreateFilter", "sent CurrentTime",
                                      "sent CreateCollectorForEvents", "ok CreateCollectorForEvents",
                                      "sent SetCollectorPageSize", "ok SetCollectorPageSize", "sent CreateFilter",
                                      "ok CreateFilter"}));
  // One for each "ok" record above. Seven calls are sent, but CurrentTime gets no "ok" record and
  // is not counted.
  EXPECT_EQ(parts.soapStatus->successCount(), 6u);
  EXPECT_EQ(parts.soapStatus->errorCount(), 0u);
  EXPECT_EQ(parts.vi->vm("vm-stale"), nullptr);  // the inventory was emptied first
  EXPECT_EQ(sm->vim()->endpoint(), simulator.url());

  EXPECT_EQ(moduleRef(ModuleRef::rootFolder).type, "Folder");
  EXPECT_EQ(moduleRef(ModuleRef::propertyCollector).type, "PropertyCollector");
  EXPECT_EQ(moduleRef(ModuleRef::eventManager).type, "EventManager");
  EXPECT_EQ(moduleRef(ModuleRef::alarmManager).type, "AlarmManager");
  EXPECT_EQ(moduleRef(ModuleRef::sessionManager).type, "SessionManager");
  EXPECT_FALSE(moduleRef(ModuleRef::rootFolder).value.empty());

  EXPECT_TRUE(recorder.traced(6, "VCenter URL: " + simulator.url()));
  EXPECT_TRUE(recorder.traced(6, "Login Successful user"));
  EXPECT_FALSE(recorder.anywhere(kPassword));
}

TEST_F(Simulator, WrongCredentialsLeaveTheSessionFailed) {
  // Changed before the connect request, so the simulator, started with kPassword, refuses the
  // login.
  parts.viConfig->passwordIs("not-the-password");
  Mox::Ptr<OmbrixSm> sm = parts.make("UpdateThread", true);
  sm->processSoapRequest(connectRequestFactory("connect"));

  EXPECT_EQ(parts.state(), sessionConnectionFailed);
  EXPECT_EQ(recorder.logLines(), (std::vector<std::string>{"OMBRIX_CONNECT_FAILED: Failed to connect to vCenter. "
                                                           "Invalid username and password."}));
  // The service content is fetched before the credentials are tried, so that call still succeeds;
  // nothing is sent after the failed login.
  EXPECT_EQ(parts.statusLog->records(),
            (std::vector<std::string>{"sent RetrieveServiceContent", "ok RetrieveServiceContent", "sent Login",
                                      "fail Login"}));
  // rfind with position 0 tests only for the prefix, leaving the rest of the fault text open.
  EXPECT_EQ(parts.soapStatus->lastErrorText().str().rfind("Invalid username and password. ", 0), 0u);
  EXPECT_EQ(moduleRef(ModuleRef::sessionManager), MorText{});  // nothing is kept of a refused login
  EXPECT_FALSE(recorder.anywhere("not-the-password"));
}

TEST_F(Simulator, HeartbeatRecordsItsSendOnly) {
  Mox::Ptr<OmbrixSm> sm = parts.make("UpdateThread", true);
  sm->processSoapRequest(connectRequestFactory("connect"));
  ASSERT_EQ(parts.state(), sessionConnected);
  // Drops what the connect recorded, so the checks below see the heartbeats alone.
  recorder.clear();
  parts.statusLog->clear();

  for (int i = 0; i < 2; ++i) sm->processSoapRequest(connectionStatusRequestFactory("heartbeat"));
  EXPECT_EQ(parts.statusLog->records(), (std::vector<std::string>{"sent CurrentTime", "sent CurrentTime"}));
  EXPECT_EQ(parts.soapStatus->lastMsgSent(), SoapStatus::soapMsgDisplay(currentTimeMsg));
  // The last success is still the final call of the connect, while the last message sent has moved
  // on to CurrentTime.
  EXPECT_EQ(parts.soapStatus->lastSuccessMsg(), SoapStatus::soapMsgDisplay(createFilterMsg));
  EXPECT_EQ(parts.state(), sessionConnected);
  EXPECT_TRUE(recorder.logs().empty());
}

TEST_F(Simulator, OtherInstancesOnlyConnectAndShareTheReferences) {
  parts.vi->vmIs("vm-kept");
  Mox::Ptr<OmbrixSm> updater = parts.make("UpdateThread");
  Mox::Ptr<OmbrixSm> worker = parts.make("HintThread");
  worker->versionIs("5");
  worker->processSoapRequest(connectRequestFactory("connect"));
  EXPECT_EQ(parts.state(), sessionConnected);
  // Read before the updater connects, so it covers the worker's connect alone.
  EXPECT_NE(parts.vi->vm("vm-kept"), nullptr);
  EXPECT_EQ(worker->version(), "5");
  const MorText root = moduleRef(ModuleRef::rootFolder);
  EXPECT_EQ(root.type, "Folder");

  // A reconnect of a connected session logs in again.
  updater->processSoapRequest(connectRequestFactory("connect"));
  // The second connect runs on a session that is already up and still makes its six calls. With
  // the worker's two, the status entity shared by both state machines reaches 2 + 6 + 6 = 14.
  updater->processSoapRequest(connectRequestFactory("connect"));
  EXPECT_EQ(parts.state(), sessionConnected);
  EXPECT_EQ(moduleRef(ModuleRef::rootFolder), root);
  // Two calls for the worker's login; six for each of the update thread's (login and filters).
  EXPECT_EQ(parts.soapStatus->successCount(), 14u);
  // The references are shared, but each state machine has a soap context of its own.
  EXPECT_NE(updater->vim()->context(), worker->vim()->context());
}

TEST_F(Simulator, LogoutEndsTheSession) {
  Mox::Ptr<OmbrixSm> sm = parts.make("UpdateThread");
  sm->processSoapRequest(connectRequestFactory("connect"));
  ASSERT_EQ(parts.state(), sessionConnected);
  logout(sm->vim());
  // The outcome of the logout is read from the client's last fault.
  EXPECT_EQ(sm->vim()->lastFault().error, SOAP_OK) << sm->vim()->lastFault().description;
  // A call that needs the session is refused now.
  ns2__ManagedObjectReference* collector = moduleRefNew(sm->vim()->context(), ModuleRef::propertyCollector);
  _ns2__CreateFilter request;
  request._USCOREthis = collector;
  request.spec = soap_new_ns2__PropertyFilterSpec(sm->vim()->context());
  request.partialUpdates = false;
  _ns2__CreateFilterResponse response;
  EXPECT_NE(sm->vim()->CreateFilter(&request, response), SOAP_OK);
  // Comes last, once the request and the response are no longer used.
  sm->vim()->releaseCallMemory();
}

}  // namespace
}  // namespace ombrix::test
