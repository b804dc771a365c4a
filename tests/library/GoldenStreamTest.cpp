// What a program's units register at load, recorded (MOX_INTROSPECTION_RECORD, set by CTest) and
// compared per unit with a golden file written by hand from the unit's schema and the flag rules.
// The program lists its units in OMBRIX_GOLDEN_UNITS.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/library/SchemaWalk.h"

namespace {

std::vector<std::string> goldenUnits() {
  std::vector<std::string> units;
  std::stringstream list(OMBRIX_GOLDEN_UNITS);
  for (std::string u; std::getline(list, u, ',');) units.push_back(u);
  return units;
}

std::string golden(const std::string& unit) {
  std::ifstream in(std::string(OMBRIX_REGISTRATION_FIXTURES) + "/" + unit + ".txt");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RegistrationGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(RegistrationGolden, StreamMatchesGoldenFile) {
  Mox::RecordingIntrospectionReactor* r = OmbrixTest::recorder();
  ASSERT_NE(r, nullptr) << "run through ctest: it sets MOX_INTROSPECTION_RECORD";
  const std::string expected = golden(GetParam());
  ASSERT_FALSE(expected.empty()) << "no golden file for " << GetParam();
  EXPECT_EQ(r->unitText(Mox::String8(GetParam())).str(), expected);
  EXPECT_TRUE(r->balanced());
}

INSTANTIATE_TEST_SUITE_P(Units, RegistrationGolden, ::testing::ValuesIn(goldenUnits()),
                         [](const auto& info) { return info.param; });

}  // namespace
