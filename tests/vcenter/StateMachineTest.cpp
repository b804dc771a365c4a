// The vCenter state machine without a server: creation, dispatch, the log catalogue, the shared
// references, the SOAP status records, the connect's refusals and the clean-up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "mox/ActivityLock.h"
#include "mox/MoxType.h"
#include "tests/vcenter/VcenterTestSupport.h"
#include "vcenter/HostIds.h"
#include "vcenter/LogCatalogue.h"
#include "vcenter/Session.h"
#include "vcenter/SoapStatusAccounting.h"
#include "vcenter/internal/ModuleState.h"
#include "vim25/VimBinding.h"

namespace ombrix::test {
namespace {

using namespace Ombrix;

TEST(StateMachine, CreationInitializesAndResetsTheSessionState) {
  StateMachineParts parts;
  updateSessionStatus(parts.sessionStatus, sessionConnected);
  Recorder recorder;
  Mox::Ptr<OmbrixSm> sm = parts.make("UpdateThread");

  EXPECT_TRUE(sm->initialized());
  EXPECT_EQ(sm->version(), "");
  EXPECT_EQ(sm->instance(), "UpdateThread");
  ASSERT_NE(sm->vim(), nullptr);
  EXPECT_NE(sm->vim()->context(), nullptr);
  EXPECT_EQ(sm->vim()->endpoint(), VimBinding::kPlaceholderEndpoint);
  EXPECT_EQ(parts.state(), sessionInitial);
  EXPECT_TRUE(recorder.traced(5, "UpdateThread void Ombrix::OmbrixSm::handleInitialized()"));

  // A second start-up changes nothing.
  VimBinding* vim = sm->vim();
  updateSessionStatus(parts.sessionStatus, sessionConnected);
  sm->handleInitialized();
  EXPECT_EQ(sm->vim(), vim);
  EXPECT_EQ(parts.state(), sessionConnected);

  Mox::Ptr<OmbrixSm> other = parts.make("other");
  EXPECT_NE(other->vim(), sm->vim());
  EXPECT_NE(other->vim()->context(), sm->vim()->context());
}

TEST(StateMachine, AStartUpAfterInitializedWasClearedKeepsTheBindingAndTheSession) {
  StateMachineParts parts;
  Mox::Ptr<OmbrixSm> sm = parts.make("UpdateThread");
  VimBinding* vim = sm->vim();
  updateSessionStatus(parts.sessionStatus, sessionConnected);
  sm->initializedIs(false);
  sm->handleInitialized();
  EXPECT_TRUE(sm->initialized());
  EXPECT_EQ(sm->vim(), vim);
  EXPECT_EQ(parts.state(), sessionConnected);
}

TEST(StateMachine, FactoryStoresEmptyReferencesUnchanged) {
  Mox::Ptr<OmbrixSm> sm = ombrixSmFactory(nullptr, nullptr, "lone", nullptr, nullptr, true);
  EXPECT_TRUE(sm->initialized());
  EXPECT_TRUE(sm->exitOnConnectionError());
  EXPECT_EQ(connectTovCenter(sm), -1);
  // Nothing to record into and no inventory: requests still run without harm.
  sm->processSoapRequest(connectRequestFactory("connect"));
  sm->processSoapRequest(connectionStatusRequestFactory("heartbeat"));
}

// What the introspection of the state machine relies on: base, constructor arguments, ids and the
// function attributes with their registered parameter names.
TEST(StateMachine, SchemaFacts) {
  EXPECT_EQ(StateMachineParts().make("x")->fwkType(), OmbrixSm::_fwkType());
  EXPECT_EQ(OmbrixSm::_fwkType()->base(), SoapRequestHandler::_fwkType());
  const Mox::Type* type = OmbrixSm::_fwkType()->descriptor();
  EXPECT_EQ(type->kind(), Mox::TypeKind::object);
  EXPECT_EQ(std::string(type->info().factory), "ombrixSmFactory");
  std::vector<std::string> ctor;
  for (Mox::U32 i = 0; i < type->info().ctorArgCount; ++i) {
    ctor.push_back(std::string(type->info().ctorArgs[i].name) + ":" + type->info().ctorArgs[i].typeName);
  }
  EXPECT_EQ(ctor, (std::vector<std::string>{"soapStatus:Ombrix::SoapStatus", "sessionStatus:Ombrix::SessionStatus",
                                            "instance:Mox::String", "viConfig:Ombrix::ViConfig", "vi:Ombrix::VI",
                                            "exitOnConnectionError:bool"}));

  struct Attr {
    const char* name;
    Mox::AttributeId id;
    const char* param;  // functions: the registered parameter name
  };
  const Attr attrs[] = {
      {"instance", 258, nullptr},
      {"viConfig", 259, nullptr},
      {"vi", 260, nullptr},
      {"exitOnConnectionError", 261, nullptr},
      {"handleCounterUpdateRequest", 262, "counterUpdateRequest"},
      {"handleConnectRequest", 263, "connectRequest"},
      {"handleBlockPortRequest", 264, "blockPortRequest"},
      {"handleCheckForUpdatesRequest", 265, "checkForUpdatesRequest"},
      {"handleUpdateHostNwInfoRequest", 266, "updateHostNwInfo"},
      {"handleFetchDvPortRequest", 267, "fetchDvPortRequest"},
      {"handleRefreshDvPortRequest", 268, "refreshDvPortRequest"},
      {"handleConnectionStatusRequest", 269, "connectionStatusRequest"},
      {"handleLogMsgRequest", 270, "logMsgRequest"},
      {"handleFetchDvPortRequestWithCallback", 271, "fetchDvPortRequest"},
      {"handleRefreshDvPortRequestWithCallback", 272, "refreshDvPortRequest"},
      {"version", 273, nullptr},
      {"initialized", 275, nullptr},
      {"handleInitialized", 276, nullptr},
  };
  for (const Attr& a : attrs) {
    SCOPED_TRACE(a.name);
    const Mox::AttrInfo* info = type->attr(a.name);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->id, a.id);
    EXPECT_TRUE(info->flags & Mox::kAttrRegistered);
    if (a.param != nullptr) {
      ASSERT_EQ(info->paramCount, 1u);
      EXPECT_EQ(std::string(info->params[0].name), a.param);
    }
  }
  // The binding has its id but is not registered; the processing operation keeps the handler's id.
  ASSERT_NE(type->attr(274), nullptr);
  EXPECT_EQ(std::string(type->attr(274)->name), "vim");
  EXPECT_FALSE(type->attr(274)->flags & Mox::kAttrRegistered);
  ASSERT_NE(type->attr("processSoapRequest"), nullptr);
  EXPECT_EQ(type->attr("processSoapRequest")->id, 132u);
  EXPECT_TRUE(type->attr("processSoapRequest")->flags & Mox::kAttrOverride);
  EXPECT_EQ(type->attr(277), nullptr);
}

// What one request leaves in the traces: which handler it reached.
struct DispatchCase {
  const char* label;
  std::function<Mox::Ptr<const SoapRequest>()> request;
  const char* handler;  // entry trace expected, or null
};

void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.label; }

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, ReachesTheHandlerOfItsKind) {
  StateMachineParts parts;
  Mox::Ptr<OmbrixSm> sm = parts.make("worker");
  Recorder recorder;
  sm->processSoapRequest(GetParam().request());
  std::vector<std::string> reached;
  for (const Recorder::Trace& t : recorder.traces()) {
    if (t.level == 5 && t.text.find("worker void Ombrix::OmbrixSm::handle") == 0) reached.push_back(t.text);
  }
  if (GetParam().handler == nullptr) {
    EXPECT_TRUE(reached.empty()) << reached.front();
  } else {
    ASSERT_EQ(reached.size(), 1u);
    EXPECT_EQ(reached[0].find(std::string("worker void Ombrix::OmbrixSm::") + GetParam().handler + "("), 0u)
        << reached[0];
  }
  EXPECT_TRUE(parts.statusLog->records().empty());
}

