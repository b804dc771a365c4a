/*
 * Checks trace statements from the switch to the finished record. A statement names a handle and a
 * level; its text is built when both the facility and the level are on, or when a coverage stream
 * is set, and the record then goes to the installed sink. Switches, sink and coverage stream are
 * global, so the fixture resets them around each test.
 */
#include "mox/Trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Read by the trace registry when the first facility is made, which is after this.
const int setEnvironment = (setenv("OMBRIX_TRACE", "EnvFacility=2,4-5;Bogus=x", 1), 0);

MOX_TRACE_HANDLE(traceHandle, "TestFacility")

int evaluations = 0;
// The counter shows whether a trace statement evaluated its arguments at all.
int expensive() {
  ++evaluations;
  return 7;
}

struct TraceTest : ::testing::Test {
  void SetUp() override {
    Mox::traceSinkIs([this](const Mox::TraceRecord& r) { records.push_back(std::string(r.text)); });
    Mox::resetTraceSettings();  // a '*' setting of an earlier test would reach facilities made here
    Mox::traceConfigIs("TestFacility=off");
    evaluations = 0;
  }
  void TearDown() override {
    // The sink captures this, so it has to go before the fixture does.
    Mox::traceSinkIs(nullptr);
    // The stream is a local of one test and already gone by now; a later trace must not write to
    // it.
    Mox::coverageStream_ = nullptr;
  }
  std::vector<std::string> records;
  struct {
    std::string unit, function;
    int line = 0, level = -1;
  } last;
};

TEST_F(TraceTest, OffBuildsNoTextOnWritesTheRecord) {
  MOX_TRACE(traceHandle(), 5, "value " << expensive());
  traceHandle().onIs(true);
  MOX_TRACE(traceHandle(), 5, "value " << expensive());  // facility on, level off
  EXPECT_EQ(evaluations, 0);
  EXPECT_TRUE(records.empty());

  traceHandle().levelIs(5, true);
  // Doubles carry twelve significant digits here, and a bool prints as 1.
  MOX_TRACE(traceHandle(), 5, "value " << expensive() << ' ' << 1.0 / 3 << ' ' << true);
  EXPECT_EQ(evaluations, 1);
  ASSERT_EQ(records, (std::vector<std::string>{"value 7 0.333333333333 1"}));
}

// Every streamed piece is cut at the bound on its own, texts and values with a text form alike;
// short pieces and stream manipulators are untouched.
TEST_F(TraceTest, LongPiecesAreCutOneByOne) {
  Mox::traceConfigIs("TestFacility=all");
  const std::size_t bound = Mox::kOutsideTextMaxBytes;
  const std::string text = std::string(bound, 'a') + "tail";
  const Mox::String8 name(std::string(bound + 10, 'n'));
  const std::string marker4 = "...(4 bytes cut)";
  // The manipulators must reach the stream as they are: 255 prints as ff, and the text after
  // std::dec follows normally.
  MOX_TRACE(traceHandle(), 6, "vm " << text << ' ' << name << " id " << std::hex << 255 << std::dec << ' ' << text.c_str());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], "vm " + std::string(bound, 'a') + marker4 + ' ' + std::string(bound, 'n') +
                            "...(10 bytes cut) id ff " + std::string(bound, 'a') + marker4);
}

TEST_F(TraceTest, RecordCarriesUnitLineAndFunction) {
  Mox::traceSinkIs([this](const Mox::TraceRecord& r) {
    last.unit = r.unit;
    last.function = r.function;
    last.line = r.line;
    last.level = r.level;
  });
  Mox::traceConfigIs("TestFacility=0-9");
  // The trace statement must stay on the very next line, or the expected number is off.
  int line = __LINE__ + 1;
  MOX_TRACE(traceHandle(), 9, "x");
  EXPECT_EQ(last.unit, "TraceTest.cpp");
  EXPECT_EQ(last.line, line);
  EXPECT_EQ(last.function, "TestBody");
  EXPECT_EQ(last.level, 9);
}

TEST_F(TraceTest, CoverageStreamSeesStatementsThatAreOff) {
  std::ostringstream cov;
  Mox::coverageStream_ = &cov;
  // As above, the statement has to follow directly. With a coverage stream set its text is built
  // even though the level is off, hence one evaluation and no record.
  int line = __LINE__ + 1;
  MOX_TRACE(traceHandle(), 3, "x" << expensive());
  EXPECT_EQ(evaluations, 1);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(cov.str(), "TraceTest.cpp:" + std::to_string(line) + " TestBody 3 0\n");
}

TEST_F(TraceTest, SettingsByFacilityAndLevel) {
  struct Case {
    const char* setting;
    bool ok;
    std::string levels;  // "on:" then the levels that trace
  } cases[] = {
      {"TestFacility", true, "0123456789"},
      {"TestFacility=0-6,9", true, "01234569"},
      {"TestFacility=all;TestFacility=off", true, ""},
      {"*=0", true, "0"},
      {"TestFacility=7-3", false, ""},
      {" TestFacility = 8 ; =3", false, "8"},
  };
  // Parts are applied from left to right, so off after all wins. A bad part makes the result false
  // without undoing the good ones: in the last case level 8 is set although "=3" names no
  // facility. A reversed range such as 7-3 sets nothing.
  for (const Case& c : cases) {
    Mox::traceConfigIs("TestFacility=off");
    EXPECT_EQ(Mox::traceConfigIs(c.setting), c.ok) << c.setting;
    std::string levels;
    for (int l = 0; l < 10; ++l)
      if (traceHandle().isOn(l)) levels += static_cast<char>('0' + l);
    EXPECT_EQ(levels, c.levels) << c.setting;
  }
}

TEST_F(TraceTest, HandlesOfOneFacilityShareTheSwitches) {
  Mox::TraceHandle second("TestFacility", false);
  traceHandle().onIs(true);
  traceHandle().levelIs(6, true);
  EXPECT_TRUE(second.isOn(6));
  // Turning the facility off leaves its levels as they were, so level 6 still reads as on by
  // itself while isOn, which needs both, is false.
  second.onIs(false);
  EXPECT_FALSE(traceHandle().isOn(6));
  EXPECT_TRUE(traceHandle().levelOn(6));
}

TEST_F(TraceTest, EnvironmentAndDefaults) {
  (void)setEnvironment;
  Mox::TraceHandle env("EnvFacility", false);
  std::string levels;
  for (int l = 0; l < 10; ++l)
    if (env.isOn(l)) levels += static_cast<char>('0' + l);
  // The setting "2,4-5" gives levels 2, 4 and 5, and the malformed part after it does no harm.
  EXPECT_EQ(levels, "245");
  Mox::TraceHandle quiet("NeverNamed", false);
  EXPECT_FALSE(quiet.on());
  // A facility that is on by default starts with level 0 alone.
  Mox::TraceHandle loud("NeverNamedOn", true);
  EXPECT_TRUE(loud.isOn(0));
  EXPECT_FALSE(loud.isOn(1));
}

}  // namespace
