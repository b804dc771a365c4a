/*
 * Converts system and steady clock readings to double seconds; their starting points may differ,
 * so never mix them.
 */
#include "mox/Clock.h"

#include <chrono>

namespace Mox {

double now() noexcept {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double monotonicNow() noexcept {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace Mox
