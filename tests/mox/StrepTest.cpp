/*
 * Pins down the text form of plain values: how they are written, which texts read back, and how
 * refusals are worded. Whole texts go through strepToValue, which refuses anything left over after
 * the value. needString and the value-type reader instead advance a position handed to them, so
 * several reads can follow one another over one text. Refusals arrive as RangeException, and the
 * wording checked here includes the place where reading stopped.
 */
#include "mox/Strep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Mox::String8;

TEST(Strep, WritesValues) {
  EXPECT_EQ(Mox::valueToStrep(true), "True");
  EXPECT_EQ(Mox::valueToStrep(false), "False");
  // A U8 comes out as a number, not as the character with that code.
  EXPECT_EQ(Mox::valueToStrep(Mox::U8(255)), "255");
  EXPECT_EQ(Mox::valueToStrep(4294967295u), "4294967295");
  EXPECT_EQ(Mox::valueToStrep(-17), "-17");
  EXPECT_EQ(Mox::valueToStrep(0.1), "0.1");
  EXPECT_EQ(Mox::valueToStrep(1e300), "1e+300");
  EXPECT_EQ(Mox::valueToStrep(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(Mox::valueToStrep(String8()), "''");
  // Quote and backslash get a backslash in front, the newline has its short escape, and byte 1
  // goes out as two hex digits.
  EXPECT_EQ(Mox::valueToStrep(String8("it's a \\ path\n\x01")), "'it\\'s a \\\\ path\\n\\x01'");
  EXPECT_EQ(Mox::valueToStrep(Mox::Name("vm-1")), "'vm-1'");
  EXPECT_EQ(Mox::valueToStrep(String8("grüße")), "'grüße'");
}

template <class T>
void roundTrip(const T& v) {
  EXPECT_EQ(Mox::strepToValue<T>(Mox::valueToStrep(v)), v) << Mox::valueToStrep(v).str();
}

TEST(Strep, ReadsBackWhatItWrites) {
  roundTrip(true);
  roundTrip(false);
  roundTrip(Mox::U8(0));
  roundTrip(Mox::U32(4294967295u));
  roundTrip(Mox::S64(std::numeric_limits<Mox::S64>::min()));
  roundTrip(Mox::U64(std::numeric_limits<Mox::U64>::max()));
  roundTrip(0.1);
  roundTrip(-2.5e-308);
  roundTrip(std::numeric_limits<double>::infinity());
  // The explicit length carries the text past its embedded NUL, where a plain literal would end;
  // 31 takes in the literal's own terminator as well.
  roundTrip(String8(std::string_view("quote ' back \\ nul \0 tab \t end", 31)));
  roundTrip(Mox::Name("n"));
  // NaN compares unequal even to itself, so roundTrip could not check it.
  EXPECT_TRUE(std::isnan(Mox::strepToValue<double>("nan")));
}

TEST(Strep, ReaderAcceptsAndRejects) {
  EXPECT_EQ(Mox::strepToValue<String8>("  \"double\\\"quoted\""), "double\"quoted");
  EXPECT_EQ(Mox::strepToValue<String8>("'\\x41'"), "A");
  EXPECT_EQ(Mox::strepToValue<bool>("true"), true);
  EXPECT_EQ(Mox::strepToValue<bool>("0"), false);
  EXPECT_EQ(Mox::strepToValue<int>("+5"), 5);
  struct Bad {
    const char* text;
    const char* error;
  };
  // Columns count from zero: in 'abc' x the quoted text fills 0 to 4, so the junk starts at 5, the
  // blank.
  for (Bad b : {
           // Nothing may follow the value, white space neither.
           Bad{"'abc' x", "junk at column 5 deserializing 'abc' x"},
           Bad{"'abc' ", "junk at column 5 deserializing 'abc' "},
           Bad{"'abc'\n", "junk at column 5 deserializing 'abc'\n"},
           Bad{"'abc", "expected the closing quote at ''"},
           Bad{"abc", "expected a quoted string at 'abc'"},
           Bad{"'\\q'", "expected an escape at 'q''"},
           Bad{"'\\x4'", "expected two hex digits at '4''"},
       }) {
    try {
      Mox::strepToValue<String8>(b.text);
      ADD_FAILURE() << b.text;
    } catch (const Mox::RangeException& e) {
      EXPECT_STREQ(e.what(), b.error);
    }
  }
  EXPECT_THROW(Mox::strepToValue<Mox::U8>("256"), Mox::RangeException);
  EXPECT_THROW(Mox::strepToValue<Mox::U32>("-1"), Mox::RangeException);
  EXPECT_THROW(Mox::strepToValue<int>("+-1"), Mox::RangeException);
  EXPECT_THROW(Mox::strepToValue<double>("--1"), Mox::RangeException);
  EXPECT_THROW(Mox::strepToValue<bool>("yes"), Mox::RangeException);
  try {
    Mox::strepToValue<Mox::U32>("12 13");
    FAIL();
  } catch (const Mox::RangeException& e) {
    EXPECT_STREQ(e.what(), "junk at column 2 deserializing 12 13");
  }
}

TEST(Strep, NeedStringBlanksMatchAnyRun) {
  // A blank in the pattern takes a whole run of white space: two spaces before Value, a tab before
  // the parenthesis.
  String8 text("  Value\t(  'X' ,");
  Mox::StrepPos pos = text.begin();
  Mox::needString(pos, text.end(), " Value");
  Mox::needString(pos, text.end(), " (");
  Mox::needString(pos, text.end(), " 'X' ,");
  EXPECT_EQ(pos, text.end());
  // The first four letters match and only the last is missing, yet the position has to stay at the
  // start: it moves on a full match.
  String8 other("Valu");
  pos = other.begin();
  try {
    Mox::needString(pos, other.end(), " Value");
    FAIL();
  } catch (const Mox::RangeException& e) {
    EXPECT_STREQ(e.what(), "expected ' Value' at 'Valu'");
    EXPECT_EQ(pos, other.begin());  // nothing consumed
  }
}

// A small value type read and written the way value types do it.
struct Pair {
  String8 name;
  bool flag = false;
  Pair() = default;
  Pair(String8 n, bool f) : name(std::move(n)), flag(f) {}
  // readValueStrep calls back once it has a key, and the callback must read that key's value from
  // the same pos. Returning false makes the reader refuse the key by name.
  Pair(Mox::StrepPos& pos, Mox::StrepPos end) {
    Mox::readValueStrep(pos, end, "Test::Pair", "Pair", [&](const String8& key) {
      if (key == "name") name = Mox::deserializeAttr(pos, end, "name", String8());
      else if (key == "flag") flag = Mox::deserializeAttr(pos, end, "flag", false);
      else return false;
      return true;
    });
  }
  bool operator==(const Pair&) const = default;
};
String8 valueToStrep(const Pair& p) {
  return Mox::ValueStrepWriter("Test::Pair").attr("name", Mox::valueToStrep(p.name)).attr("flag", Mox::valueToStrep(p.flag)).done();
}

TEST(Strep, ValueTypeTextForm) {
  Pair p("a'b", true);
  EXPECT_EQ(valueToStrep(p), "Value('Test::Pair', ** {'name': 'a\\'b', 'flag': True})");
  EXPECT_EQ(Mox::strepToValue<Pair>(valueToStrep(p)), p);
  // Attributes may come in any order, and each occurrence assigns anew, so of the two names the
  // later, y, stays.
  EXPECT_EQ(Mox::strepToValue<Pair>("Value('Test::Pair', ** {'flag': True, 'name': 'x', 'name': 'y'})"),
            Pair("y", true));
  EXPECT_EQ(Mox::strepToValue<Pair>("Value('Test::Pair', ** {})"), Pair());
  EXPECT_EQ(Mox::strepToValue<Pair>("Value('Test::Pair', ** {'name': None})"), Pair());
  struct Bad {
    const char* text;
    const char* error;
  };
  // Column 27 is the x itself: the closing parenthesis stands at 25, and the reader of value types
  // has already taken the blank at 26, unlike the string reader above.
  for (Bad b : {
           Bad{"Value('Test::Pair', ** {'size': 1})", "Pair has no such attribute: size"},
           Bad{"Value('Test::Pair', ** {'flag': True", "premature end of value type Pair"},
           Bad{"Value('Test::Pair', ** {'flag': maybe})", "flag: expected a bool at 'maybe})'"},
           Bad{"Value('Other', ** {})", "expected ''Test::Pair'' at ''Other', ** {})'"},
           Bad{"Value('Test::Pair', ** {}) x", "junk at column 27 deserializing Value('Test::Pair', ** {}) x"},
       }) {
    try {
      Mox::strepToValue<Pair>(b.text);
      ADD_FAILURE() << b.text;
    } catch (const Mox::RangeException& e) {
      EXPECT_STREQ(e.what(), b.error);
    }
  }
}

}  // namespace
