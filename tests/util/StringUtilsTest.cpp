#include "util/StringUtils.h"

#include <gtest/gtest.h>

namespace {

using Pieces = std::vector<std::string>;

TEST(Split, TableOfCases) {
  struct Case {
    std::string text, delimiters;
    Pieces expected;
  } cases[] = {
      {"/a//b/", "/", {"a", "b"}},
      {"", "/", {}},
      {"////", "/", {}},
      {"abc", "", {"abc"}},
      {"a, b;c", ", ;", {"a", "b", "c"}},
      {"https://vc.example.com/sdk", "/", {"https:", "vc.example.com", "sdk"}},
  };
  for (const auto& c : cases) {
    Pieces out;
    Ombrix::split(c.text, c.delimiters, out);
    EXPECT_EQ(out, c.expected) << "text '" << c.text << "'";
  }
}

TEST(Split, AppendsAfterWhatTheVectorHolds) {
  Pieces out{"first"};
  Ombrix::split("x/y", "/", out);
  EXPECT_EQ(out, (Pieces{"first", "x", "y"}));
}

TEST(StripExtraWhiteSpace, OnlyBlanksCollapse) {
  EXPECT_EQ(Ombrix::stripExtraWhiteSpace("  Web   tier  "), "Web tier");
  EXPECT_EQ(Ombrix::stripExtraWhiteSpace("a\t b\n"), "a\t b\n");
  EXPECT_EQ(Ombrix::stripExtraWhiteSpace("    "), "");
  EXPECT_EQ(Ombrix::stripExtraWhiteSpace(""), "");
}

}  // namespace
