// Fault handling against the scripted SOAP peer: the decision by session state, error id, "Try Again"
// and client-side time-out, with real faults from real calls; the restarts are observed in a child
// process. Then the same through whole requests: connect, login and heartbeat failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "mox/Log.h"
#include "tests/vcenter/VcenterTestSupport.h"
#include "vcenter/Faults.h"
#include "vcenter/internal/ModuleState.h"

namespace ombrix::test {
namespace {

using namespace Ombrix;

// Only the low eight bits of an exit status reach the parent, so -1 arrives as 255.
constexpr int kRestartStatus = 255;  // exit(-1) as the parent sees it
// Each stalled call costs a test this long, hence the small value.
constexpr Mox::U32 kTestTimeoutSeconds = 1;

// Gives each test its own scripted peer, state machine parts and recorder, with short time-outs
// set before the first call.
class PeerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Mox::resetLogThrottling();  // connect failures are throttled per text; earlier tests log them too
    // Writing to a connection that the peer has closed raises SIGPIPE, whose default action would
    // end the test process. The drop commands below close connections in this way.
    ASSERT_EQ(VimBinding::blockSigPipeInCallingThread(), 0);
    internal::sessionTimeoutSecondsIs(kTestTimeoutSeconds);
    parts.configure(peer.url(), "user", "pass", peer.caFile());
  }
  // The time-out is module state and outlives the fixture, so it is put back for the tests that
  // follow.
  void TearDown() override { internal::sessionTimeoutSecondsIs(0); }

  // Connects sm through a whole request; the session state becomes 2.
  void connect(const Mox::Ptr<OmbrixSm>& sm) {
    // Goes through the same request path as production code, so the session is a real one on the
    // peer and not just a state value.
    sm->processSoapRequest(connectRequestFactory("connect"));
    ASSERT_EQ(parts.state(), sessionConnected) << parts.soapStatus->lastErrorText();
    // Drops what the connect itself logged and recorded, so that callers can compare whole lists
    // with what happens afterwards.
    recorder.clear();
    parts.statusLog->clear();
  }

  SoapPeer peer;
  StateMachineParts parts;
  Recorder recorder;
};

// How the failed call that precedes the fault handler failed.
enum class Fault { none, plain, tryAgain, tryAgainOtherCase, timeout };

// One line of the decision table: the session state, error id, kind of fault and exit flag go in;
// logs, state and restart come out. When restart is true the test checks only the child process,
// so logs and stateAfter are not compared in those rows.
struct Row {
  const char* label;
  SessionState state;
  SoapException::Id id;
  Fault fault;
  bool exitOnConnectionError;
  std::vector<const char*> logs;  // ids, in order; the text's argument is the row's own
  SessionState stateAfter;
  bool restart;  // the process ends with -1
};

// GoogleTest finds this by argument-dependent lookup and names a failing row by its label; without
// it the parameter would be printed as raw bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.label; }

// Separates the two inputs of the fault handler: failCall() leaves a fault with the state machine,
// while the row alone chooses the exception's id and text. That allows pairings that no real
// request produces.
class DecisionTable : public PeerFixture, public ::testing::WithParamInterface<Row> {
 protected:
  // Leaves the fault of one failed CurrentTime call with sm, as a handler's raise does.
  void failCall(const Mox::Ptr<OmbrixSm>& sm, Fault fault) {
    // The command has to reach the peer before the call is made below, since it scripts the answer
    // to that call.
    switch (fault) {
      case Fault::none:
        // No call is made here. An empty fault stands for a failure about which the server said
        // nothing.
        sm->soapFaultIs(std::make_shared<const VimFault>());
        return;
      case Fault::plain:
        peer.command("fault CurrentTime \"The server is busy\" detail-SystemError.xml");
        break;
      case Fault::tryAgain:
        peer.command("reply CurrentTime fault-TryAgain.xml");
        break;
      case Fault::tryAgainOtherCase:
        // Differs from the special text only in case, to show that the comparison is exact.
        peer.command("fault CurrentTime \"try again\"");
        break;
      case Fault::timeout:
        peer.command("stall CurrentTime");
        break;
    }
    // Starts from a new binding set-up whose time-outs are one second, so that the stalled call
    // gives up quickly.
    sm->vim()->reset(peer.url(), sessionOptions());
    std::int64_t now = 0;
    // The time is of no interest. The call is there to fail and leave its fault behind.
    EXPECT_THROW(getCurrentTimeOnvCenter(sm, now), SoapException);
    sm->vim()->releaseCallMemory();  // as the handler's guard does before the fault handler runs
    // The failed call may have traced something itself; only the output of the fault handler is to
    // be checked.
    recorder.clear();
  }

