// The update loop against an idle vCenter: WaitForUpdates answers only when something changes, so a
// quiet inventory keeps the call waiting for longer than the connection's 180 s receive time-out.
// Neither a client-side time-out (which would end the process) nor an end of the loop may follow.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/vcenter/UpdateLoopSupport.h"

namespace ombrix::test {
namespace {

using namespace Ombrix;

TEST_F(LoopOnSimulator, AnIdleVcenterKeepsTheLoopWaitingBeyondTheSocketTimeout) {
  connect();
  startLoop();
  std::this_thread::sleep_for(std::chrono::seconds(SOCKET_RECV_TIMEOUT + 20));
  EXPECT_FALSE(loop->ended());
  command("rename-vm DC0_H0_VM0 after-the-wait");
  EXPECT_TRUE(eventually([&] { return vmNamed(*parts.vi, "after-the-wait") != nullptr; }));
  EXPECT_EQ(parts.soapStatus->errorCount(), 0u);
}

}  // namespace
}  // namespace ombrix::test
