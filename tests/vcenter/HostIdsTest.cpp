/*
 * Pins down the host-id allocator: ids come lowest first from 1 to 4095, 4096 signals a full
 * table, and freeing an unused or out-of-range id is a no-op. The table is a global shared by the
 * tests, so the fixture clears it before and after each one.
 */
#include "vcenter/HostIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Ombrix::freeAllHostIds;
using Ombrix::freeHostId;
using Ombrix::getHostId;
using Ombrix::hostIds;

class HostIdsTest : public ::testing::Test {
 protected:
  void SetUp() override { freeAllHostIds(); }
  void TearDown() override { freeAllHostIds(); }
  static std::vector<Mox::U8> table() { return {std::begin(hostIds), std::end(hostIds)}; }
};

TEST_F(HostIdsTest, LowestFreeIdFirst) {
  EXPECT_EQ(getHostId(), 1u);
  EXPECT_EQ(getHostId(), 2u);
  EXPECT_EQ(getHostId(), 3u);
  freeHostId(2);
  EXPECT_EQ(getHostId(), 2u);
  EXPECT_EQ(getHostId(), 4u);
  EXPECT_EQ(hostIds[0], 0) << "id 0 is never handed out";
  freeAllHostIds();
  EXPECT_EQ(getHostId(), 1u);
}

TEST_F(HostIdsTest, FullTableGives4096WithoutMarking) {
  for (Mox::U32 id = 1; id <= 4095; ++id) ASSERT_EQ(getHostId(), id);
  const auto full = table();
  EXPECT_EQ(getHostId(), 4096u);
  EXPECT_EQ(getHostId(), 4096u);
  EXPECT_EQ(table(), full);
  freeHostId(4096);
  EXPECT_EQ(table(), full);
  // Freeing one id in the middle of a full table reopens just that slot: the next call gives 17,
  // the one after reports full again.
  freeHostId(17);
  EXPECT_EQ(getHostId(), 17u);
  EXPECT_EQ(getHostId(), 4096u);
}

TEST_F(HostIdsTest, FreeingIdsOutsideTheRangeOrUnusedChangesNothing) {
  getHostId();
  const auto before = table();
  freeHostId(0);
  freeHostId(4096);
  freeHostId(0xffffffffu);
  freeHostId(5);  // not in use
  EXPECT_EQ(table(), before);
}

}  // namespace