  VimSessionOptions sessionOptions() const {
    VimSessionOptions options;
    // Send and receive get the same limit, so a stall in either direction ends after one second.
    options.sendTimeoutSeconds = options.recvTimeoutSeconds = kTestTimeoutSeconds;
    options.tls.caFile = peer.caFile();
    return options;
  }
};

// Makes the fault, sets the row's state, calls the handler directly, and then checks either the
// child's exit or the logs, state, error text and traces in this process.
TEST_P(DecisionTable, LogsSetsTheStateAndRestarts) {
  const Row& row = GetParam();
  Mox::Ptr<OmbrixSm> sm = parts.make("worker", row.exitOnConnectionError);
  failCall(sm, row.fault);
  // Set after the failed call, so the handler sees the row's state whatever the call did to it.
  updateSessionStatus(parts.sessionStatus, row.state);
  const std::string what = std::string("Call") + row.label;  // distinct per row: logs are rate-limited by text
  const SoapException e(row.id, what);

  if (row.restart) {
    // The handler ends the process, so it runs in a child. Its messages have to go to standard
    // error because EXPECT_EXIT matches its pattern there; the parent's recorder sees none of
    // them. The parentheses are escaped since the text is a regular expression.
    EXPECT_EXIT(
        {
          Mox::logSinkIs({});  // the child's messages go to its standard error
          handleSoapException(sm, e);
        },
        ::testing::ExitedWithCode(kRestartStatus), "OMBRIX_AGENT_RESTART \\(severity 3\\): Agent restarting");
    return;
  }
  handleSoapException(sm, e);

  // Expands the row's ids into full lines. For the row FatalNoExitFlag this gives
  // "OMBRIX_RPC_FAULT: The RPC CallFatalNoExitFlag failed." and then the restart message, which
  // has no argument.
  std::vector<std::string> expected;
  for (const char* id : row.logs) {
    const std::string name(id);
    if (name == "OMBRIX_CONNECT_FAILED") expected.push_back(name + ": Failed to connect to vCenter. " + what);
    if (name == "OMBRIX_RPC_FAULT") expected.push_back(name + ": The RPC " + what + " failed.");
    if (name == "OMBRIX_AGENT_RESTART") expected.push_back(name + ": Agent restarting due to network error.");
  }
  EXPECT_EQ(recorder.logLines(), expected);
  EXPECT_EQ(parts.state(), row.stateAfter);
  const std::string text = parts.soapStatus->lastErrorText().str();
  // A prefix test: rfind with position 0 can match only at the start. The recorded error is the
  // exception's text, a space, and then the fault's description.
  EXPECT_EQ(text.rfind(what + " ", 0), 0u) << text;
  // Something must follow the text and its space when a real fault preceded. With Fault::none
  // there is nothing to describe, so the length is left open.
  if (row.fault != Fault::none) {
    EXPECT_GT(text.size(), what.size() + 1) << "no fault description";
  }
  if (row.fault == Fault::plain) {
    EXPECT_TRUE(recorder.traced(0, "\tFault string: The server is busy"));
    EXPECT_TRUE(recorder.traced(0, "\tFault detail: "));
  }
  // Only timed-out rows without a restart get this far, such as LoginTimedOutInInitial. The
  // message is traced as soon as the time-out is detected, before the state and id decide whether
  // the process ends.
  if (row.fault == Fault::timeout) {
    EXPECT_TRUE(recorder.traced(9, "Client side Timeout detected. Restarting agent"));
  }
  // A row that logs nothing must still leave a trace of the unexpected combination. The exception
  // is FatalTryAgain, where silence is the intended outcome.
  if (row.logs.empty()) {
    EXPECT_TRUE(recorder.traced(0, "Unexpected") || row.fault == Fault::tryAgain);
  }
}

constexpr SessionState kInitial = sessionInitial;
constexpr SessionState kFailed = sessionConnectionFailed;
constexpr SessionState kConnected = sessionConnected;
using Id = SoapException::Id;

