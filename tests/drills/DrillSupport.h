#pragma once
// The peers of the fault drills, each in a temporary directory of its own with its test CA, and
// what the drills read from the agent: its change lines and its peak memory.

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/agent/AgentTestPeers.h"
#include "tests/peers/PeerProcess.h"

namespace ombrix::agent::test {

// host:port of an https URL.
inline std::string hostPortOf(const std::string& url) { return url.substr(8, url.find('/', 8) - 8); }

// A vCenter peer (the simulator or the scripted SOAP peer) and the agent's command line for it.
class VcenterPeer {
 public:
  explicit VcenterPeer(std::vector<std::string> argv) : peer_(withCertDir(std::move(argv))) {
    if (tmpdir_) {
      ::setenv("TMPDIR", tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  virtual ~VcenterPeer() = default;

  std::vector<std::string> agent(std::vector<std::string> more) const {
    std::vector<std::string> argv = {OMBRIX_AGENT, "--url", peer_.url(), "--user", "user", "--ca-file", ca()};
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
  }
  std::string ca() const { return dir_.path + "/ca.pem"; }
  std::string host() const { return hostPortOf(peer_.url()); }
  std::string command(const std::string& line) { return peer_.command(line); }
  pid_t pid() const { return peer_.pid(); }

 private:
  std::vector<std::string> withCertDir(std::vector<std::string> argv) {
    // The simulator's model files go below the drill's own directory, also when it is killed; the
    // drill's own TMPDIR comes back once the peer runs.
    if (const char* t = std::getenv("TMPDIR")) tmpdir_ = t;
    ::setenv("TMPDIR", dir_.path.c_str(), 1);
    argv.push_back(argv[0] == OMBRIX_VCSIM ? "-cert-dir" : "--cert-dir");
    argv.push_back(dir_.path);
    return argv;
  }

  TempDir dir_;
  std::optional<std::string> tmpdir_;
  ombrix::test::PeerProcess peer_;
};

// The bundled simulator with its default model. Stopped, it is resumed when the drill ends, so
// that it can end when told to.
class Simulator : public VcenterPeer {
 public:
  // model: the simulator's model flags (README of tests/peers/vcsim); none for the default model.
  explicit Simulator(std::vector<std::string> model = {}) : VcenterPeer(withProgram(std::move(model))) {}
  ~Simulator() override { resume(); }
  void kill() { ::kill(pid(), SIGKILL); }
  void stop() { ::kill(pid(), SIGSTOP); }
  void resume() { ::kill(pid(), SIGCONT); }

 private:
  static std::vector<std::string> withProgram(std::vector<std::string> model) {
    model.insert(model.begin(), OMBRIX_VCSIM);
    return model;
  }
};

class SoapPeer : public VcenterPeer {
 public:
  SoapPeer() : VcenterPeer({OMBRIX_PYTHON, OMBRIX_PEERS_DIR "/soap_peer.py"}) {}
};

// One CA file for the agent that trusts both servers.
inline std::string bothCas(const VcenterPeer& vc, const AgentVshieldPeer& vsm) {
  const std::string both = vsm.ca() + ".both";
  std::ofstream(both) << std::ifstream(vc.ca()).rdbuf() << std::ifstream(vsm.ca()).rdbuf();
  return both;
}

// The change line of a VM renamed to `name`.
inline std::function<bool(const std::string&)> showsName(const std::string& name) {
  return [name](const std::string& l) {
    return l.rfind("vm " + name + " (", 0) == 0 && l.find(") vmName: \"" + name + "\"") != std::string::npos;
  };
}

// Polls `done` until it holds (true) or the time is up (false).
inline bool waitFor(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// How much more memory the agent takes for the same work when built with a sanitizer (redzones
// around every allocation, freed memory held in quarantine); 1 without.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long kSanitizerMemoryFactor = 2;
#else
constexpr long kSanitizerMemoryFactor = 1;
#endif

// The peak resident memory of a running process (VmHWM), in KiB.
inline long peakMemoryKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  throw std::runtime_error("no VmHWM for process " + std::to_string(pid));
}

// A vim25 reply's envelope, for replies written byte by byte.
inline const char* soapEnvelopeOpen() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<soapenv:Envelope "
         "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soapenv:Body>";
}
inline const char* soapEnvelopeClose() { return "</soapenv:Body></soapenv:Envelope>\n"; }

}  // namespace ombrix::agent::test
