#pragma once
// What the end-to-end tests of ombrix-agent share: temporary directories, the fake vShield Manager
// with its CA, and reading the agent's output.

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/peers/PeerProcess.h"

namespace ombrix::agent::test {

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

inline std::string tempDir() {
  char tmpl[] = "/tmp/ombrix-agent-e2e-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  return tmpl;
}

// A temporary directory for a peer's CA, removed with its contents at the end of the scope.
struct TempDir {
  std::string path = tempDir();
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
};

inline bool isTreeTitle(const std::string& l) { return l.rfind("vCenter inventory: ", 0) == 0; }

// Standard error from the line that starts watching on: with the session failed, the one line
// that names the cause.
inline std::vector<std::string> linesAfterWatching(const std::string& err) {
  const auto all = lines(err);
  auto it = std::find(all.begin(), all.end(), "ombrix-agent: watching for changes; Ctrl-C ends");
  return it == all.end() ? all : std::vector<std::string>(it + 1, all.end());
}

// The fake vShield Manager with its CA, and the agent's arguments for it.
class AgentVshieldPeer {
 public:
  AgentVshieldPeer() : vsm_({OMBRIX_PYTHON, OMBRIX_PEERS_DIR "/vshield_peer.py", "--cert-dir", dir_.path}) {}

  // The agent's command line for the manager alone.
  std::vector<std::string> agent(std::vector<std::string> more) const {
    std::vector<std::string> argv = {OMBRIX_AGENT, "--vshield-url", vsm_.url(), "--vshield-user", "admin",
                                     "--ca-file", ca()};
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
  }
  std::string ca() const { return dir_.path + "/ca.pem"; }
  const std::string& url() const { return vsm_.url(); }
  std::string command(const std::string& line) { return vsm_.command(line); }
  // The request targets the manager has received, in order.
  std::vector<std::string> requests() {
    std::istringstream in(vsm_.command("requests"));
    std::vector<std::string> out;
    std::string word;
    in >> word >> word;  // "ok COUNT"
    while (in >> word) out.push_back(word);
    return out;
  }

 private:
  TempDir dir_;
  ombrix::test::PeerProcess vsm_;
};

}  // namespace ombrix::agent::test
