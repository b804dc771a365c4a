#pragma once
// The framework clock.

namespace Mox {

// Wall-clock time in seconds since the epoch, with sub-second precision.
double now() noexcept;
// Seconds on a clock that never jumps; only differences mean anything (log throttling).
double monotonicNow() noexcept;

}  // namespace Mox
