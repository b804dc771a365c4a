/*
 * Checks throttled logging: a handle carries a message's format and throttling numbers, and
 * Mox::log fills the format and either hands the text to the current sink or drops the call. The
 * fixture installs a sink that collects finished lines in a vector, so a dropped call shows up as
 * a missing entry. The tests outside the fixture ask a handle directly, with clock values of their
 * own, or read what the default sink writes to stderr. The sink is shared by the whole process, so
 * each fixture test has to put it back.
 */
#include "mox/Log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Mox::LogHandle;
using Mox::String8;

struct LogTest : ::testing::Test {
  void SetUp() override {
    Mox::logSinkIs([this](const Mox::LogRecord& r) { lines.push_back(r.handle.name().str() + ": " + r.text.str()); });
  }
  // The installed lambda captures this fixture; left in place, a later log call would write into a
  // destroyed vector.
  void TearDown() override { Mox::logSinkIs(nullptr); }
  std::vector<std::string> lines;
};

TEST_F(LogTest, ThrottledPerMessageAndLeadingArguments) {
  LogHandle end("OMBRIX_VMOTION_END", 6, "VM %s migrated to %s.", "Vmotion completed on the VM", Mox::NoActionRequired,
                3600.0, 1.0, 0);
  LogHandle other("OTHER", 6, "VM %s migrated to %s.", "", "", 3600.0, 1.0, 0);
  Mox::log(end, "vm1", "hostA");
  Mox::log(end, "vm1", "hostB");  // same first argument: same key, dropped
  Mox::log(end, "vm2", "hostA");  // another key
  Mox::log(other, "vm1", "hostA");  // another message
  EXPECT_EQ(lines, (std::vector<std::string>{"OMBRIX_VMOTION_END: VM vm1 migrated to hostA.",
                                             "OMBRIX_VMOTION_END: VM vm2 migrated to hostA.",
                                             "OTHER: VM vm1 migrated to hostA."}));
}

TEST_F(LogTest, KeyWidthAndIntervalZero) {
  // d1 is the interval in seconds and d2 how many leading arguments form the key. With d2 1 all
  // three calls share key a, so one is logged; with 2 only the repeated (a,b) is dropped. Both -1
  // and 5 act as "all arguments", 0 puts every call under one key, and d1 0 turns throttling off.
  struct Case {
    double d1, d2;
    int logged;  // of: (a,b) (a,c) (a,b)
  };
  for (Case c : {Case{0, 1, 3}, Case{3600, 1, 1}, Case{3600, 2, 2}, Case{3600, -1, 2}, Case{3600, 5, 2},
                 Case{3600, 0, 1}}) {
    lines.clear();
    // A new handle per case starts with no remembered keys, although name and arguments repeat
    // from case to case.
    LogHandle h("M", 3, "%s %s", "", "", c.d1, c.d2, 0);
    Mox::log(h, "a", "b");
    Mox::log(h, "a", "c");
    Mox::log(h, "a", "b");
    EXPECT_EQ(static_cast<int>(lines.size()), c.logged) << "d1 " << c.d1 << " d2 " << c.d2;
  }
}

TEST_F(LogTest, CallWithoutArgumentsIsJudgedUnderKeyZero) {
  LogHandle restart("OMBRIX_AGENT_RESTART", 3, "Agent restarting due to network error.", "", "", 60.0, 1.0, 0);
  Mox::log(restart);
  Mox::log(restart);
  EXPECT_EQ(lines.size(), 1u);
  // The two calls above were judged under this same value, the id hash combined with key 0, so the
  // 60 seconds are already running.
  EXPECT_FALSE(restart.okToLog(restart.idHash() ^ 0));
}

TEST_F(LogTest, ResetThrottlingStartsEveryHandleAfresh) {
  LogHandle a("A", 3, "%s", "", "", 3600.0, 1.0, 0);
  LogHandle b("B", 3, "%s", "", "", 3600.0, 1.0, 0);
  for (int round = 0; round < 2; ++round) {
    Mox::log(a, "x");
    Mox::log(a, "x");
    Mox::log(b, "x");
    Mox::resetLogThrottling();
  }
  Mox::log(b, "x");
  EXPECT_EQ(lines, (std::vector<std::string>{"A: x", "B: x", "A: x", "B: x", "B: x"}));
}

// Outside text may be huge (a VM name of hundreds of megabytes): each argument is cut at a bound,
// with a marker saying how much went, while the throttling key still sees all of it.
TEST_F(LogTest, LongArgumentsAreCutOneByOne) {
  LogHandle h("M", 3, "VM %s on %s.", "", "", 3600.0, 2.0, 0);
  const std::size_t bound = Mox::kOutsideTextMaxBytes;
  // The text is bound + 1000000 bytes long, so the marker reports exactly the b's; one more byte
  // makes it 1000001.
  const std::string longName = std::string(bound, 'a') + std::string(1000000, 'b');
  Mox::log(h, longName, "host");
  Mox::log(h, longName + "c", "host");  // differs only beyond the bound: another key
  Mox::log(h, std::string(bound, 'd'), "host");  // at the bound: whole
  ASSERT_EQ(lines.size(), 3u);
  const std::string cut = "M: VM " + std::string(bound, 'a') + "...(1000000 bytes cut) on host.";
  EXPECT_EQ(lines[0], cut);
  EXPECT_EQ(lines[1], "M: VM " + std::string(bound, 'a') + "...(1000001 bytes cut) on host.");
  EXPECT_EQ(lines[2], "M: VM " + std::string(bound, 'd') + " on host.");
}

TEST(LogHandle, IntervalPassesOnTheMonotonicClock) {
  LogHandle h("M", 3, "x", "", "", 60.0, 1.0, 0);
  EXPECT_TRUE(h.okToLog(7, 1000.0));
  EXPECT_FALSE(h.okToLog(7, 1059.9));
  EXPECT_TRUE(h.okToLog(8, 1059.9));
  // Exactly 60 seconds after 1000.0 is enough. The refusal at 1059.9 did not restart the interval,
  // or this call would be refused too.
  EXPECT_TRUE(h.okToLog(7, 1060.0));
  EXPECT_FALSE(h.okToLog(7, 1100.0));  // counted from the last log, not the first
}

TEST(LogHandle, FillsPlaceholdersInOrder) {
  LogHandle h("M", 6, "VM %s in vmotion from %s to %s. 100%%", "", "", 0, 1, 0);
  String8 t[] = {"a", "b%s", "c"};
  EXPECT_EQ(h.text(t, 3), "VM a in vmotion from b%s to c. 100%");  // arguments are never formats
  // Placeholders without an argument become empty text, and %% still turns into a single percent
  // sign.
  EXPECT_EQ(h.text(t, 1), "VM a in vmotion from  to . 100%");
}

TEST(LogHandle, DefaultSinkWritesOneLineWithIdAndSeverity) {
  LogHandle h("OMBRIX_CONNECT_FAILED", 3, "Failed to connect to vCenter. %s", "", "", 0, 1, 0);
  testing::internal::CaptureStderr();
  // The newline comes out as a backslash and an n, so an argument cannot break the record into two
  // lines.
  Mox::log(h, String8("bad\nname"));
  Mox::log(h, 42u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "OMBRIX_CONNECT_FAILED (severity 3): Failed to connect to vCenter. bad\\nname\n"
            "OMBRIX_CONNECT_FAILED (severity 3): Failed to connect to vCenter. 42\n");
}

}  // namespace