template <class R>
Mox::Ptr<const SoapRequest> withCallback(Mox::Ptr<R> r) {
  r->targetCallbackIs("callback");
  r->socketIs(7);
  return r;
}

template <class R>
Mox::Ptr<const SoapRequest> retyped(Mox::Ptr<R> r, SoapRequestType type) {
  r->requestTypeIs(type);
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    StateMachine, Dispatch,
    ::testing::Values(
        DispatchCase{"counter", [] { return counterUpdateRequestFactory("r"); }, "handleCounterUpdateRequest"},
        DispatchCase{"connect", [] { return connectRequestFactory("r"); }, "handleConnectRequest"},
        DispatchCase{"connectWithCallback", [] { return withCallback(connectRequestFactory("r")); },
                     "handleConnectRequest"},
        DispatchCase{"block", [] { return blockPortRequestFactory("r"); }, "handleBlockPortRequest"},
        DispatchCase{"hints", [] { return updateHostNwInfoRequestFactory("r"); }, "handleUpdateHostNwInfoRequest"},
        DispatchCase{"fetch", [] { return fetchDvPortRequestFactory("r"); }, "handleFetchDvPortRequest"},
        DispatchCase{"fetchWithCallback", [] { return withCallback(fetchDvPortRequestFactory("r")); },
                     "handleFetchDvPortRequestWithCallback"},
        DispatchCase{"refresh", [] { return refreshDvPortRequestFactory("r"); }, "handleRefreshDvPortRequest"},
        DispatchCase{"refreshWithCallback", [] { return withCallback(refreshDvPortRequestFactory("r")); },
                     "handleRefreshDvPortRequestWithCallback"},
        DispatchCase{"logMsg", [] { return logMsgRequestFactory("r"); }, "handleLogMsgRequest"},
        // The heartbeat and the update check reach their handlers; with no session their calls fail
        // (covered with a peer).
        DispatchCase{"unknownType", [] { return retyped(connectRequestFactory("r"), unknownSoapRequestType); },
                     nullptr},
        DispatchCase{"typeAboveNine", [] { return retyped(connectRequestFactory("r"), SoapRequestType(10)); }, nullptr},
        // A type changed after construction names a kind the request is not: dropped.
        DispatchCase{"kindMismatch", [] { return retyped(connectRequestFactory("r"), connectionStatusRequestType); },
                     nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(StateMachine, UnknownRequestTypesAreTracedAndDropped) {
  StateMachineParts parts;
  Mox::Ptr<OmbrixSm> sm = parts.make("worker");
  Recorder recorder;
  sm->processSoapRequest(retyped(connectRequestFactory("odd"), unknownSoapRequestType));
  EXPECT_TRUE(recorder.traced(6, "Request name: odd"));
  EXPECT_TRUE(recorder.traced(6, "Request type: unknownSoapRequestType"));

  recorder.clear();
  sm->processSoapRequest(retyped(connectRequestFactory("mismatch"), connectionStatusRequestType));
  EXPECT_TRUE(recorder.traced(0, "mismatch"));
}

TEST(StateMachine, NothingRunsWhileNotInitialized) {
  StateMachineParts parts;
  Mox::Ptr<OmbrixSm> sm = parts.make("UpdateThread");
  parts.vi->vmIs("vm-1");
  sm->initializedIs(false);
  const auto connect = connectRequestFactory("connect");
  const auto heartbeat = connectionStatusRequestFactory("heartbeat");
  Recorder recorder;
  sm->processSoapRequest(connect);
  sm->handleConnectRequest(connect);
  sm->handleConnectionStatusRequest(heartbeat);
  EXPECT_TRUE(recorder.traces().empty());
  EXPECT_NE(parts.vi->vm("vm-1"), nullptr);
  EXPECT_TRUE(parts.statusLog->records().empty());
}

// The catalogue as the operators' documentation lists it, blanks included.
TEST(LogCatalogue, MessagesInOrderWithTheirTexts) {
  struct Expected {
    const char* name;
    int severity;
    const char* format;
    const char* explanation;
    const char* action;
    double minInterval;
  };
  const Expected expected[] = {
      {"OMBRIX_LOGIN_ERROR", 3, "Login to vCenter failed. %s",
       "This error indicates that the VM Pelvar agent could not login       to vCenter using the configured "
       "username and  password",
       "Check the configured credentials in the VMware vSwitch       session configuration.", 60},
      {"OMBRIX_RPC_FAULT", 3, "The RPC %s failed.",
       "This error indicates that the VM Pelvar agent could not complete the        RPC call to vCenter.",
       Mox::CallSupportIfPersists, 0},
      {"OMBRIX_CONNECT_FAILED", 3, "Failed to connect to vCenter. %s",
       "This error indicates that the VMware VDS agent could not connect to vCenter.",
       "Check the configured URL in vmware vswitch session configuration and       verify network "
       "connectivity to vCenter.",
       60},
      {"OMBRIX_COMMUNICATION_ERROR", 3, "Loss of connectivity to vCenter.",
       "This error indicates that there was loss of connectivity after a       session was successfully "
       "established with vCenter.",
       Mox::CallSupportIfPersists, 0},
      {"OMBRIX_AGENT_RESTART", 3, "Agent restarting due to network error.",
       "This error indicates that there was loss of connectivity after a       session was successfully "
       "established and the agent is restaring.",
       Mox::CallSupportIfPersists, 0},
      {"OMBRIX_VMOTION_STARTED", 6, "VM %s in vmotion from %s to %s.", "Vmotion triggered on the VM",
       Mox::NoActionRequired, 0},
      {"OMBRIX_VMOTION_END", 6, "VM %s migrated to %s.", "Vmotion completed on the VM", Mox::NoActionRequired, 0},
      {"OMBRIX_VCENTER_CONNECTED", 6, "VmPelvar agent successfully connected to vCenter %s.",
       "The VmPelvar agent was successfully able to establish connection       with the vCenter", Mox::NoActionRequired,
       0},
  };
  OmbrixLogs& logs = ombrixLogs();
  const Mox::LogHandle* handles[] = {&logs.loginError,         &logs.rpcFault,        &logs.connectFailed,
                                     &logs.communicationError, &logs.agentRestart,    &logs.vmotionStarted,
                                     &logs.vmotionEnd,         &logs.vcenterConnected};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const Mox::LogHandle& h = *handles[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(h.name(), expected[i].name);
    EXPECT_EQ(h.severity(), expected[i].severity);
    EXPECT_EQ(h.format(), expected[i].format);
    EXPECT_EQ(h.explanation(), expected[i].explanation);
    EXPECT_EQ(h.action(), expected[i].action);
    EXPECT_EQ(h.minInterval(), expected[i].minInterval);
    EXPECT_EQ(h.rateLimitArgs(), 1);
    EXPECT_EQ(h.flags(), 0);
  }
}

TEST(ModuleState, CopyMorCopiesTypedReferencesOnly) {
  ns2__ManagedObjectReference src, dst;
  src.__item = "group-d1";
  src.type = "Folder";
  EXPECT_TRUE(copyMOR(&dst, &src));
  EXPECT_EQ(dst.__item, "group-d1");
  EXPECT_EQ(dst.type, "Folder");

  src.__item = "group-d2";
  src.type = "";
  Recorder recorder;
  EXPECT_FALSE(copyMOR(&dst, &src));
  EXPECT_EQ(dst.__item, "group-d1");
  EXPECT_EQ(dst.type, "Folder");
  EXPECT_TRUE(recorder.traced(0, "Invalid MOR type"));
  EXPECT_FALSE(copyMOR(&dst, nullptr));
}

TEST(ModuleState, SharedReferencesAreCopiesInAndOut) {
  moduleRefsClear();
  EXPECT_EQ(moduleRef(ModuleRef::rootFolder), MorText{});
  {
    ns2__ManagedObjectReference src;
    src.__item = "group-d1";
    src.type = "Folder";
    moduleRefIs(ModuleRef::rootFolder, src);
  }
  EXPECT_EQ(moduleRef(ModuleRef::rootFolder), (MorText{"group-d1", "Folder"}));
  VimBinding vim;
  ns2__ManagedObjectReference* copy = moduleRefNew(vim.context(), ModuleRef::rootFolder);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->__item, "group-d1");
  EXPECT_EQ(copy->type, "Folder");
  EXPECT_EQ(moduleRefNew(nullptr, ModuleRef::rootFolder), nullptr);
  moduleRefsClear();
  EXPECT_EQ(moduleRef(ModuleRef::rootFolder), MorText{});
}

TEST(ModuleState, LogoutBeforeAnyLoginSendsNothing) {
  moduleRefsClear();
  VimBinding vim;
  vim.setEndpoint("https://127.0.0.1:1/sdk");
  logout(&vim);
  logout(nullptr);
  // A call would have failed: nothing reached the (unreachable) endpoint.
  EXPECT_EQ(vim.lastFault().error, SOAP_OK);
}

void markPipe(int) {}

TEST(ModuleState, CloseSocketReinstallsTheSavedActionAlsoForAClosedSocket) {
  struct sigaction saved {};
  sigaction(SIGPIPE, nullptr, &saved);
  currentAction = {};
  currentAction.sa_handler = markPipe;
  sigemptyset(&currentAction.sa_mask);

  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  close(fds[1]);
  for (int round = 0; round < 2; ++round) {  // the second time the socket is closed already
    signal(SIGPIPE, SIG_IGN);
    closeSocket(static_cast<Mox::U32>(fds[0]));
    struct sigaction now {};
    sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, markPipe) << round;
  }
  sigaction(SIGPIPE, &saved, nullptr);
  currentAction = {};
}

TEST(ModuleState, ExportedConstants) {
  EXPECT_EQ(SOCKET_RECV_TIMEOUT, 180u);
  EXPECT_TRUE(xsd_true);
  EXPECT_FALSE(xsd_false);
}

TEST(SoapStatusAccounting, AFailureKeepsTheSendTimeAndNoResponseTime) {
  StateMachineParts parts;
  const SoapStatus::Ptr& status = parts.soapStatus;
  updateSoapMsgSent(status, loginMsg);
  const double sent = status->lastMsgSentTime();
  EXPECT_EQ(status->lastMsgSent(), SoapStatus::soapMsgDisplay(loginMsg));
  EXPECT_GT(sent, 0.0);
  updateSoapStatus(status, loginMsg, soapFailure);
  EXPECT_EQ(status->responseTime(), 0.0);
  EXPECT_EQ(status->errorCount(), 1u);
  EXPECT_EQ(status->successCount(), 0u);
  EXPECT_EQ(status->lastErrorMsg(), SoapStatus::soapMsgDisplay(loginMsg));
  EXPECT_EQ(status->lastErrorTime(), sent);
  EXPECT_GE(status->lastResultTime(), sent);
  EXPECT_EQ(parts.statusLog->records(), (std::vector<std::string>{"sent Login", "fail Login"}));
}

TEST(SoapStatusAccounting, SuccessesCountAndTimeTheResponse) {
  StateMachineParts parts;
  const SoapStatus::Ptr& status = parts.soapStatus;
  for (int i = 0; i < 2; ++i) {
    updateSoapMsgSent(status, retrieveServiceContentMsg);
    updateSoapStatus(status, retrieveServiceContentMsg, soapSuccess);
  }
  EXPECT_EQ(status->successCount(), 2u);
  EXPECT_EQ(status->errorCount(), 0u);
  EXPECT_EQ(status->lastSuccessMsg(), SoapStatus::soapMsgDisplay(retrieveServiceContentMsg));
  EXPECT_EQ(status->lastSuccessTime(), status->lastMsgSentTime());
  EXPECT_GE(status->responseTime(), 0.0);
  EXPECT_GE(status->lastResultTime(), status->lastMsgSentTime() + status->responseTime());

  // A heartbeat's sent record leaves the results of the call before it.
  updateSoapMsgSent(status, currentTimeMsg);
  EXPECT_EQ(status->lastMsgSent(), SoapStatus::soapMsgDisplay(currentTimeMsg));
  EXPECT_EQ(status->lastSuccessMsg(), SoapStatus::soapMsgDisplay(retrieveServiceContentMsg));
  EXPECT_EQ(status->successCount(), 2u);
}

TEST(SoapStatusAccounting, ErrorTextChangesOnlyTheErrorText) {
  StateMachineParts parts;
  updateSoapMsgSent(parts.soapStatus, loginMsg);
  parts.statusLog->clear();
  updateSoapError(parts.soapStatus, std::string("Login \0 detail", 14));
  EXPECT_EQ(parts.soapStatus->lastErrorText(), Mox::String8(std::string("Login \0 detail", 14)));
  EXPECT_TRUE(parts.statusLog->records().empty());
  EXPECT_EQ(parts.soapStatus->errorCount(), 0u);

  // A state machine without a status entity records nothing and does not fail.
  updateSoapMsgSent(nullptr, loginMsg);
  updateSoapStatus(nullptr, loginMsg, soapFailure);
  updateSoapError(nullptr, "x");
}

struct IncompleteConfig {
  const char* url;
  const char* user;
  const char* password;
};

void PrintTo(const IncompleteConfig& c, std::ostream* os) {
  *os << "url '" << c.url << "' user '" << c.user << "' password " << (*c.password ? "set" : "empty");
}

class IncompleteConfiguration : public ::testing::TestWithParam<IncompleteConfig> {};

TEST_P(IncompleteConfiguration, ConnectReturnsMinusOneAndDoesNothing) {
  StateMachineParts parts;
  parts.configure(GetParam().url, GetParam().user, GetParam().password, "");
  Mox::Ptr<OmbrixSm> sm = parts.make("worker");
  updateSessionStatus(parts.sessionStatus, sessionConnectionFailed);
  Recorder recorder;
  EXPECT_EQ(connectTovCenter(sm), -1);
  sm->processSoapRequest(connectRequestFactory("connect"));
  EXPECT_TRUE(parts.statusLog->records().empty());
  EXPECT_TRUE(recorder.logs().empty());
  EXPECT_EQ(parts.state(), sessionConnectionFailed);
  EXPECT_EQ(sm->vim()->endpoint(), VimBinding::kPlaceholderEndpoint);
}

INSTANTIATE_TEST_SUITE_P(StateMachine, IncompleteConfiguration,
                         ::testing::Values(IncompleteConfig{"", "user", "pass"},
                                           IncompleteConfig{"https://127.0.0.1:1/sdk", "", "pass"},
                                           IncompleteConfig{"https://127.0.0.1:1/sdk", "user", ""}));

TEST(StateMachine, PlainHttpIsRefusedBeforeAnyCall) {
  const char* urls[] = {"http://127.0.0.1:1/sdk", "HTTP://127.0.0.1:1/sdk", "127.0.0.1:1/sdk", "https://"};
  bool first = true;
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    StateMachineParts parts;
    parts.configure(url, "user", "secret-password", "");
    Mox::Ptr<OmbrixSm> sm = parts.make("worker", true);
    Recorder recorder;
    sm->processSoapRequest(connectRequestFactory("connect"));  // would have exited, were it a restart
    EXPECT_EQ(parts.state(), sessionConnectionFailed);
    EXPECT_TRUE(parts.statusLog->records().empty());
    EXPECT_EQ(parts.soapStatus->lastErrorText().str().rfind("The vCenter URL must begin with https://", 0), 0u)
        << parts.soapStatus->lastErrorText();
    EXPECT_EQ(sm->vim()->endpoint(), VimBinding::kPlaceholderEndpoint);
    EXPECT_FALSE(recorder.anywhere("secret-password"));
    if (first) {  // the message is rate-limited per text
      EXPECT_EQ(recorder.logLines(),
                (std::vector<std::string>{"OMBRIX_CONNECT_FAILED: Failed to connect to vCenter. The vCenter URL "
                                          "must begin with https:// (plain HTTP refused)."}));
    }
    first = false;
  }
}

