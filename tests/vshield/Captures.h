#pragma once
// Captures of log messages and trace lines for the vShield client tests.

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "mox/Log.h"
#include "mox/Trace.h"

namespace Ombrix::test {

struct LoggedMessage {
  std::string id;
  std::string text;
};

// Collects every log message while it lives.
class LogCapture {
 public:
  LogCapture() {
    Mox::logSinkIs([this](const Mox::LogRecord& r) {
      std::lock_guard<std::mutex> g(mutex_);
      messages_.push_back({r.handle.name().str(), r.text.str()});
    });
  }
  ~LogCapture() { Mox::logSinkIs({}); }
  std::vector<LoggedMessage> messages() const {
    std::lock_guard<std::mutex> g(mutex_);
    return messages_;
  }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& m : messages()) out.push_back(m.id);
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> g(mutex_);
    messages_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LoggedMessage> messages_;
};

// Messages throttled per minute (DRASKEL_LOGIN_ERROR, DRASKEL_CONNECTION_FAILED) go out once per
// process: expectation helpers remember which of them a test process has already seen.
inline bool firstInProcess(const std::string& id) {
  static std::set<std::string> seen;
  return seen.insert(id).second;
}
inline bool throttledPerMinute(const std::string& id) {
  return id == "DRASKEL_LOGIN_ERROR" || id == "DRASKEL_CONNECTION_FAILED";
}
// The ids a step is expected to log, with throttled ones dropped after their first time.
inline std::vector<std::string> expectedIds(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (const auto& id : ids)
    if (!throttledPerMinute(id) || firstInProcess(id)) out.push_back(id);
  return out;
}

// Turns every level of the Ombrix facility on and collects the lines. A hook, when given, sees
// each line as it is written, on the writing thread: a test can act at a chosen step through it.
class TraceCapture {
 public:
  using Hook = std::function<void(const std::string& line)>;
  explicit TraceCapture(Hook hook = {}) {
    Mox::traceConfigIs("Ombrix=all");
    Mox::traceSinkIs([this, hook = std::move(hook)](const Mox::TraceRecord& r) {
      std::string line = std::to_string(r.level) + " " + std::string(r.text);
      if (hook) hook(line);
      std::lock_guard<std::mutex> g(mutex_);
      lines_.push_back(std::move(line));
    });
  }
  ~TraceCapture() {
    Mox::traceSinkIs({});
    Mox::traceConfigIs("Ombrix=off");
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> g(mutex_);
    return lines_;
  }
  bool contains(const std::string& piece) const {
    for (const auto& l : lines())
      if (l.find(piece) != std::string::npos) return true;
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace Ombrix::test
