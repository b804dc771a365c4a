#pragma once
// Test support: the text of the range error a call throws.

#include <functional>
#include <string>

#include "mox/Exception.h"

namespace MoxTest {

// What f's RangeException says, or "no exception" when it throws none.
inline std::string rangeError(const std::function<void()>& f) {
  try {
    f();
  } catch (const Mox::RangeException& e) {
    return e.what();
  }
  return "no exception";
}

}  // namespace MoxTest
