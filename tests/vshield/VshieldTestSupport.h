#pragma once
// What the vShield client tests share: the fake manager on loopback with a certificate from the
// test CA, and captures of log messages and trace lines.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "mox/Log.h"
#include "mox/Trace.h"
#include "tests/peers/PeerProcess.h"

namespace Ombrix::test {

// Made once per build tree by testca.py (which serialises concurrent runs).
inline const std::string& testCaDir() {
  static const std::string dir = [] {
    std::string d = OMBRIX_VSHIELD_TESTCA_DIR;
    std::string cmd = std::string(OMBRIX_PYTHON) + " " + OMBRIX_PEERS_DIR "/testca.py " + d +
                      " --wrong-ca --other-host >/dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("testca.py failed");
    return d;
  }();
  return dir;
}
inline std::string caFile() { return testCaDir() + "/ca.pem"; }
inline std::string wrongCaFile() { return testCaDir() + "/wrong-ca.pem"; }

class VshieldPeer {
 public:
  explicit VshieldPeer(std::vector<std::string> extra = {}) : process_(argv(std::move(extra))) {}
  // https://127.0.0.1:PORT, without a trailing "/".
  const std::string& url() const { return process_.url(); }
  std::string command(const std::string& line) {
    std::string reply = process_.command(line);
    EXPECT_EQ(reply.rfind("ok", 0), 0u) << line << ": " << reply;
    return reply;
  }
  // The request targets received so far.
  std::vector<std::string> requests() {
    std::string reply = command("requests");
    std::vector<std::string> words;
    std::size_t pos = 3;  // after "ok "
    while (pos < reply.size()) {
      std::size_t end = reply.find(' ', pos);
      if (end == std::string::npos) end = reply.size();
      words.push_back(reply.substr(pos, end - pos));
      pos = end + 1;
    }
    if (!words.empty()) words.erase(words.begin());  // the count
    return words;
  }

 private:
  static std::vector<std::string> argv(std::vector<std::string> extra) {
    std::vector<std::string> a{OMBRIX_PYTHON, OMBRIX_PEERS_DIR "/vshield_peer.py"};
    bool hasCert = false;
    for (const auto& e : extra) hasCert = hasCert || e == "--cert";
    if (!hasCert) {
      a.push_back("--cert-dir");
      a.push_back(testCaDir());
    }
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
  ombrix::test::PeerProcess process_;
};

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

// Turns every level of the Ombrix facility on and collects the lines.
class TraceCapture {
 public:
  TraceCapture() {
    Mox::traceConfigIs("Ombrix=all");
    Mox::traceSinkIs([this](const Mox::TraceRecord& r) {
      std::lock_guard<std::mutex> g(mutex_);
      lines_.push_back(std::to_string(r.level) + " " + std::string(r.text));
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
