// The units of libombrix.so start when it is loaded, once each and in the order of their start
// ranks, which is not the order its objects are linked in; the platform libraries it depends on are
// loaded, and so started, before it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inventory/Inventory.h"
#include "mox/UnitStartup.h"

namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

TEST(LibraryStartup, UnitsStartOnceInRankOrderAfterThePlatform) {
  // Uses the library, so that it is loaded however the program is linked.
  EXPECT_TRUE(Ombrix::vIFactory(Mox::Name("vi")));

  const std::vector<std::string> units = Mox::unitStarts();
  ASSERT_EQ(units.size(), 7u) << ::testing::PrintToString(units);
  EXPECT_THAT(std::vector<std::string>(units.begin(), units.begin() + 2),
              UnorderedElementsAre("InterfaceEnums", "StateDb"));
  EXPECT_THAT(std::vector<std::string>(units.begin() + 2, units.end()),
              ElementsAre("DraskelSm", "OmbrixSm", "WebServiceThread", "WebServiceTypes", "Inventory"));
}

}  // namespace
