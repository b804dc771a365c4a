#pragma once
// Test support: the trace lines of the Ombrix facility, every level on, while it lives, as
// "<level> <text>".

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mox/Trace.h"

namespace MoxTest {

// Collects the trace lines of the Ombrix facility, every level on, for one test. A consumer may
// still be inside the sink when the capture ends, so the lines live as long as the sink does.
class TraceCapture {
 public:
  TraceCapture() {
    Mox::traceSinkIs([state = state_](const Mox::TraceRecord& r) {
      std::lock_guard<std::mutex> g(state->m);
      state->lines.push_back(std::to_string(r.level) + " " + std::string(r.text));
    });
    Mox::traceConfigIs("Ombrix=all");
  }
  ~TraceCapture() {
    Mox::traceConfigIs("Ombrix=off");
    Mox::traceSinkIs({});
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> g(state_->m);
    return state_->lines;
  }
  // How many lines begin with prefix.
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& l : lines()) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  bool has(const std::string& line) const {
    for (const auto& l : lines())
      if (l == line) return true;
    return false;
  }

 private:
  struct State {
    std::mutex m;
    std::vector<std::string> lines;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace MoxTest
