// Parsing a reply with its tree bounded: dense replies of every kind are refused within a budget
// that a manager's list of the same size fits, and the budget ends with the parse.
#include "vshield/ReplyParse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ombrix {
namespace {

constexpr std::size_t kSize = 1 << 20;

// A wire list of about kSize bytes made of one unit repeated.
std::string list(const std::string& unit, const char* root = "<virtualWires><dataPage>",
                 const char* tail = "</dataPage></virtualWires>") {
  std::string s = root;
  while (s.size() + unit.size() + 64 < kSize) s += unit;
  return s + tail;
}

// A reply as a transfer leaves it, NUL after it; the document points into these bytes.
struct Reply {
  explicit Reply(const std::string& text) : bytes(text.begin(), text.end()) { bytes.push_back(0); }
  ReplyParse parse(std::size_t limit) { return parseReply(doc, bytes.data(), bytes.size() - 1, limit); }
  std::vector<char> bytes;
  pugi::xml_document doc;
};

TEST(ReplyParse, DenseRepliesAreRefusedWhereAManagersListFits) {
  const std::size_t limit = kTreeBytesPerReplyByte * kSize;
  const std::string wire =
      "<virtualWire><objectId>virtualwire-7</objectId><name>web</name><revision>1</revision>"
      "<vdnScopeId>vdnscope-1</vdnScopeId><vdnId>5007</vdnId><multicastAddr>239.0.0.7</multicastAddr></virtualWire>\n";
  {
    Reply reply(list(wire));
    const ReplyParse r = reply.parse(limit);
    EXPECT_TRUE(r.ok) << r.cause;
    EXPECT_EQ(reply.doc.document_element().child("dataPage").child("virtualWire").child_value("vdnId"), std::string("5007"));
  }
  const struct {
    const char* name;
    std::string text;
  } dense[] = {
      {"empty elements", list("<a/>")},
      {"text between elements", list("x<a/>")},
      {"attributes", list(" b=''", "<a", "/>")},
  };
  for (const auto& c : dense) {
    Reply reply(c.text);
    const ReplyParse r = reply.parse(limit);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.cause.rfind("reply too dense: its parsed tree would take more than " + std::to_string(limit), 0), 0u)
        << r.cause;
    EXPECT_FALSE(reply.doc.first_child()) << c.name;
  }
  // The budget is the parse's only: the same reply parses unbounded outside it.
  pugi::xml_document doc;
  const std::string text = list("<a/>");
  EXPECT_TRUE(doc.load_buffer(text.data(), text.size()));
}

TEST(ReplyParse, MalformedRepliesSayWhereTheyBreak) {
  EXPECT_EQ(Reply("<a><b></a>").parse(1 << 20).cause, "not well-formed XML: Start-end tags mismatch at byte 8");
  EXPECT_EQ(Reply("").parse(1 << 20).cause, "not well-formed XML: No document element found at byte 0");
}

}  // namespace
}  // namespace Ombrix