// Best read in pairs that differ in one input. FatalNoExitFlag logs two messages and goes on,
// while FatalExitFlag ends the process. FatalTryAgain continues despite the flag, and its
// other-case twin does not. FatalTimedOut ends the process although the flag is off. "Try Again"
// spares only the fatal id: LoginTryAgainWhileConnectedExitFlag still restarts. The label becomes
// part of the test's name, so it must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    FaultHandling, DecisionTable,
    ::testing::Values(
        // Not connected: a connect or login failure logs and sets state 1; time-outs and the exit
        // flag play no part.
        Row{"ConnectInInitial",
            kInitial,
            Id::connectionException,
            Fault::plain,
            true,
            {"OMBRIX_CONNECT_FAILED"},
            kFailed,
            false},
        Row{"LoginTimedOutInInitial",
            kInitial,
            Id::authenticationException,
            Fault::timeout,
            true,
            {"OMBRIX_CONNECT_FAILED"},
            kFailed,
            false},
        Row{"ConnectTryAgainInFailed",
            kFailed,
            Id::connectionException,
            Fault::tryAgain,
            true,
            {"OMBRIX_CONNECT_FAILED"},
            kFailed,
            false},
        Row{"LoginInFailed",
            kFailed,
            Id::authenticationException,
            Fault::none,
            true,
            {"OMBRIX_CONNECT_FAILED"},
            kFailed,
            false},
        // Not connected, other ids: traced only.
        Row{"FatalInInitial", kInitial, Id::fatalRpcException, Fault::plain, true, {}, kInitial, false},
        Row{"RecoverableTimedOutInFailed",
            kFailed,
            Id::recoverableRpcException,
            Fault::timeout,
            true,
            {},
            kFailed,
            false},
        Row{"UnknownInInitial", kInitial, Id::unknownSoapException, Fault::none, true, {}, kInitial, false},
        Row{"ViInFailed", kFailed, Id::viException, Fault::plain, true, {}, kFailed, false},
        // Connected, fatal: logged and a restart, unless "Try Again" (exactly that text).
        Row{"FatalNoExitFlag",
            kConnected,
            Id::fatalRpcException,
            Fault::plain,
            false,
            {"OMBRIX_RPC_FAULT", "OMBRIX_AGENT_RESTART"},
            kConnected,
            false},
        Row{"FatalExitFlag", kConnected, Id::fatalRpcException, Fault::plain, true, {}, kConnected, true},
        Row{"FatalTryAgain", kConnected, Id::fatalRpcException, Fault::tryAgain, true, {}, kConnected, false},
        Row{"FatalTryAgainOtherCase",
            kConnected,
            Id::fatalRpcException,
            Fault::tryAgainOtherCase,
            true,
            {},
            kConnected,
            true},
        Row{"FatalTimedOut", kConnected, Id::fatalRpcException, Fault::timeout, false, {}, kConnected, true},
        // Connected, recoverable: logged, no restart, except after a time-out.
        Row{"Recoverable",
            kConnected,
            Id::recoverableRpcException,
            Fault::plain,
            true,
            {"OMBRIX_RPC_FAULT"},
            kConnected,
            false},
        Row{"RecoverableTryAgain",
            kConnected,
            Id::recoverableRpcException,
            Fault::tryAgain,
            true,
            {"OMBRIX_RPC_FAULT"},
            kConnected,
            false},
        Row{"RecoverableTimedOut",
            kConnected,
            Id::recoverableRpcException,
            Fault::timeout,
            false,
            {},
            kConnected,
            true},
        // Connected, connect or login failure (a reconnect, the filter set-up): logged, the state stays 2,
        // and the session is restarted like a fatal one.
        Row{"ConnectWhileConnected",
            kConnected,
            Id::connectionException,
            Fault::plain,
            false,
            {"OMBRIX_CONNECT_FAILED"},
            kConnected,
            false},
        Row{"ConnectWhileConnectedExitFlag",
            kConnected,
            Id::connectionException,
            Fault::plain,
            true,
            {},
            kConnected,
            true},
        Row{"LoginTryAgainWhileConnectedExitFlag",
            kConnected,
            Id::authenticationException,
            Fault::tryAgain,
            true,
            {},
            kConnected,
            true},
        Row{"LoginTimedOutWhileConnected",
            kConnected,
            Id::authenticationException,
            Fault::timeout,
            false,
            {},
            kConnected,
            true},
        // Connected, ids nothing raises: traced only, not even a time-out restarts.
        Row{"UnknownWhileConnected", kConnected, Id::unknownSoapException, Fault::plain, true, {}, kConnected, false},
        Row{"DatacenterTimedOutWhileConnected",
            kConnected,
            Id::datacenterException,
            Fault::timeout,
            true,
            {},
            kConnected,
            false},
        // A session state outside 0 to 2: traced only.
        Row{"FatalInOddState",
            SessionState(7),
            Id::fatalRpcException,
            Fault::timeout,
            true,
            {},
            SessionState(7),
            false}),
    [](const auto& info) { return std::string(info.param.label); });

