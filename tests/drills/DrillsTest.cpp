// Fault drills of ombrix-agent: the servers killed, stopped, cut short, silent, slow and oversize,
// each against real peers on loopback with verified TLS. Every drill waits for lines, never for a
// guessed time, and bounds every wait.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/agent/AgentProcess.h"
#include "tests/agent/AgentTestPeers.h"
#include "tests/drills/DrillSupport.h"
#include "tests/peers/PeerProcess.h"

namespace ombrix::agent::test {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> kEnv = {"OMBRIX_PASSWORD=pass", "OMBRIX_VSHIELD_PASSWORD=default", "OMBRIX_TRACE"};
const char kRestartEnd[] = "; ending with status 255 to be restarted";

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

bool endsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The simulator is killed while the agent follows a stream of renames: the update loop's call
// fails at once, and the agent ends for a restart with one line that names the broken connection.
TEST(Drills, SimulatorKilledInTheUpdateStream) {
  Simulator sim;
  // The heartbeat would notice too; here only the update loop may.
  AgentProcess watch(sim.agent({"--watch", "--heartbeat-interval", "3600"}), kEnv);
  watch.waitForLine(isTreeTitle, seconds(120));
  ASSERT_EQ(sim.command("rename-vm DC0_H0_VM0 stream-0"), "ok");
  watch.waitForLine(showsName("stream-0"), seconds(60));
  for (int i = 1; i <= 20; ++i) {
    ASSERT_EQ(sim.command("rename-vm stream-" + std::to_string(i - 1) + " stream-" + std::to_string(i)), "ok");
  }
  const auto killed = Clock::now();
  sim.kill();
  const auto r = watch.wait(seconds(120));
  const double took = secondsSince(killed);
  EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_LT(took, 15.0) << r.err;
  const auto end = linesAfterWatching(r.err);
  ASSERT_EQ(end.size(), 1u) << r.err;
  // The peer closed the connection: that is no time-out.
  EXPECT_EQ(end[0], "ombrix-agent: vCenter at " + sim.host() +
                        ": the server closed the connection during WaitForUpdates (did vCenter stop or restart?)" +
                        kRestartEnd);
}

// Stopped for less than the heartbeat's time-out, the simulator is only slow: nothing is lost and
// the next change shows. Stopped past it, the agent ends for a restart.
TEST(Drills, SimulatorStoppedShorterAndLongerThanTheHeartbeat) {
  Simulator sim;
  AgentProcess watch(sim.agent({"--watch", "--heartbeat-interval", "1", "--heartbeat-timeout", "8"}), kEnv);
  watch.waitForLine(isTreeTitle, seconds(120));
  ASSERT_EQ(sim.command("rename-vm DC0_H0_VM0 before-the-stop"), "ok");
  sim.stop();
  std::this_thread::sleep_for(seconds(3));  // the fault itself: three heartbeats go unanswered meanwhile
  sim.resume();
  watch.waitForLine(showsName("before-the-stop"), seconds(60));
  ASSERT_EQ(sim.command("rename-vm before-the-stop after-the-stop"), "ok");
  watch.waitForLine(showsName("after-the-stop"), seconds(60));

  const auto stopped = Clock::now();
  sim.stop();
  const auto r = watch.wait(seconds(90));
  const double took = secondsSince(stopped);
  sim.resume();
  EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_GE(took, 7.0);
  EXPECT_EQ(linesAfterWatching(r.err),
            std::vector<std::string>{"ombrix-agent: vCenter at " + sim.host() +
                                     ": no answer to the heartbeat within 8 s (is vCenter running?)" + kRestartEnd})
      << r.err;
}

// A reply that stops half-way on a connection the peer keeps open is a client time-out: on a
// connected session the restart path, at the connect a failed connection; the line says so.
TEST(Drills, ReplyCutShortIsAClientTimeout) {
  const struct {
    const char* command;  // given once the agent watches (or, with once, before it starts)
    bool once;
    int status;
  } cases[] = {
      {"partial WaitForUpdates WaitForUpdates-updateset.xml", false, 255},  // the update loop, half a body
      {"partial CurrentTime CurrentTime.xml 0", false, 255},                // the heartbeat, headers only
      {"partial RetrieveServiceContent RetrieveServiceContent.xml", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    SoapPeer peer;
    ASSERT_EQ(peer.command("reply WaitForUpdates WaitForUpdates-updateset.xml"), "ok");
    if (c.once) {
      ASSERT_EQ(peer.command(c.command), "ok");
    }
    AgentProcess agent(peer.agent({c.once ? "--once" : "--watch", "--vcenter-timeout", "2", "--heartbeat-interval",
                                   "1", "--heartbeat-timeout", "60"}),
                       kEnv);
    if (!c.once) {
      agent.waitForLine(isTreeTitle, seconds(60));
      ASSERT_EQ(peer.command(c.command), "ok");
    }
    const auto cut = Clock::now();
    const auto r = agent.wait(seconds(90));
    EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_GE(secondsSince(cut), 1.9);
    const auto end = linesAfterWatching(r.err);
    ASSERT_FALSE(end.empty()) << r.err;
    const std::string expected = "ombrix-agent: vCenter at " + peer.host() + ": no answer in time";
    EXPECT_EQ(end.back(), c.once ? expected : expected + kRestartEnd) << r.err;
  }
}

// A listening socket nobody serves: the kernel completes the TCP handshake, the TLS handshake
// never gets an answer.
class BlackHole {
 public:
  BlackHole() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
      throw std::runtime_error("black-hole listener");
    }
    port_ = ntohs(a.sin_port);
  }
  ~BlackHole() { ::close(fd_); }
  std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(Drills, ListenerThatNeverAnswersTheTlsHandshake) {
  const TempDir tmp;
  const auto ca = AgentProcess::run({OMBRIX_PYTHON, OMBRIX_PEERS_DIR "/testca.py", tmp.path});
  ASSERT_EQ(ca.status, 0) << ca.err;
  const BlackHole hole;
  const std::string caFile = tmp.path + "/ca.pem";
  const struct {
    std::vector<std::string> argv;
    double atLeast;  // the time-out in force
    std::string line;
  } cases[] = {
      {{OMBRIX_AGENT, "--url", "https://" + hole.hostPort() + "/sdk", "--user", "user", "--ca-file", caFile,
        "--vcenter-timeout", "2", "--quiet"},
       1.9, "ombrix-agent: vCenter at " + hole.hostPort() + ": no answer in time"},
      // The vShield client's connect time-out (10 s) covers the handshake.
      {{OMBRIX_AGENT, "--vshield-url", "https://" + hole.hostPort(), "--vshield-user", "admin", "--ca-file", caFile,
        "--quiet"},
       9.9, "ombrix-agent: vShield Manager at " + hole.hostPort() + ": no answer in time (timed out: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv[1]);
    const auto start = Clock::now();
    const auto r = AgentProcess::run(c.argv, kEnv, seconds(90));
    const double took = secondsSince(start);
    EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, c.atLeast + 30);
    const auto l = lines(r.err);
    ASSERT_EQ(l.size(), 1u) << r.err;
    EXPECT_EQ(l[0].rfind(c.line, 0), 0u) << l[0];
  }
}

// A vShield Manager that never finishes one reply holds back none of vCenter's change lines.
TEST(Drills, StalledVshieldReplyDoesNotHoldBackVcenter) {
  Simulator sim;
  AgentVshieldPeer vsm;
  ASSERT_EQ(vsm.command("slow /api/2.0/vdn/virtualwires 600"), "ok");
  AgentProcess watch(sim.agent({"--watch", "--vshield-url", vsm.url(), "--vshield-user", "admin",
                                "--vshield-interval", "1", "--ca-file", bothCas(sim, vsm)}),
                     kEnv);
  watch.waitForLine(isTreeTitle, seconds(120));
  // The stalled request is under way before vCenter changes.
  ASSERT_TRUE(waitFor([&] {
    const auto t = vsm.requests();
    return std::find(t.begin(), t.end(), "/api/2.0/vdn/virtualwires") != t.end();
  })) << vsm.command("requests");
  ASSERT_EQ(sim.command("rename-vm DC0_H0_VM0 while-vshield-stalls"), "ok");
  watch.waitForLine(showsName("while-vshield-stalls"), seconds(30));
  ASSERT_EQ(sim.command("power-off while-vshield-stalls"), "ok");
  watch.waitForLine([](const std::string& l) { return l.rfind("vm while-vshield-stalls (", 0) == 0 &&
                                                      endsWith(l, " powerState: false"); },
                    seconds(30));
  watch.signal(SIGINT);
  const auto r = watch.wait(seconds(30));
  EXPECT_TRUE(r.exited && r.status == 0) << r.status << "\n" << r.err;
}

// Waits until the agent shows `ready`, reads its peak memory and ends it with Ctrl-C: the peak in
// KiB, and its standard error.
std::pair<long, std::string> peakUntil(AgentProcess& watch, const std::function<bool(const std::string&)>& ready) {
  watch.waitForLine(ready, seconds(120));
  const long peak = peakMemoryKiB(watch.pid());
  watch.signal(SIGINT);
  const auto r = watch.wait(seconds(30));
  EXPECT_TRUE(r.exited && r.status == 0) << r.status << "\n" << r.err;
  return {peak, r.err};
}

// Oversize and pathological replies are refused with a line that says why, and the agent's peak
// memory stays within the bound of the limit that refused them.
TEST(Drills, OversizeAndPathologicalVshieldReplies) {
  constexpr long kLimit = 1 << 20;  // --vshield-max-reply
  const auto peakKiB = [&](const std::string& command) {
    AgentVshieldPeer vsm;
    if (!command.empty()) {
      EXPECT_EQ(vsm.command(command), "ok");
    }
    AgentProcess watch(vsm.agent({"--watch", "--vshield-interval", "3600", "--vshield-max-reply",
                                  std::to_string(kLimit)}),
                       kEnv);
    return peakUntil(watch, [](const std::string& l) { return l == "vShield model"; });
  };
  const long base = peakKiB("").first;
  const struct {
    const char* command;
    const char* cause;
  } cases[] = {
      // 64 times the limit; a well-formed list
      {"large /api/2.0/vdn/virtualwires 67108864",
       "the reply to api/2.0/vdn/virtualwires is too large: reply over the size limit of 1048576 bytes"},
      // within the limit, but empty elements only: its tree would be many times the limit
      {"dense /api/2.0/vdn/virtualwires 1000000",
       "the reply to api/2.0/vdn/virtualwires cannot be used: reply too dense"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto [peak, err] = peakKiB(c.command);
    EXPECT_NE(err.find("warning: 1 of 6 vShield Manager requests failed; the last: "), std::string::npos) << err;
    EXPECT_NE(err.find(c.cause), std::string::npos) << err;
    // The library holds at most some ten times the limit for one reply.
    EXPECT_LT(peak - base, kSanitizerMemoryFactor * 10 * kLimit / 1024)
        << "peak " << peak << " KiB, without the reply " << base << " KiB";
  }
}

// The same on the vCenter side, on the second session's network hints, which fail alone: a string
// far over the string bound, and a page that is no SOAP message.
TEST(Drills, OversizeAndPathologicalVcenterReplies) {
  const TempDir tmp;
  const std::string longString = tmp.path + "/long-string.xml";
  const std::string html = OMBRIX_FIXTURES_DIR "/vim25/page-ServiceUnavailable.html";
  {
    std::ofstream out(longString);
    out << soapEnvelopeOpen() << "<QueryNetworkHintResponse xmlns=\"urn:vim25\"><returnval><device>"
        << std::string(64u << 20, 'n') << "</device></returnval></QueryNetworkHintResponse>" << soapEnvelopeClose();
  }
  const auto run = [&](const std::string& file) {
    SoapPeer peer;
    EXPECT_EQ(peer.command("reply WaitForUpdates WaitForUpdates-updateset.xml"), "ok");
    if (!file.empty()) {
      EXPECT_EQ(peer.command("page QueryNetworkHint 200 " + file + " \"text/xml; charset=utf-8\""), "ok");
    }
    AgentProcess watch(peer.agent({"--watch", "--hints", "--heartbeat-interval", "3600"}), kEnv);
    return peakUntil(watch, isTreeTitle);
  };
  const long base = run("").first;
  const struct {
    std::string file;
    const char* cause;
  } cases[] = {
      {longString, "QueryNetworkHint failed: QueryNetworkHint vim25 reply refused: it holds a string longer than the "
                   "limit of 1048576 bytes (VimSessionOptions::maxStringBytes)"},
      {html, "QueryNetworkHint failed: QueryNetworkHint vim25 reply is no SOAP message: HTTP/1.1 200 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto [peak, err] = run(c.file);
    EXPECT_NE(err.find("ombrix-agent: warning: network hints: 1 host did not answer QueryNetworkHint; the last: "
                       "vCenter at 127.0.0.1:"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(c.cause), std::string::npos) << err;
    // The string is refused as it comes: nothing near its 64 MiB is ever held.
    EXPECT_LT(peak - base, kSanitizerMemoryFactor * 16 * 1024)
        << "peak " << peak << " KiB, without the reply " << base << " KiB";
  }
}

}  // namespace
}  // namespace ombrix::agent::test
