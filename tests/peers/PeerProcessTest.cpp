/*
 * Drives PeerProcess with short shell scripts and one real Python peer, so starting, talking to
 * and stopping a child are tried on live processes. The constructor takes the first output line as
 * the URL, each command then waits for one reply line, and leaving the scope stops and reaps the
 * child.
 */
#include "tests/peers/PeerProcess.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace {

using ombrix::test::PeerProcess;

// A shell stands in for a peer: first line is the "URL", then one reply per command.
const char* kEcho = "echo https://127.0.0.1:1/x; while read l; do echo \"got $l\"; done";

TEST(PeerProcess, ReadsUrlAndAnswersCommands) {
  pid_t pid;
  {
    PeerProcess p({"sh", "-c", kEcho});
    EXPECT_EQ(p.url(), "https://127.0.0.1:1/x");
    EXPECT_EQ(p.command("one"), "got one");
    EXPECT_EQ(p.command("two words"), "got two words");
    pid = p.pid();
    EXPECT_GT(pid, 0);
  }
  // Signal 0 only probes for existence. A zombie would still be found, so this also shows that the
  // destructor reaped the child.
  EXPECT_NE(::kill(pid, 0), 0) << "peer still running after destruction";
}

// An ignored SIGTERM stays ignored in the sleeps the shell starts, so the destructor waits out its
// five seconds and then ends the group with SIGKILL.
TEST(PeerProcess, PeerIgnoringSigtermIsKilled) {
  PeerProcess p({"sh", "-c", "trap '' TERM; echo up; sleep 100 & wait; sleep 100"});
  EXPECT_EQ(p.url(), "up");
}

TEST(PeerProcess, StartFailuresThrowWithStderrTail) {
  struct Case {
    std::vector<std::string> argv;
    std::chrono::seconds timeout;
    const char* expect;
  };
  const Case cases[] = {
      {{"/nonexistent/peer"}, std::chrono::seconds(5), "cannot start"},
      {{"sh", "-c", "echo broken config >&2; exit 3"}, std::chrono::seconds(5), "broken config"},
      {{"sh", "-c", "echo still starting >&2; exec sleep 30"}, std::chrono::seconds(1), "still starting"},
  };
  for (const auto& c : cases) {
    try {
      PeerProcess p(c.argv, c.timeout);
      ADD_FAILURE() << "no exception for " << c.argv.back();
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
    }
  }
}

TEST(PeerProcess, CommandToDeadPeerThrows) {
  PeerProcess p({"sh", "-c", "echo up; read l; exit 0"});
  EXPECT_THROW(p.command("bye"), std::runtime_error);  // EOF instead of a reply
  // The end of file seen above stays recorded, so even a write that got through would end in a
  // throw.
  EXPECT_THROW(p.command("again"), std::runtime_error);  // EPIPE, not SIGPIPE
}

// The real peers read their commands from the socket pair PeerProcess gives them as stdin.
TEST(PeerProcess, DrivesTheSoapPeer) {
  std::string caDir = ::testing::TempDir() + "peer-process-ca-" + std::to_string(::getpid());
  PeerProcess p({OMBRIX_PYTHON, OMBRIX_PEERS_DIR "/soap_peer.py", "--cert-dir", caDir});
  // rfind with position 0 tests for a prefix; the port after it varies.
  EXPECT_EQ(p.url().rfind("https://127.0.0.1:", 0), 0u) << p.url();
  EXPECT_EQ(p.command("requests"), "ok 0");
  EXPECT_EQ(p.command("stall CurrentTime"), "ok");
  EXPECT_EQ(p.command("bogus").rfind("error ", 0), 0u);
  std::filesystem::remove_all(caDir);
}

}  // namespace