TEST(StateMachine, UrlUserInformationIsNeverTraced) {
  StateMachineParts parts;
  parts.configure("http://admin:hunter2@127.0.0.1:1/sdk", "user", "pass", "");
  Mox::Ptr<OmbrixSm> sm = parts.make("worker");
  Recorder recorder;
  sm->processSoapRequest(connectRequestFactory("connect"));
  EXPECT_TRUE(recorder.traced(6, "VCenter URL: http://127.0.0.1:1/sdk"));
  EXPECT_TRUE(recorder.traced(6, "VCenter Username: user"));
  EXPECT_FALSE(recorder.anywhere("hunter2"));
  EXPECT_FALSE(recorder.anywhere("pass\n"));
}

// Records the root's deletions, by collection.
class RootLog : public VI::Notifiee {
 public:
  void onVm(const Mox::Name& n) override { events.push_back("vm " + n.str()); }
  void onEsxHost(const Mox::Name& n) override { events.push_back("esxHost " + n.str()); }
  void onNewPort(const Mox::String8& k) override { events.push_back("newPort " + k.str()); }
  void onPortGroup(const Mox::Name& n) override { events.push_back("portGroup " + n.str()); }
  void onDvs(const Mox::Name& n) override { events.push_back("dvs " + n.str()); }
  void onIntfToEsxMap(const Mox::Name& n) override { events.push_back("intfToEsxMap " + n.str()); }
  void onShutDownPorts(const Mox::String8& k) override { events.push_back("shutDownPorts " + k.str()); }
  std::vector<std::string> events;
};

