// ombrix-agent against the bundled vCenter simulator and the fake vShield Manager, as a user runs
// it: the JSON of --once compared with what the simulator itself reports through govmomi's client,
// a change made in the simulator seen by --watch, and bad input refused with one clear line.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/agent/AgentProcess.h"
#include "tests/agent/AgentTestPeers.h"
#include "tests/peers/PeerProcess.h"

namespace ombrix::agent::test {
namespace {

using std::chrono::seconds;

// One simulator for the whole suite: the default model, its test CA in a directory of its own.
class AgentEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::string(tempDir());
    vcsim_ = new ombrix::test::PeerProcess({OMBRIX_VCSIM, "-cert-dir", *dir_});
  }
  static void TearDownTestSuite() {
    delete vcsim_;
    std::system(("rm -rf '" + *dir_ + "'").c_str());
    delete dir_;
  }

  static std::string ca() { return *dir_ + "/ca.pem"; }
  static std::vector<std::string> agent(std::vector<std::string> more) {
    std::vector<std::string> argv = {OMBRIX_AGENT, "--url", vcsim_->url(), "--user", "user", "--ca-file", ca()};
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
  }
  static const std::vector<std::string>& password() {
    static const std::vector<std::string> env = {"OMBRIX_PASSWORD=pass", "OMBRIX_TRACE"};
    return env;
  }

  static std::string* dir_;
  static ombrix::test::PeerProcess* vcsim_;
};

std::string* AgentEndToEnd::dir_ = nullptr;
ombrix::test::PeerProcess* AgentEndToEnd::vcsim_ = nullptr;

