// How a distributed port reads: blocked, link status and the counter mapping.

#include <gtest/gtest.h>

#include <functional>

#include "tests/vim25/VimTestObjects.h"
#include "vcenter/internal/PortState.h"
#include "vim25/VimBinding.h"

namespace ombrix::test {
namespace {

using Interface::IntfStatistics;
using Interface::LinkStatus;

// Checks the functions that turn vim25 port data into the agent's own port state, calling them
// directly with no session or inventory. Link status and the blocked flag are checked through
// tables of cases, each run in a loop that prints the case on failure. The counter mapping fills
// one statistics object, converts it once and reads the result back through its getters.
TEST(PortState, LinkIsUpOnlyWhenUpAndNotBlocked) {
  struct Case {
    bool linkUp;
    bool blocked;
    LinkStatus expected;
  };
  const Case cases[] = {
      {true, false, LinkStatus::linkUp},
      {true, true, LinkStatus::linkDown},
      {false, false, LinkStatus::linkDown},
      {false, true, LinkStatus::linkDown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ombrix::internal::dvPortLinkStatus(c.linkUp, c.blocked), c.expected)
        << "linkUp " << c.linkUp << " blocked " << c.blocked;
  }
}

// The flag sits at the end of a chain of pointers, config, setting, blocked and value, and each
// case stops one step further along. A null at any step has to read as not blocked, and so does a
// value that points to false.
TEST(PortState, BlockedOnlyByAPolicyValueThatIsTrue) {
  VimBinding binding;
  struct soap* soap = binding.context();
  // The policy holds a pointer to its value, so these locals are captured by reference and have to
  // outlive the loop that runs the builders.
  bool yes = true;
  bool no = false;
  struct Case {
    const char* what;
    std::function<void(ns2__DistributedVirtualPort&)> build;
    bool blocked;
  };
  const Case cases[] = {
      {"no config", [](ns2__DistributedVirtualPort&) {}, false},
      {"config without setting", [&](ns2__DistributedVirtualPort& p) { p.config = make<ns2__DVPortConfigInfo>(soap); },
       false},
      {"setting without blocked policy",
       [&](ns2__DistributedVirtualPort& p) {
         p.config = make<ns2__DVPortConfigInfo>(soap);
         p.config->setting = make<ns2__VMwareDVSPortSetting>(soap);
       },
       false},
      {"policy without value",
       [&](ns2__DistributedVirtualPort& p) {
         p.config = make<ns2__DVPortConfigInfo>(soap);
         p.config->setting = make<ns2__DVPortSetting>(soap);
         p.config->setting->blocked = make<ns2__BoolPolicy>(soap);
         // With value still null, this shows that the inherited flag alone does not block a port.
         p.config->setting->blocked->inherited = true;
       },
       false},
      {"value false",
       [&](ns2__DistributedVirtualPort& p) {
         p.config = make<ns2__DVPortConfigInfo>(soap);
         p.config->setting = make<ns2__DVPortSetting>(soap);
         p.config->setting->blocked = make<ns2__BoolPolicy>(soap);
         p.config->setting->blocked->value = &no;
       },
       false},
      {"value true",
       [&](ns2__DistributedVirtualPort& p) {
         p.config = make<ns2__DVPortConfigInfo>(soap);
         p.config->setting = make<ns2__VMwareDVSPortSetting>(soap);
         p.config->setting->blocked = make<ns2__BoolPolicy>(soap);
         p.config->setting->blocked->value = &yes;
       },
       true},
  };
  for (const Case& c : cases) {
    // A new port for each case keeps the pointers set by one builder out of the next.
    auto* port = make<ns2__DistributedVirtualPort>(soap);
    c.build(*port);
    EXPECT_EQ(Ombrix::internal::dvPortBlocked(*port), c.blocked) << c.what;
  }
}

TEST(PortState, CountersMapOneByOneAndOctetsAreSixtyFourBitSums) {
  ns2__DistributedVirtualSwitchPortStatistics s;
  // Every vim25 counter its own value; the byte counters above 32 bits.
  const LONG64 big = 5000000000LL;
  s.packetsInMulticast = 1;
  s.packetsOutMulticast = 2;
  s.bytesInMulticast = big + 3;
  s.bytesOutMulticast = big + 4;
  s.packetsInUnicast = 5;
  s.packetsOutUnicast = 6;
  s.bytesInUnicast = big + 7;
  s.bytesOutUnicast = big + 8;
  s.packetsInBroadcast = 9;
  s.packetsOutBroadcast = 10;
  s.bytesInBroadcast = big + 11;
  s.bytesOutBroadcast = big + 12;
  s.packetsInDropped = 13;
  s.packetsOutDropped = 14;
  s.packetsInException = 15;
  s.packetsOutException = 16;
  // These two are set through pointers, unlike the other counters. Their 17 and 18 appear in no
  // expected row, so adding them to the octets would fail the test: inOctets must be exactly
  // 15000000000 + 7 + 3 + 11 = 15000000021.
  LONG64 fromPnic = 17;
  LONG64 toPnic = 18;
  s.bytesInFromPnic = &fromPnic;
  s.bytesOutToPnic = &toPnic;

  const IntfStatistics c = Ombrix::internal::intfStatistics(s);
  struct Row {
    const char* counter;
    // A pointer to the getter lets one loop check every counter. Since the inputs differ, a
    // swapped pair, such as dropped with exception, shows up as 15 where 13 is expected.
    Mox::U64 (IntfStatistics::*get)() const noexcept;
    Mox::U64 expected;
  };
  const Row rows[] = {
      {"outUcastPkts", &IntfStatistics::outUcastPkts, 6},
      {"outMcastPkts", &IntfStatistics::outMcastPkts, 2},
      {"outBcastPkts", &IntfStatistics::outBcastPkts, 10},
      {"inUcastPkts", &IntfStatistics::inUcastPkts, 5},
      {"inMcastPkts", &IntfStatistics::inMcastPkts, 1},
      {"inBcastPkts", &IntfStatistics::inBcastPkts, 9},
      {"outOctets", &IntfStatistics::outOctets, 3 * 5000000000ULL + 8 + 4 + 12},
      {"inOctets", &IntfStatistics::inOctets, 3 * 5000000000ULL + 7 + 3 + 11},
      {"inDiscards", &IntfStatistics::inDiscards, 13},
      {"inErrors", &IntfStatistics::inErrors, 15},
      {"outDiscards", &IntfStatistics::outDiscards, 14},
      {"outErrors", &IntfStatistics::outErrors, 16},
  };
  for (const Row& r : rows) EXPECT_EQ((c.*r.get)(), r.expected) << r.counter;
}

}  // namespace
}  // namespace ombrix::test