// The exit flag is on, yet the process goes on, because the session was never connected when the
// login failed.
TEST_F(PeerFixture, WrongCredentialsFailTheLoginWithoutRestart) {
  // Replaces the good credentials that SetUp() configured, before the state machine makes its
  // first call.
  parts.configure(peer.url(), "user", "wrong-password-7c1", peer.caFile());
  Mox::Ptr<OmbrixSm> sm = parts.make("UpdateThread", true);
  sm->processSoapRequest(connectRequestFactory("connect"));

  EXPECT_EQ(parts.state(), sessionConnectionFailed);
  EXPECT_EQ(recorder.logLines(), (std::vector<std::string>{"OMBRIX_CONNECT_FAILED: Failed to connect to vCenter. "
                                                           "Invalid username and password."}));
  // The first call succeeds, which places the failure in the login and not in the connection.
  EXPECT_EQ(parts.statusLog->records(),
            (std::vector<std::string>{"sent RetrieveServiceContent", "ok RetrieveServiceContent", "sent Login",
                                      "fail Login"}));
  const std::string text = parts.soapStatus->lastErrorText().str();
  // The recorded error joins the client's own wording with the server's fault text; the log line
  // above carries the client's part alone.
  EXPECT_EQ(text.rfind("Invalid username and password. ", 0), 0u) << text;
  EXPECT_NE(text.find("incorrect user name or password"), std::string::npos) << text;
  // The password must appear neither in anything the recorder saw nor in the stored error text.
  EXPECT_FALSE(recorder.anywhere("wrong-password-7c1"));
  EXPECT_EQ(text.find("wrong-password-7c1"), std::string::npos);
  EXPECT_TRUE(recorder.traced(0, "\tFault string: Cannot complete login"));
}

TEST_F(PeerFixture, StalledCallsBeforeTheSessionFailTheConnectWithoutRestart) {
  struct Case {
    const char* op;
    // The two calls are reported differently: a failed first call by its operation name, a failed
    // login by a sentence about the credentials, even when it merely timed out.
    const char* what;
  };
  for (const Case& c :
       {Case{"RetrieveServiceContent", "RetrieveServiceContent"}, Case{"Login", "Invalid username and password."}}) {
    SCOPED_TRACE(c.op);
    // Each case needs a session that has never been connected, so the fixture's parts are not
    // used.
    StateMachineParts fresh;
    fresh.configure(peer.url(), "user", "pass", peer.caFile());
    Mox::Ptr<OmbrixSm> sm = fresh.make("worker", true);
    recorder.clear();
    // The Login case depends on the stall of the first case being used up: its connect has to get
    // past RetrieveServiceContent to reach the login.
    peer.command(std::string("stall ") + c.op);
    sm->processSoapRequest(connectRequestFactory("connect"));  // a restart would end the test here
    EXPECT_EQ(fresh.state(), sessionConnectionFailed);
    EXPECT_EQ(
        recorder.logLines(),
        (std::vector<std::string>{std::string("OMBRIX_CONNECT_FAILED: Failed to connect to vCenter. ") + c.what}));
    EXPECT_TRUE(recorder.traced(9, "Client side Timeout detected"));
  }
}

