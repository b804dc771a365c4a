#pragma once
// What a fuzz target's invariants fail with: the broken rule and the input's text on standard
// error, then abort(), which libFuzzer saves as a finding and the replay test reports as a crash.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace ombrix::fuzz {

[[noreturn]] inline void fail(std::string_view rule, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz invariant broken: %.*s\n", static_cast<int>(rule.size()), rule.data());
  if (!detail.empty()) std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void check(bool ok, std::string_view rule, std::string_view detail = {}) {
  if (!ok) fail(rule, detail);
}

// Splits an input at NUL bytes: the fields a target reads its parts from.
inline std::vector<std::string> fields(const unsigned char* data, std::size_t size) {
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) out.emplace_back();
    else out.back() += static_cast<char>(data[i]);
  }
  return out;
}

}  // namespace ombrix::fuzz
