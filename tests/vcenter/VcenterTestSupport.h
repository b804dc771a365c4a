#pragma once
// What the vCenter client's tests share: a state machine with its status entities, configuration
// and inventory; recorders of log messages, traces and SOAP status records; the peers.
//
// Log messages are rate-limited per process (OMBRIX_CONNECT_FAILED at most once a minute per
// text), so tests that expect one are meant to run one per process, as CTest runs them.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mox/Log.h"
#include "mox/Trace.h"
#include "tests/peers/PeerProcess.h"
#include "tests/vim25/VimTestObjects.h"  // makeTempDir, and the hand-built vim25 values many tests need
#include "vcenter/OmbrixSm.h"

namespace ombrix::test {

// A temporary directory, removed with its content.
struct TempDir {
  std::string path = makeTempDir();
  TempDir() = default;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// Every log message and trace line while it lives; traces of all levels are switched on. A worker
// may still be inside a sink when the recorder goes, so what it records lives as long as the sinks.
class Recorder {
 public:
  struct Log {
    std::string id;
    std::string text;
  };
  struct Trace {
    int level;
    std::string function;
    std::string text;
  };

  Recorder() {
    Mox::logSinkIs([state = state_](const Mox::LogRecord& r) {
      std::lock_guard<std::mutex> g(state->mutex);
      state->logs.push_back({r.handle.name().str(), r.text.str()});
    });
    Mox::traceSinkIs([state = state_](const Mox::TraceRecord& r) {
      std::lock_guard<std::mutex> g(state->mutex);
      state->traces.push_back({r.level, r.function, std::string(r.text)});
    });
    Mox::traceConfigIs("Ombrix=all");
  }
  ~Recorder() {
    Mox::traceConfigIs("Ombrix=off");
    Mox::traceSinkIs({});
    Mox::logSinkIs({});
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  std::vector<Log> logs() const {
    std::lock_guard<std::mutex> g(state_->mutex);
    return state_->logs;
  }
  // "ID: text" of each message, in order.
  std::vector<std::string> logLines() const {
    std::vector<std::string> lines;
    for (const Log& l : logs()) lines.push_back(l.id + ": " + l.text);
    return lines;
  }
  std::vector<Trace> traces() const {
    std::lock_guard<std::mutex> g(state_->mutex);
    return state_->traces;
  }
  // Whether a trace at level holds text (anywhere in it).
  bool traced(int level, const std::string& text) const {
    for (const Trace& t : traces()) {
      if (t.level == level && t.text.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // Whether any trace or log holds text.
  bool anywhere(const std::string& text) const {
    for (const Trace& t : traces()) {
      if (t.text.find(text) != std::string::npos) return true;
    }
    for (const Log& l : logs()) {
      if (l.text.find(text) != std::string::npos) return true;
    }
    return false;
  }
  void clear() {
    std::lock_guard<std::mutex> g(state_->mutex);
    state_->logs.clear();
    state_->traces.clear();
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<Log> logs;
    std::vector<Trace> traces;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The SOAP status records in the order they are made: "sent X", "ok X", "fail X".
class SoapStatusLog : public Ombrix::SoapStatus::Notifiee {
 public:
  void onLastMsgSentTime() override { add("sent "); }
  void onSuccessCount() override { add("ok "); }
  void onErrorCount() override { add("fail "); }

  std::vector<std::string> records() const {
    std::lock_guard<std::mutex> g(mutex_);
    return records_;
  }
  void clear() {
    std::lock_guard<std::mutex> g(mutex_);
    records_.clear();
  }

 private:
  void add(const char* what) {
    auto* status = static_cast<const Ombrix::SoapStatus*>(entityNotifier());
    std::lock_guard<std::mutex> g(mutex_);
    records_.push_back(what + status->lastMsgSent().str());
  }
  mutable std::mutex mutex_;
  std::vector<std::string> records_;
};

// A state machine with fresh status entities, a configuration and an inventory root.
struct StateMachineParts {
  Mox::Ptr<Ombrix::SoapStatus> soapStatus = Ombrix::soapStatusFactory("soapStatus");
  Mox::Ptr<Ombrix::SessionStatus> sessionStatus = Ombrix::sessionStatusFactory("sessionStatus");
  Mox::Ptr<Ombrix::ViConfig> viConfig = Ombrix::viConfigFactory("viConfig");
  Mox::Ptr<Ombrix::VI> vi = Ombrix::vIFactory("vi");
  Mox::Ptr<SoapStatusLog> statusLog = Mox::makePtr<SoapStatusLog>();

  StateMachineParts() {
    statusLog->isRegisteredNotifieeIs(true);
    statusLog->notifierIs(soapStatus);
  }

  Mox::Ptr<Ombrix::OmbrixSm> make(const char* instance, bool exitOnConnectionError = false) const {
    return Ombrix::ombrixSmFactory(soapStatus, sessionStatus, instance, viConfig, vi, exitOnConnectionError);
  }
  void configure(const std::string& url, const std::string& user, const std::string& password,
                 const std::string& caFile) const {
    viConfig->urlIs(url);
    viConfig->usernameIs(user);
    viConfig->passwordIs(password);
    viConfig->caFileIs(caFile);
  }
  Ombrix::SessionState state() const { return sessionStatus->sessionState(); }
};

// The scripted vim25 peer over TLS from a test CA (tests/peers/README.md).
class SoapPeer {
 public:
  SoapPeer() : peer_({OMBRIX_PYTHON, OMBRIX_PEERS_DIR "/soap_peer.py", "--cert-dir", certDir_.path}) {}
  const std::string& url() const { return peer_.url(); }
  std::string caFile() const { return certDir_.path + "/ca.pem"; }
  // Sends one command; fails the test unless the peer answers "ok...".
  std::string command(const std::string& line) {
    std::string reply = peer_.command(line);
    EXPECT_EQ(reply.rfind("ok", 0), 0u) << line << ": " << reply;
    return reply;
  }
  // How many requests of op the peer has seen.
  int requests(const std::string& op) {
    const std::string reply = command("requests " + op);
    return std::stoi(reply.substr(3));
  }

 private:
  TempDir certDir_;
  PeerProcess peer_;
};

}  // namespace ombrix::test