// Follows one "Try Again" through a whole heartbeat request, where the table above calls the
// handler directly.
TEST_F(PeerFixture, TryAgainOnTheHeartbeatIsNoRestart) {
  Mox::Ptr<OmbrixSm> sm = parts.make("worker", true);
  connect(sm);
  peer.command("reply CurrentTime fault-TryAgain.xml");
  sm->processSoapRequest(connectionStatusRequestFactory("heartbeat"));  // a restart would end the test here

  // The fault string was read although the call's memory was released before the fault handler ran.
  EXPECT_TRUE(recorder.traced(0, "\tFault string: Try Again"));
  // Just the heartbeat's own message. An OMBRIX_RPC_FAULT line here would mean that the fault had
  // been handled as an ordinary fatal one.
  EXPECT_EQ(recorder.logLines(), (std::vector<std::string>{"OMBRIX_COMMUNICATION_ERROR: Loss of connectivity to "
                                                           "vCenter."}));
  EXPECT_EQ(parts.state(), sessionConnected);
  EXPECT_EQ(parts.statusLog->records(), (std::vector<std::string>{"sent CurrentTime", "fail CurrentTime"}));
  EXPECT_EQ(parts.soapStatus->lastErrorText().str().rfind("CurrentTime ", 0), 0u);

  // The next heartbeat works again: a sent record, no result record, nothing logged.
  recorder.clear();
  parts.statusLog->clear();
  // Shows that the session outlived the fault and that the scripted reply applied to a single
  // call. A successful heartbeat leaves no "ok" record, unlike the calls of a connect.
  sm->processSoapRequest(connectionStatusRequestFactory("heartbeat"));
  EXPECT_EQ(parts.statusLog->records(), (std::vector<std::string>{"sent CurrentTime"}));
  EXPECT_TRUE(recorder.logs().empty());
}

TEST_F(PeerFixture, AFailedHeartbeatOfAConnectedSessionRestartsTheProcess) {
  struct Case {
    const char* command;
    bool exitOnConnectionError;
  };
  // The server error and the dropped connection need the exit flag to end the process; the stall
  // does so with the flag off.
  for (const Case& c : {Case{"fault CurrentTime \"Internal error\"", true}, Case{"stall CurrentTime", false},
                        Case{"drop CurrentTime", true}}) {
    SCOPED_TRACE(c.command);
    // The session is connected in the parent, and only the failing heartbeat runs in the child.
    // The parent therefore survives each case and builds new parts for the next one.
    StateMachineParts fresh;
    fresh.configure(peer.url(), "user", "pass", peer.caFile());
    Mox::Ptr<OmbrixSm> sm = fresh.make("worker", c.exitOnConnectionError);
    sm->processSoapRequest(connectRequestFactory("connect"));
    ASSERT_EQ(fresh.state(), sessionConnected);
    peer.command(c.command);
    EXPECT_EXIT(
        {
          Mox::logSinkIs({});
          sm->processSoapRequest(connectionStatusRequestFactory("heartbeat"));
        },
        ::testing::ExitedWithCode(kRestartStatus), "OMBRIX_AGENT_RESTART");
  }
}

// The counterpart of the test before: the same error and drop, but with the flag off, so the
// process stays and the messages can be compared here.
TEST_F(PeerFixture, AFailedHeartbeatWithoutTheExitFlagGoesOn) {
  // A connection closed without a reply is a failure, not a client-side time-out.
  for (const char* command : {"fault CurrentTime \"Internal error\"", "drop CurrentTime"}) {
    SCOPED_TRACE(command);
    Mox::Ptr<OmbrixSm> sm = parts.make("worker", false);
    connect(sm);
    peer.command(command);
    sm->processSoapRequest(connectionStatusRequestFactory("heartbeat"));
    // The heartbeat reports the lost connectivity first. The two lines after it are those of the
    // FatalNoExitFlag row, produced here by a real request.
    EXPECT_EQ(recorder.logLines(),
              (std::vector<std::string>{"OMBRIX_COMMUNICATION_ERROR: Loss of connectivity to vCenter.",
                                        "OMBRIX_RPC_FAULT: The RPC CurrentTime failed.",
                                        "OMBRIX_AGENT_RESTART: Agent restarting due to network error."}));
    EXPECT_FALSE(recorder.traced(9, "Client side Timeout detected"));
    EXPECT_EQ(parts.state(), sessionConnected);
  }
}

