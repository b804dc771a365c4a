#include "util/Signals.h"

#include <pthread.h>
#include <signal.h>

namespace Ombrix {

int blockSigPipeInCallingThread() noexcept {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace Ombrix