TEST_F(AgentEndToEnd, OnceJsonIsWhatTheSimulatorReports) {
  const auto r = AgentProcess::run(agent({"--once", "--json", "--hints"}), password());
  ASSERT_TRUE(r.exited && r.status == 0) << r.status << "\n" << r.err;
  EXPECT_NE(r.err.find("synchronised in "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(": 4 hosts, 4 VMs, "), std::string::npos) << r.err;  // the default model

  const std::string json = *dir_ + "/agent.json";
  std::ofstream(json) << r.out;
  const auto check = AgentProcess::run({OMBRIX_VCCHECK, "-url", vcsim_->url(), "-ca", ca(), "-json", json}, password());
  EXPECT_TRUE(check.exited && check.status == 0) << check.out << check.err;
  EXPECT_EQ(check.out.rfind("ok: 4 hosts, 4 VMs, ", 0), 0u) << check.out;
}

TEST_F(AgentEndToEnd, OnceTreeWithTheNetworkHints) {
  const auto r = AgentProcess::run(agent({"--hints"}), password());
  ASSERT_TRUE(r.exited && r.status == 0) << r.err;
  const std::string& t = r.out;
  EXPECT_EQ(t.rfind("vCenter inventory: 4 hosts, 4 VMs, ", 0), 0u) << t;
  for (const char* piece :
       {"\nhost DC0_H0 (host-", "\n  pnic vmnic0  mac ", "  switch vSwitch0\n", "\n  port group VM Network  vlan 0",
        "\n  vmk vmk0  127.0.0.1/8  port group Management Network\n", "\nvm DC0_H0_VM0 (vm-",
        "  port group DC0_DVPG0 (dvportgroup-", "\nswitch DVS0 (dvs-", "\n  port group DVS0-DVUplinks-",
        "\ninterface-to-host map (CDP/LLDP network hints)\n"}) {
    EXPECT_NE(t.find(piece), std::string::npos) << piece << "\n" << t;
  }
  EXPECT_NE(r.err.find("asking every host for its network hints"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
}

// Changes made in the simulator while the agent watches: a scalar, a renamed port group and a NIC
// added to a VM, each as its line.
TEST_F(AgentEndToEnd, WatchShowsAPowerOffARenamedPortGroupAndAnAddedNic) {
  AgentProcess watch(agent({"--watch"}), password());
  watch.waitForLine([](const std::string& l) { return l.rfind("vCenter inventory: ", 0) == 0; }, seconds(120));
  // The VM's line in the tree, to learn its reference.
  const std::string vmLine =
      watch.waitForLine([](const std::string& l) { return l.rfind("vm DC0_H0_VM1 (", 0) == 0; }, seconds(10));
  const std::string vm = vmLine.substr(0, vmLine.find(')') + 1);
  ASSERT_EQ(vcsim_->command("power-off DC0_H0_VM1"), "ok");
  const std::string line = watch.waitForLine(
      [&](const std::string& l) { return l.rfind(vm + " powerState", 0) == 0; }, seconds(60));
  EXPECT_EQ(line, vm + " powerState: false");

  ASSERT_EQ(vcsim_->command("add-nic DC0_H0_VM1 DC0_DVPG0"), "ok");
  const std::string added = watch.waitForLine(
      [&](const std::string& l) { return l.rfind("added " + vm + " nic ", 0) == 0; }, seconds(60));
  EXPECT_GT(added.size(), ("added " + vm + " nic ").size()) << added;

  ASSERT_EQ(vcsim_->command("rename-portgroup DC0_DVPG0 watched-pg"), "ok");
  const std::string renamed = watch.waitForLine(
      [](const std::string& l) { return l.find(" pgName: \"watched-pg\"") != std::string::npos; }, seconds(60));
  EXPECT_EQ(renamed.rfind("port group watched-pg (dvportgroup-", 0), 0u) << renamed;
  // The other tests of this simulator know the port group by its first name, under which the
  // simulator still finds it.
  vcsim_->command("rename-portgroup DC0_DVPG0 DC0_DVPG0");
  watch.signal(SIGINT);  // Ctrl-C ends it cleanly
  const auto r = watch.wait(seconds(30));
  EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
  EXPECT_EQ(r.status, 0) << r.err;
}

// What a user gets wrong: every case ends with a non-zero status, never a crash, and with --quiet
// standard error holds exactly the one line.
TEST_F(AgentEndToEnd, BadInputGivesOneClearLine) {
  const std::string dir = *dir_;
  std::ofstream(dir + "/wrong.pem") << "-----BEGIN CERTIFICATE-----\nnot a certificate\n-----END CERTIFICATE-----\n";
  std::ofstream(dir + "/empty-password");
  const std::string refused = "https://127.0.0.1:1/sdk";
  const std::string host = vcsim_->url().substr(8, vcsim_->url().find("/sdk") - 8);
  const struct {
    std::vector<std::string> argv;
    std::vector<std::string> env;
    int status;
    std::string line;
  } cases[] = {
      {{OMBRIX_AGENT}, {}, 2,
       "ombrix-agent: nothing to connect to: give --url (vCenter), --vshield-url (vShield Manager) or both; see --help"},
      {{OMBRIX_AGENT, "--url", vcsim_->url()}, {}, 2, "ombrix-agent: --url needs --user NAME"},
      {{OMBRIX_AGENT, "--url", vcsim_->url(), "--user", "user"}, {"OMBRIX_PASSWORD"}, 2,
       "ombrix-agent: no vCenter password: give --password-file FILE or set OMBRIX_PASSWORD"},
      {{OMBRIX_AGENT, "--url", vcsim_->url(), "--user", "user", "--password-file", dir + "/no-such-file"}, {}, 2,
       "ombrix-agent: --password-file: cannot read " + dir + "/no-such-file: No such file or directory"},
      {{OMBRIX_AGENT, "--url", vcsim_->url(), "--user", "user", "--password-file", dir + "/empty-password"}, {}, 2,
       "ombrix-agent: --password-file: " + dir + "/empty-password holds no password on its first line"},
      {{OMBRIX_AGENT, "--url", "http://" + host + "/sdk", "--user", "user"}, password(), 2,
       "ombrix-agent: --url: plain http:// is refused, the server must be reached over https://"},
      {{OMBRIX_AGENT, "--url", vcsim_->url(), "--user", "user", "--ca-file", dir + "/missing.pem"}, password(), 2,
       "ombrix-agent: --ca-file: cannot read " + dir + "/missing.pem: No such file or directory"},
      {agent({"--quiet", "--trace", "Ombrix=eleven"}), password(), 2,
       "ombrix-agent: --trace: cannot understand 'Ombrix=eleven' (FACILITY, FACILITY=LEVELS such as Ombrix=0-6,9, or "
       "FACILITY=off)"},
      // A CA that did not sign the simulator's certificate: the system store.
      {{OMBRIX_AGENT, "--url", vcsim_->url(), "--user", "user", "--quiet"}, password(), 1,
       "ombrix-agent: vCenter at " + host +
           ": the server's TLS certificate cannot be verified against the system's trusted CAs (give the CA that "
           "signed it with --ca-file)"},
      {{OMBRIX_AGENT, "--url", vcsim_->url(), "--user", "user", "--quiet", "--ca-file", dir + "/wrong.pem"},
       password(), 1,
       "ombrix-agent: vCenter at " + host + ": TLS cannot be set up with the CAs of " + dir +
           "/wrong.pem (is it a PEM file of CA certificates?)"},
      {agent({"--quiet"}), {"OMBRIX_PASSWORD=wrong"}, 1,
       "ombrix-agent: vCenter at " + host + ": login refused for user 'user': wrong user name or password"},
      {{OMBRIX_AGENT, "--url", refused, "--user", "user", "--ca-file", ca(), "--quiet"}, password(), 1,
       "ombrix-agent: vCenter at 127.0.0.1:1: connection refused (is it the right host and port?)"},
  };
  for (const auto& c : cases) {
    std::string cmd;
    for (const auto& a : c.argv) cmd += a + " ";
    const auto r = AgentProcess::run(c.argv, c.env, seconds(60));
    EXPECT_TRUE(r.exited) << cmd << "ended by signal " << r.status;
    EXPECT_EQ(r.status, c.status) << cmd << "\n" << r.err;
    EXPECT_EQ(lines(r.err), std::vector<std::string>{c.line}) << cmd;
    EXPECT_EQ(r.out, "") << cmd;
  }
}

TEST_F(AgentEndToEnd, WrongCaFromAnotherAuthority) {
  // testca.py's unrelated CA: a valid certificate that did not sign the simulator's.
  const auto ca = AgentProcess::run({OMBRIX_PYTHON, OMBRIX_PEERS_DIR "/testca.py", *dir_ + "/other", "--wrong-ca"});
  ASSERT_EQ(ca.status, 0) << ca.err;
  const auto r = AgentProcess::run(
      {OMBRIX_AGENT, "--url", vcsim_->url(), "--user", "user", "--ca-file", *dir_ + "/other/wrong-ca.pem"}, password());
  EXPECT_TRUE(r.exited && r.status == 1) << r.err;
  const auto l = lines(r.err);
  ASSERT_EQ(l.size(), 2u) << r.err;  // progress, then the error
  EXPECT_NE(l[1].find(": the server's TLS certificate cannot be verified against the CAs of " + *dir_ +
                      "/other/wrong-ca.pem"),
            std::string::npos)
      << l[1];
}

// A vCenter whose process stops keeps its TCP connections up, and the update loop waits for
// changes without a time-out: only the heartbeat notices, and ends the agent for a restart.
TEST_F(AgentEndToEnd, WatchEndsWhenVcenterStopsAnswering) {
  const TempDir tmp;
  const std::string& dir = tmp.path;
  ombrix::test::PeerProcess sim({OMBRIX_VCSIM, "-cert-dir", dir});
  struct Resume {  // a stopped simulator would not end when told to
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{sim.pid()};
  AgentProcess watch({OMBRIX_AGENT, "--url", sim.url(), "--user", "user", "--ca-file", dir + "/ca.pem", "--watch",
                      "--heartbeat-interval", "1", "--heartbeat-timeout", "2"},
                     password());
  watch.waitForLine(isTreeTitle, seconds(120));
  ASSERT_EQ(::kill(sim.pid(), SIGSTOP), 0);
  const auto r = watch.wait(seconds(60));
  ::kill(sim.pid(), SIGCONT);
  EXPECT_TRUE(r.exited) << "ended by signal " << r.status;
  EXPECT_EQ(r.status, 255) << r.err;
  const std::string host = sim.url().substr(8, sim.url().find("/sdk") - 8);
  EXPECT_EQ(linesAfterWatching(r.err),
            std::vector<std::string>{"ombrix-agent: vCenter at " + host +
                                     ": no answer to the heartbeat within 2 s (is vCenter running?); ending with "
                                     "status 255 to be restarted"})
      << r.err;
}

// A session that fails for good ends --watch with one line that names the cause, whether the
// library ends the process (a failed update loop or heartbeat) or the agent does (a heartbeat the
// library would not restart for).
TEST(AgentWatch, AFailedSessionEndsWithOneLineNamingTheCause) {
  const struct {
    const char* command;  // to the scripted peer once the agent watches
    const char* cause;    // in the last line
  } cases[] = {
      {"fault WaitForUpdates \"The host is being shut down\"", "The host is being shut down"},
      {"fault CurrentTime \"Clock unavailable\"", "Clock unavailable"},
      {"reply CurrentTime fault-TryAgain.xml", "Try Again"},
  };
  for (const auto& c : cases) {
    const TempDir tmp;
    const std::string& dir = tmp.path;
    ombrix::test::PeerProcess peer({OMBRIX_PYTHON, OMBRIX_PEERS_DIR "/soap_peer.py", "--cert-dir", dir});
    ASSERT_EQ(peer.command("reply WaitForUpdates WaitForUpdates-updateset.xml"), "ok");
    AgentProcess watch({OMBRIX_AGENT, "--url", peer.url(), "--user", "user", "--ca-file", dir + "/ca.pem", "--watch",
                        "--heartbeat-interval", "1"},
                       {"OMBRIX_PASSWORD=pass", "OMBRIX_TRACE"});
    watch.waitForLine(isTreeTitle, seconds(60));
    ASSERT_EQ(peer.command(c.command), "ok");
    const auto r = watch.wait(seconds(60));
    EXPECT_TRUE(r.exited) << c.command << ": ended by signal " << r.status;
    EXPECT_EQ(r.status, 255) << c.command << "\n" << r.err;
    const auto end = linesAfterWatching(r.err);
    ASSERT_EQ(end.size(), 1u) << c.command << "\n" << r.err;
    EXPECT_EQ(end[0].rfind("ombrix-agent: vCenter at 127.0.0.1:", 0), 0u) << end[0];
    EXPECT_NE(end[0].find(c.cause), std::string::npos) << end[0];
    EXPECT_NE(end[0].find("; ending with status 255 to be restarted"), std::string::npos) << end[0];
  }
}

const char kHeartbeat[] = "/api/2.0/global/heartbeat";

std::size_t heartbeats(const std::vector<std::string>& targets) {
  return static_cast<std::size_t>(std::count(targets.begin(), targets.end(), kHeartbeat));
}

// A vShield Manager that answers slowly must not hold back vCenter's change lines.
TEST_F(AgentEndToEnd, SlowVshieldDoesNotDelayVcenterChanges) {
  AgentVshieldPeer vsm;
  // One CA file for both servers: the simulator's CA and the manager's.
  const std::string both = *dir_ + "/both-ca.pem";
  std::ofstream(both) << std::ifstream(ca()).rdbuf() << std::ifstream(vsm.ca()).rdbuf();
  std::vector<std::string> argv = agent({"--watch", "--vshield-url", vsm.url(), "--vshield-user", "admin",
                                         "--vshield-interval", "1", "--ca-file", both});
  AgentProcess watch(argv, {"OMBRIX_PASSWORD=pass", "OMBRIX_VSHIELD_PASSWORD=default", "OMBRIX_TRACE"});
  watch.waitForLine(isTreeTitle, seconds(120));
  watch.waitForLine([](const std::string& l) { return l == "vShield model"; }, seconds(60));
  // The next heartbeat is held for longer than this test waits for the change line.
  const std::size_t before = heartbeats(vsm.requests());
  ASSERT_EQ(vsm.command(std::string("slow ") + kHeartbeat + " 90"), "ok");
  for (int i = 0; i < 300 && heartbeats(vsm.requests()) <= before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GT(heartbeats(vsm.requests()), before) << "the slow heartbeat was never asked for";
  ASSERT_EQ(vcsim_->command("rename-vm DC0_H0_VM0 renamed-while-vshield-is-slow"), "ok");
  const std::string line = watch.waitForLine(
      [](const std::string& l) { return l.find(" vmName: \"renamed-while-vshield-is-slow\"") != std::string::npos; },
      seconds(45));
  EXPECT_EQ(line.rfind("vm renamed-while-vshield-is-slow (vm-", 0), 0u) << line;
  watch.signal(SIGINT);
  const auto r = watch.wait(seconds(30));
  EXPECT_TRUE(r.exited && r.status == 0) << r.status << "\n" << r.err;
}

// --once fails when the heartbeat fails, and then asks for nothing else; a kind that fails after
// a good heartbeat is a warning, and the others are still printed.
TEST(AgentVshield, OnceFailsOnlyOnTheHeartbeat) {
  AgentVshieldPeer vsm;
  const std::vector<std::string> argv = vsm.agent({"--json"});
  const std::vector<std::string> env = {"OMBRIX_VSHIELD_PASSWORD=default"};

  ASSERT_EQ(vsm.command("status /api/2.0/vdn/scopes 500"), "ok");
  auto r = AgentProcess::run(argv, env);
  EXPECT_TRUE(r.exited && r.status == 0) << r.status << "\n" << r.err;
  EXPECT_NE(r.err.find("warning: 1 of 6 vShield Manager requests failed; the last: "), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\"virtualwire-1\": {"), std::string::npos) << r.out;

  const std::size_t before = vsm.requests().size();
  ASSERT_EQ(vsm.command(std::string("status ") + kHeartbeat + " 503"), "ok");
  r = AgentProcess::run(argv, env);
  EXPECT_TRUE(r.exited && r.status == 1) << r.status << "\n" << r.err;
  EXPECT_EQ(r.out, "");
  const auto targets = vsm.requests();
  EXPECT_EQ(std::vector<std::string>(targets.begin() + static_cast<std::ptrdiff_t>(before), targets.end()),
            std::vector<std::string>{kHeartbeat});
}

// With --watch a heartbeat that fails is a warning, and the kinds of that poll are not asked for.
TEST(AgentVshield, WatchSkipsThePollAfterAFailedHeartbeat) {
  AgentVshieldPeer vsm;
  AgentProcess watch(vsm.agent({"--watch", "--vshield-interval", "1"}), {"OMBRIX_VSHIELD_PASSWORD=default"});
  watch.waitForLine([](const std::string& l) { return l == "vShield model"; }, seconds(60));
  const std::size_t before = heartbeats(vsm.requests());
  ASSERT_EQ(vsm.command(std::string("status ") + kHeartbeat + " 503"), "ok");
  std::vector<std::string> targets;
  for (int i = 0; i < 300 && heartbeats(targets = vsm.requests()) < before + 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  watch.signal(SIGINT);
  const auto r = watch.wait(seconds(30));
  EXPECT_TRUE(r.exited && r.status == 0) << r.status << "\n" << r.err;
  // Only a failed heartbeat is followed straight by the next poll's heartbeat.
  bool skipped = false;
  for (std::size_t i = 1; i < targets.size(); ++i) skipped = skipped || (targets[i - 1] == kHeartbeat && targets[i] == kHeartbeat);
  EXPECT_TRUE(skipped) << vsm.command("requests");
  EXPECT_NE(r.err.find("warning: the vShield Manager heartbeat failed, so the rest of this poll is skipped: "
                       "vShield Manager at "),
            std::string::npos)
      << r.err;
}

// The next generation of replies while the agent watches: a segment's changed multicast address,
// a range's changed end and the addresses of a new segment and a new range each give their line.
TEST(AgentVshield, WatchShowsChangedAndNewMulticastAddresses) {
  AgentVshieldPeer vsm;
  AgentProcess watch(vsm.agent({"--watch", "--vshield-interval", "1"}), {"OMBRIX_VSHIELD_PASSWORD=default"});
  watch.waitForLine([](const std::string& l) { return l == "vShield model"; }, seconds(60));
  ASSERT_EQ(vsm.command("serve /api/2.0/vdn/virtualwires virtual-wires-updated.xml"), "ok");
  ASSERT_EQ(vsm.command("serve /api/2.0/vdn/config/multicasts multicast-ranges-updated.xml"), "ok");
  std::set<std::string> missing = {
      "segment application tier (virtualwire-2) multicastIpAddr: \"239.0.0.12\"",
      "segment db tier (virtualwire-3) multicastIpAddr: \"239.0.0.3\"",
      "multicast range mcast range 1 (1) end: \"239.0.1.255\"",
      "added multicast range 3",
      "multicast range mcast range 3 (3) begin: \"239.3.0.0\"",
      "multicast range mcast range 3 (3) end: \"239.3.0.15\"",
  };
  watch.waitForLine([&](const std::string& l) { return missing.erase(l) && missing.empty(); }, seconds(60));
  watch.signal(SIGINT);
  const auto r = watch.wait(seconds(30));
  EXPECT_TRUE(r.exited && r.status == 0) << r.status << "\n" << r.err;
}

TEST(AgentVshield, OncePollsTheFiveKindsAndTheHeartbeat) {
  AgentVshieldPeer vsm;
  const std::vector<std::string> argv = vsm.agent({"--json"});
  auto r = AgentProcess::run(argv, {"OMBRIX_VSHIELD_PASSWORD=default"});
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  for (const char* piece : {"\"vs\": {", "\"virtualwire-1\": {", "\"vni\": 5001", "\"vdnscope-1\": {",
                            "\"begin\": \"239.0.0.0\"", "\"domain-c7\": {"}) {
    EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n" << r.out;
  }
  r = AgentProcess::run(argv, {"OMBRIX_VSHIELD_PASSWORD=wrong"});
  EXPECT_TRUE(r.exited && r.status == 1) << r.err;
  EXPECT_NE(r.err.find("login refused for user 'admin' (HTTP 401)"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace ombrix::agent::test
