/*
 * Checks the shared string type, the name type built on the same text, and the helpers that format
 * and cut text. Two properties run through the cases: length decides where a text ends, so
 * embedded NULs count, and copies and comparisons work without allocating. The latter is measured
 * by reading a global allocation counter before and after.
 */
#include "mox/String.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <unordered_set>

#include "AllocCounter.h"

namespace {

using Mox::Name;
using Mox::String8;

TEST(String8, EmptyAndCopiesAllocateNothing) {
  String8 a("shared text");
  long before = test::allocations.load();
  String8 empty;
  String8 alsoEmpty("");
  String8 copy = a;
  String8 moved = std::move(copy);
  EXPECT_EQ(test::allocations.load(), before);
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(alsoEmpty.empty());
  EXPECT_STREQ(empty.c_str(), "");
  EXPECT_EQ(moved.data(), a.data());  // the bytes are shared
}

TEST(String8, ComparesByContentWithoutAllocating) {
  String8 a("port-17");
  String8 b(std::string("port-17"));
  String8 c("port-18");
  // Made before the counter is read, since building a std::string may allocate.
  std::string s = "port-17";
  long before = test::allocations.load();
  // Two separate buffers, so the equality below has to come from the bytes and not from a shared
  // pointer.
  EXPECT_NE(a.data(), b.data());
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
  EXPECT_TRUE(a < c);
  EXPECT_TRUE(a == "port-17");
  EXPECT_TRUE(a == std::string_view("port-17"));
  EXPECT_TRUE(a == s);
  EXPECT_FALSE(a == "port-1");
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_EQ(test::allocations.load(), before);
}

TEST(String8, EmbeddedNulAndEmptyHash) {
  String8 withNul(std::string_view("a\0b", 3));
  EXPECT_EQ(withNul.size(), 3u);
  EXPECT_FALSE(withNul == String8("a"));
  EXPECT_EQ(String8().hash(), String8("").hash());
  EXPECT_EQ(String8().hash(), Mox::hashBytes("", 0));
}

TEST(String8, OrderIsByteWise) {
  EXPECT_TRUE(String8("") < String8("a"));
  EXPECT_TRUE(String8("a") < String8("ab"));
  EXPECT_TRUE(String8("Z") < String8("a"));
  EXPECT_TRUE(String8("\x7f") < String8("\x80"));  // unsigned bytes
}

TEST(String8, FormatShortAndLong) {
  EXPECT_EQ(Mox::format("FTStatus(%d)", 7), "FTStatus(7)");
  EXPECT_EQ(Mox::format("%u", 4294967295u), "4294967295");
  std::string big(1000, 'x');
  String8 f = Mox::format("<%s>", big.c_str());
  EXPECT_EQ(f.size(), 1002u);
  EXPECT_EQ(f, "<" + big + ">");
  EXPECT_TRUE(Mox::format("%s", "").empty());
}

TEST(String8, ConcatAndStream) {
  String8 a("host-");
  EXPECT_EQ(a + "12", "host-12");
  EXPECT_EQ("x" + a, "xhost-");
  EXPECT_EQ(a + a, "host-host-");
  std::ostringstream os;
  os << String8(std::string_view("a\0b", 3)) << Name("n");
  // Four bytes: writing has to go by length, as stopping at the NUL would leave just "an".
  EXPECT_EQ(os.str(), std::string("a\0bn", 4));
}

TEST(Name, SameTextSameHashDistinctType) {
  Name n("vm-42");
  String8 s("vm-42");
  EXPECT_EQ(n.hash(), s.hash());
  EXPECT_EQ(String8(n), s);
  EXPECT_EQ(Name(s), n);
  EXPECT_TRUE(n == "vm-42");
  EXPECT_TRUE(Name("a") < Name("b"));
  std::unordered_set<Name> names{Name("a"), Name("b"), Name("a")};
  EXPECT_EQ(names.size(), 2u);
}

TEST(String8, HashSpreadsOverHighBits) {
  // The hash maps order by the bit-reversed hash: neighbouring keys must differ in the top bits.
  std::unordered_set<Mox::U32> top;
  for (int i = 0; i < 256; ++i) top.insert(Mox::format("port-%d", i).hash() >> 24);
  // 256 values thrown at random into 256 slots would fill about 162 of them, so 140 leaves room
  // for chance but catches clustering.
  EXPECT_GT(top.size(), 140u);
}

// A cut never splits a UTF-8 character: the whole character goes.
TEST(CutText, AtACharacterBoundary) {
  struct Case {
    std::string text;
    std::size_t bound;
    std::string expected;
  };
  // The bound limits the text kept, and the marker comes on top. In the third case bound 3 falls
  // inside the two bytes of é, so the cut moves back to 2 and 5 - 2 = 3 bytes are reported.
  const Case cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc...(1 bytes cut)"},
      {"ab\xc3\xa9z", 3, "ab...(3 bytes cut)"},         // é would be split
      {"ab\xc3\xa9z", 4, "ab\xc3\xa9...(1 bytes cut)"},
      {"a\xe2\x82\xac\xe2\x82\xac", 5, "a\xe2\x82\xac...(3 bytes cut)"},
      {"\xff\xff\xff\xff", 2, "\xff\xff...(2 bytes cut)"},  // not UTF-8: cut where it falls
  };
  for (const Case& c : cases) {
    // Text already in out must stay and must not count towards the bound.
    std::string out = "> ";
    Mox::appendCut(out, c.text, c.bound);
    EXPECT_EQ(out, "> " + c.expected) << c.text;
  }
}

}  // namespace
