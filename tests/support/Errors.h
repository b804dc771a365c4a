#pragma once
// Test support: the text of the error a call throws.

#include <functional>
#include <string>

#include "mox/Exception.h"

namespace MoxTest {

// What f's exception of kind E says, or "no exception" when it throws none.
template <class E>
std::string errorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "no exception";
}

// What f's RangeException says, or "no exception" when it throws none.
inline std::string rangeError(const std::function<void()>& f) { return errorText<Mox::RangeException>(f); }

// What f's NameInUseException says, or "no exception" when it throws none.
inline std::string nameInUseError(const std::function<void()>& f) { return errorText<Mox::NameInUseException>(f); }

}  // namespace MoxTest
