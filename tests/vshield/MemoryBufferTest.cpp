/*
 * Feeds chunks to populateMemoryCallback as libcurl would and checks the buffer's fields after
 * them. The callback returns the number of bytes it took; a short count means failure, with the
 * cause left in the buffer. The size never counts the NUL that follows the bytes.
 */
#include "vshield/MemoryBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Ombrix {
namespace {

std::size_t feed(MemoryBuffer& b, const std::string& chunk) {
  return populateMemoryCallback(const_cast<char*>(chunk.data()), 1, chunk.size(), &b);
}

TEST(MemoryBuffer, StartsAsTheTerminatingNulOnly) {
  MemoryBuffer b;
  EXPECT_EQ(b.size, 0u);
  ASSERT_NE(b.data, nullptr);
  EXPECT_EQ(b.data[0], 0);
  EXPECT_EQ(b.maxSize, MemoryBuffer::kDefaultMaxSize);
}

TEST(MemoryBuffer, ChunksAppendInOrderWithTheNulAfterThem) {
  MemoryBuffer b;
  EXPECT_EQ(feed(b, "hello"), 5u);
  EXPECT_EQ(feed(b, ""), 0u);
  EXPECT_EQ(b.offset, 5u);
  EXPECT_EQ(feed(b, " world!"), 7u);
  // The offset is where the latest chunk began: the empty chunk began at 5, and so did " world!",
  // which took the size to 12.
  EXPECT_EQ(b.offset, 5u);
  ASSERT_EQ(b.size, 12u);
  EXPECT_EQ(std::string(b.data, b.size), "hello world!");
  EXPECT_EQ(b.data[12], 0);
  EXPECT_EQ(b.failure, MemoryBuffer::Failure::none);
}

TEST(MemoryBuffer, GrowsGeometrically) {
  MemoryBuffer b;
  std::size_t reallocations = 0, capacity = b.capacity;
  for (int i = 0; i < 100000; ++i) {
    ASSERT_EQ(feed(b, "x"), 1u);
    if (b.capacity != capacity) ++reallocations;
    capacity = b.capacity;
  }
  EXPECT_EQ(b.size, 100000u);
  EXPECT_EQ(b.data[b.size], 0);
  // Doubling from one byte passes 100001 after 17 steps, at 131072.
  EXPECT_LE(reallocations, 20u);
  EXPECT_LE(b.capacity, 2 * (b.size + 1));
}

TEST(MemoryBuffer, OverTheLimitFailsTheChunkAndKeepsWhatCameBefore) {
  MemoryBuffer b(10);
  EXPECT_EQ(feed(b, "0123456789"), 10u);  // exactly the limit
  EXPECT_EQ(feed(b, "a"), 0u);            // libcurl aborts on a short count
  EXPECT_EQ(b.failure, MemoryBuffer::Failure::tooLarge);
  EXPECT_EQ(std::string(b.data, b.size), "0123456789");
  EXPECT_EQ(b.data[10], 0);
  EXPECT_LE(b.capacity, 11u);  // growth stops at the limit

  MemoryBuffer c(4);
  // The product must be checked before the data is touched, as the pointer is null.
  EXPECT_EQ(populateMemoryCallback(nullptr, SIZE_MAX / 2, 4, &c), 0u);  // size times count overflows
  EXPECT_EQ(c.failure, MemoryBuffer::Failure::tooLarge);
  EXPECT_EQ(c.size, 0u);
}

}  // namespace
}  // namespace Ombrix
