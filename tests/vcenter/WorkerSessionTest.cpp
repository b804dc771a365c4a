// The state machine behind a SOAP worker, as the host agent runs it: requests posted to the worker
// run on its consumer thread, in order, against the simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "mox/ActivityLock.h"
#include "tests/vcenter/VcenterTestSupport.h"
#include "vim25/VimBinding.h"
#include "webservice/WebServiceThread.h"

namespace ombrix::test {
namespace {

using namespace Ombrix;
using namespace std::chrono_literals;

// Runs the state machine on a real worker thread against the simulator and compares the SOAP calls
// it makes, in order, with a fixed list. The test posts a connect and two heartbeats, then polls
// the status log, since the requests run on another thread; the polling helper gives up after 30
// seconds instead of hanging.
template <class F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(WorkerSession, ConnectThenHeartbeatOnTheConsumerThread) {
  // Has to come before the worker is created, because a new thread inherits the signal mask of the
  // thread that starts it.
  ASSERT_EQ(VimBinding::blockSigPipeInCallingThread(), 0);
  TempDir certDir;
  PeerProcess simulator({OMBRIX_VCSIM, "-cert-dir", certDir.path});
  StateMachineParts parts;
  parts.configure(simulator.url(), "user", "pass", certDir.path + "/ca.pem");
  Recorder recorder;

  Mox::Ptr<OmbrixSm> sm = parts.make("UpdateThread", true);
  SoapThread::Ptr worker = soapThreadFactory(sm);
  worker->addWebServiceRequest(connectRequestFactory("connect"));
  worker->addWebServiceRequest(connectionStatusRequestFactory("heartbeat"));
  worker->addWebServiceRequest(connectionStatusRequestFactory("heartbeat"));

  // Fifteen is the length of the list below: thirteen records from connecting and one for each
  // heartbeat. CurrentTime leaves just a "sent" record.
  EXPECT_TRUE(eventually([&] { return parts.statusLog->records().size() >= 15; }));
  {
    // The worker's thread is still alive here, so the state is read and the worker destroyed under
    // the activity lock.
    Mox::ActivityLockAnchor lock;
    EXPECT_EQ(parts.state(), sessionConnected);
    worker->destroy();
  }
  EXPECT_EQ(parts.statusLog->records(),
            (std::vector<std::string>{"sent RetrieveServiceContent", "ok RetrieveServiceContent", "sent Login",
                                      "ok Login", "sent CreateFilter", "ok CreateFilter", "sent CurrentTime",
                                      "sent CreateCollectorForEvents", "ok CreateCollectorForEvents",
                                      "sent SetCollectorPageSize", "ok SetCollectorPageSize", "sent CreateFilter",
                                      "ok CreateFilter", "sent CurrentTime", "sent CurrentTime"}));
  ASSERT_EQ(recorder.logs().size(), 1u);
  EXPECT_EQ(recorder.logs()[0].id, "OMBRIX_VCENTER_CONNECTED");
}

}  // namespace
}  // namespace ombrix::test