TEST(CleanUp, EmptiesVmsHostsAndPendingPortsOnly) {
  StateMachineParts parts;
  Mox::Ptr<OmbrixSm> sm = parts.make("UpdateThread");
  const Mox::Ptr<VI>& vi = parts.vi;
  sm->versionIs("7");
  vi->vmIs("vm-31");
  vi->vmIs("host-21");  // a host's VMkernel VM
  vi->esxHostIs("host-21", getHostId());
  vi->esxHostIs("host-22", getHostId());
  vi->newPortIs("10", "10");
  vi->portGroupIs("dvportgroup-40");
  vi->dvsIs("dvs-51");
  vi->intfToEsxMapIs("Ethernet1");
  vi->shutDownPortsIs("12", "12");
  vi->dcRefTodcNameIs("datacenter-2", "dc");
  vi->initialWaitForUpdateIs(true);
  vi->initialSyncIs(true);
  auto log = Mox::makePtr<RootLog>();
  log->isRegisteredNotifieeIs(true);
  log->notifierIs(vi);

  cleanUp(sm);

  EXPECT_EQ(sm->version(), "");
  std::vector<std::string> events = log->events;
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events,
            (std::vector<std::string>{"esxHost host-21", "esxHost host-22", "newPort 10", "vm host-21", "vm vm-31"}));
  EXPECT_EQ(vi->vm("vm-31"), nullptr);
  EXPECT_EQ(vi->esxHost("host-21"), nullptr);
  EXPECT_EQ(vi->newPort("10"), "");
  EXPECT_NE(vi->portGroup("dvportgroup-40"), nullptr);
  EXPECT_NE(vi->dvs("dvs-51"), nullptr);
  EXPECT_NE(vi->intfToEsxMap("Ethernet1"), nullptr);
  EXPECT_EQ(vi->shutDownPorts("12"), "12");
  EXPECT_EQ(vi->dcRefTodcName("datacenter-2"), "dc");
  EXPECT_TRUE(vi->initialWaitForUpdate());
  EXPECT_TRUE(vi->initialSync());
  EXPECT_EQ(getHostId(), 1u);  // every id is free again
  freeAllHostIds();
}

TEST(CleanUp, RunsBeforeTheConnectOfTheUpdateThreadOnly) {
  for (const char* instance : {"UpdateThread", "updatethread"}) {
    SCOPED_TRACE(instance);
    StateMachineParts parts;
    parts.configure("https://127.0.0.1:1/sdk", "user", "", "");  // incomplete: the connect does nothing
    Mox::Ptr<OmbrixSm> sm = parts.make(instance);
    sm->versionIs("3");
    parts.vi->vmIs("vm-31");
    sm->processSoapRequest(connectRequestFactory("connect"));
    const bool updateThread = std::string(instance) == "UpdateThread";
    EXPECT_EQ(parts.vi->vm("vm-31") == nullptr, updateThread);
    EXPECT_EQ(sm->version() == "", updateThread);
  }
}

}  // namespace
}  // namespace ombrix::test
