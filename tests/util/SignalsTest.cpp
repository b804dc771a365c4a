#include "util/Signals.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <thread>

namespace Ombrix {
namespace {

bool sigPipeBlocked() {
  sigset_t current;
  pthread_sigmask(SIG_BLOCK, nullptr, &current);
  return sigismember(&current, SIGPIPE) == 1;
}

TEST(Signals, SigPipeIsBlockedOnlyInTheCallingThread) {
  const bool before = sigPipeBlocked();
  bool inWorker = false;
  std::thread worker([&] {
    EXPECT_EQ(blockSigPipeInCallingThread(), 0);
    inWorker = sigPipeBlocked();
  });
  worker.join();
  EXPECT_TRUE(inWorker);
  EXPECT_EQ(sigPipeBlocked(), before);
}

}  // namespace
}  // namespace Ombrix
