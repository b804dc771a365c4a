#include "util/UrlUtils.h"

#include <gtest/gtest.h>

namespace {

TEST(WithoutUserInfo, TableOfCases) {
  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      {"https://user:secret@vsm.example:443/api", "https://vsm.example:443/api"},
      {"https://user@vsm.example", "https://vsm.example"},
      {"https://a@b:c@vsm.example/x", "https://vsm.example/x"},  // the last '@' of the authority ends it
      {"https://vsm.example/a@b", "https://vsm.example/a@b"},
      {"https://vsm.example?q=a@b", "https://vsm.example?q=a@b"},
      {"https://vsm.example#a@b", "https://vsm.example#a@b"},
      {"user:pw@host/x", "host/x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Ombrix::withoutUserInfo(c.url), c.expected) << c.url;
}

}  // namespace