// Reconnects over a session that is already connected, first with the exit flag off and then with
// it on.
TEST_F(PeerFixture, AConnectFailureOfAConnectedSessionRestartsIt) {
  Mox::Ptr<OmbrixSm> sm = parts.make("worker", false);
  connect(sm);
  // Changed after the successful connect, so it is the second login that fails.
  parts.viConfig->passwordIs("changed-password-91");
  sm->processSoapRequest(connectRequestFactory("connect"));
  // The state remains connected; before a first connection the same failure would have set it to
  // failed.
  EXPECT_EQ(parts.state(), sessionConnected);
  EXPECT_EQ(recorder.logLines(), (std::vector<std::string>{"OMBRIX_CONNECT_FAILED: Failed to connect to vCenter. "
                                                           "Invalid username and password."}));
  EXPECT_FALSE(recorder.anywhere("changed-password-91"));

  Mox::Ptr<OmbrixSm> exiting = parts.make("other", true);
  // Puts the right password back so that the second state machine, which shares the parts, can log
  // in before its call is stalled.
  parts.viConfig->passwordIs("pass");
  exiting->processSoapRequest(connectRequestFactory("connect"));
  ASSERT_EQ(parts.state(), sessionConnected);
  peer.command("stall RetrieveServiceContent");
  // The pattern asks for the connect message in the child's output, so the failure has to be
  // logged before the process ends.
  EXPECT_EXIT(
      {
        Mox::logSinkIs({});
        exiting->processSoapRequest(connectRequestFactory("connect"));
      },
      ::testing::ExitedWithCode(kRestartStatus), "OMBRIX_CONNECT_FAILED.*RetrieveServiceContent");
}

// Connects with a foreign CA, with a CA file that does not exist, and with the foreign CA again
// but verification off.
TEST_F(PeerFixture, TheServerCertificateIsVerified) {
  TempDir other;
  // The pieces around OMBRIX_PEERS_DIR are joined by the compiler, so that macro has to be a
  // string literal. The script writes its files into the temporary directory.
  const std::string testca =
      std::string(OMBRIX_PYTHON) + " " OMBRIX_PEERS_DIR "/testca.py " + other.path + " --wrong-ca > /dev/null";
  ASSERT_EQ(std::system(testca.c_str()), 0);

  struct Case {
    const char* label;
    std::string caFile;
    bool skipVerify;
    SessionState after;
    // The text tells where each case fails: an untrusted certificate shows up in the first call, a
    // missing CA file already in the TLS set-up.
    const char* errorText;  // start of the recorded error, or null
  };
  const Case cases[] = {
      {"wrongCa", other.path + "/wrong-ca.pem", false, sessionConnectionFailed, "RetrieveServiceContent "},
      {"missingCaFile", other.path + "/missing.pem", false, sessionConnectionFailed,
       "TLS set-up failed (check the CA file). "},
      {"verificationTurnedOff", other.path + "/wrong-ca.pem", true, sessionConnected, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    StateMachineParts fresh;
    fresh.configure(peer.url(), "user", "pass", c.caFile);
    // The third case uses the same wrong CA file as the first, so this flag alone accounts for the
    // different result.
    fresh.viConfig->insecureSkipVerifyIs(c.skipVerify);
    Mox::Ptr<OmbrixSm> sm = fresh.make("worker", true);
    sm->processSoapRequest(connectRequestFactory("connect"));
    const std::string text = fresh.soapStatus->lastErrorText().str();
    EXPECT_EQ(fresh.state(), c.after) << text;
    if (c.errorText != nullptr) {
      EXPECT_EQ(text.rfind(c.errorText, 0), 0u) << text;
    }
  }
  // The refused certificate was the server's: no Login was sent with it.
  EXPECT_EQ(peer.requests("Login"), 1);
}

TEST_F(PeerFixture, TheConnectedLogNamesTheHostAlsoWithATrailingSlash) {
  parts.configure(peer.url() + "/", "user", "pass", peer.caFile());
  Mox::Ptr<OmbrixSm> sm = parts.make("worker");
  sm->processSoapRequest(connectRequestFactory("connect"));
  // Removes the 8 characters of the scheme and the 4 of the path: a URL of 30 characters leaves
  // substr(8, 18), the host and port. The slash was added only to the configured URL, so it plays
  // no part in this count.
  const std::string host = peer.url().substr(8, peer.url().size() - 8 - 4);  // https://HOST:PORT/sdk
  EXPECT_EQ(recorder.logLines(), (std::vector<std::string>{"OMBRIX_VCENTER_CONNECTED: VmPelvar agent successfully "
                                                           "connected to vCenter " +
                                                           host + "."}));
}

}  // namespace
}  // namespace ombrix::test
