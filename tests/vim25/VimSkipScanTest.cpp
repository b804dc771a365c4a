// The content skipper's scan in both its forms, 32 bytes at a time (SSE2) and bytewise: every stop
// character, every "/>" and every long text or value at each place in a block and across the end of the
// buffer gives what gSOAP's own skipping gives.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/vim25/VimWire.h"
#include "vim25/VimBinding.h"
#include "vim25/VimSkip.h"

namespace ombrix::test {
namespace {

// What reading on after the skipped element gives: its end tag, the element after it, the outer end tag.
struct Outcome {
  int endOfSkipped = SOAP_OK;
  int key = 0;
  int endOfOuter = SOAP_OK;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "end of skipped " << o.endOfSkipped << ", key " << o.key << ", end of outer " << o.endOfOuter;
}

enum class Skipping { Ours, Gsoap };

// Begins <x> of "<r><x>content</x><key>7</key></r>", skips its content with our skipper or leaves it to
// gSOAP's soap_element_end_in, and reads on.
Outcome skipAndReadOn(VimBinding& binding, const std::string& content, Skipping skipping, std::size_t chunk) {
  struct soap* soap = binding.context();
  Wire w{"<r><x>" + content + "</x><key>7</key></r>", chunk};
  wire = &w;
  const auto frecv = soap->frecv;
  soap->frecv = receive;
  Outcome o;
  if (soap_begin_recv(soap) == SOAP_OK && soap_element_begin_in(soap, "r", 0, nullptr) == SOAP_OK &&
      soap_element_begin_in(soap, "x", 0, nullptr) == SOAP_OK) {
    if (skipping == Skipping::Ours) vimSkipContent(soap);
    o.endOfSkipped = soap_element_end_in(soap, "x");
    if (o.endOfSkipped == SOAP_OK && soap_in_int(soap, "key", &o.key, nullptr) == nullptr) o.key = -1;
    o.endOfOuter = soap_element_end_in(soap, "r");
  } else {
    o.endOfSkipped = soap->error;
  }
  soap->frecv = frecv;
  wire = nullptr;
  binding.releaseCallMemory();
  return o;
}

// Runs each test in one form of the scan, and puts back the one chosen at start-up.
class VimSkipScanTest : public ::testing::TestWithParam<VimScan> {
 protected:
  void SetUp() override {
    if (!vimSetScan(GetParam())) GTEST_SKIP() << "this CPU has no SSE2";
  }
  void TearDown() override { vimSetScan(startUp_); }

 private:
  const VimScan startUp_ = vimScan();
};

// Each content is shifted by 0 to 64 bytes of text, so that every character of it lands on every place of
// a 32-byte block; receives of 32 and 64 bytes make blocks that end the buffer exactly, 33 one that does
// not, and 0 takes the whole reply at once.
TEST_P(VimSkipScanTest, EveryPlaceInABlockSkipsAsGsoapDoes) {
  const std::string longText = "a text longer than a block, with > and \" and ' in it";
  struct Case {
    const char* name;
    std::string content;
    bool wellFormed = true;
  };
  const std::vector<Case> cases = {
      {"dense elements", "<a><b>1</b><c x=\"2\"/><d y='3'>4</d></a><e/>"},
      {"text longer than a block", "<a>" + longText + "</a>" + longText},
      {"values longer than a block",
       "<a x=\"" + std::string(40, 'v') + " > ' " + std::string(20, 'w') + "\" y='" + std::string(30, 'u') +
           " > \" '>t</a><b z='" + std::string(33, 's') + "'/>"},
      {"\"/>\" at every place", "<b/><c k=\"v\"/><d /><e\n/><f g='h' />"},
      {"end tags with blanks", "<a>t</a ><b></b\n><c>u</c\t\r\n>"},
      {"'<' in a value", "<a x=\"1<b>2</b>\">", false},
      {"'<' in a tag", "<a x='1' <b>t</b>", false},
      {"'<' in an end tag", "<a><b></b <c/></a>", false},
  };
  VimBinding binding;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t shift = 0; shift <= 64; ++shift) {
      SCOPED_TRACE(shift);
      const std::string content = std::string(shift, 'p') + c.content;
      const Outcome expected = skipAndReadOn(binding, content, Skipping::Gsoap, 0);
      if (c.wellFormed) {
        ASSERT_EQ(expected, (Outcome{SOAP_OK, 7, SOAP_OK}));
      }
      for (const std::size_t chunk : {0, 32, 33, 64}) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(skipAndReadOn(binding, content, Skipping::Ours, chunk), expected);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, VimSkipScanTest, ::testing::Values(VimScan::Vector, VimScan::Bytewise),
                         [](const ::testing::TestParamInfo<VimScan>& info) {
                           return info.param == VimScan::Vector ? "Vector" : "Bytewise";
                         });

}  // namespace
}  // namespace ombrix::test
