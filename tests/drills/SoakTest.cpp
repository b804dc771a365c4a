// A soak of ombrix-agent: --watch --hints with a vShield Manager poll while the simulator makes a
// few thousand changes (renames, NIC additions, port link changes, migrations, power-offs). Under
// ThreadSanitizer (the TSan stage builds the agent so too) no report may appear, and every rename
// shows exactly once.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/agent/AgentProcess.h"
#include "tests/agent/AgentTestPeers.h"
#include "tests/drills/DrillSupport.h"

namespace ombrix::agent::test {
namespace {

using std::chrono::seconds;

constexpr int kVmsPerPlace = 8;  // on the standalone host and in the cluster
constexpr int kRounds = 30;  // some 2,000 changes, under 3 minutes under ThreadSanitizer

std::vector<std::string> vmNames() {
  std::vector<std::string> names;
  for (int i = 0; i < kVmsPerPlace; ++i) {
    names.push_back("DC0_H0_VM" + std::to_string(i));
    names.push_back("DC0_C0_RP0_VM" + std::to_string(i));
  }
  return names;
}

// The new name in a VM's rename line, else "".
std::string shownName(const std::string& line) {
  const std::string mark = ") vmName: \"";
  const size_t at = line.find(mark);
  if (line.rfind("vm ", 0) != 0 || at == std::string::npos || line.back() != '"') return "";
  return line.substr(at + mark.size(), line.size() - at - mark.size() - 1);
}

TEST(Soak, WatchWithHintsAndVshieldThroughThousandsOfChanges) {
  Simulator sim({"-vm", std::to_string(kVmsPerPlace)});
  AgentVshieldPeer vsm;
  AgentProcess watch(sim.agent({"--watch", "--hints", "--heartbeat-interval", "1", "--vshield-url", vsm.url(),
                                "--vshield-user", "admin", "--vshield-interval", "1", "--ca-file", bothCas(sim, vsm)}),
                     {"OMBRIX_PASSWORD=pass", "OMBRIX_VSHIELD_PASSWORD=default", "OMBRIX_TRACE"});
  watch.waitForLine(isTreeTitle, seconds(180));

  std::vector<std::string> names = vmNames();
  const char* hosts[] = {"DC0_H0", "DC0_C0_H0", "DC0_C0_H1", "DC0_C0_H2"};
  std::vector<std::string> renamed;
  const auto change = [&](const std::string& command) { EXPECT_EQ(sim.command(command), "ok") << command; };
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::string> pending;
    for (size_t v = 0; v < names.size(); ++v) {
      const std::string next = "soak-" + std::to_string(round) + "-" + std::to_string(v);
      change("rename-vm " + names[v] + " " + next);
      names[v] = next;
      pending.push_back(next);
      change("post-event DvsPortLinkDownEvent " + std::to_string(v));
      change("post-event DvsPortLinkUpEvent " + std::to_string(v));
      change(std::string("post-event ") + (v % 2 ? "VmBeingHotMigratedEvent " : "VmMigratedEvent ") + next + " " +
             hosts[(round + v) % 4]);
      if (round % 8 == 1 && v % 4 == 0) change("add-nic " + next + " DC0_DVPG0");
      if (round == kRounds / 2 && v % 3 == 0) change("power-off " + next);
    }
    // Each round's renames must show before the next round renames the same VMs again, or the
    // simulator would report only the last name of a VM.
    std::set<std::string> waiting(pending.begin(), pending.end());
    watch.waitForLine(
        [&](const std::string& l) {
          waiting.erase(shownName(l));
          return waiting.empty();
        },
        seconds(120));
    renamed.insert(renamed.end(), pending.begin(), pending.end());
  }
  watch.signal(SIGINT);
  const auto r = watch.wait(seconds(60));
  EXPECT_TRUE(r.exited && r.status == 0) << r.status << "\n" << r.err;
  EXPECT_EQ(r.err.find("ThreadSanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;

  std::map<std::string, int> shown;
  for (const std::string& line : lines(r.out)) ++shown[shownName(line)];
  for (const std::string& name : renamed) EXPECT_EQ(shown[name], 1) << name;
}

}  // namespace
}  // namespace ombrix::agent::test
