#pragma once
// Counts global operator new calls (AllocCounter.cpp replaces it in the test program) so a test
// can show that a code path allocates nothing.

#include <atomic>

namespace test {
extern std::atomic<long> allocations;
}
