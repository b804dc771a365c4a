#pragma once
// The fake vShield Manager on loopback, with a certificate from the test CA.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/peers/PeerProcess.h"
#include "tests/vshield/Captures.h"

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

// An https URL of a loopback port nobody listens on: bound, named and closed again.
inline std::string closedPortUrl() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("no loopback port");
  }
  ::close(fd);
  return "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
}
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

}  // namespace Ombrix::test
