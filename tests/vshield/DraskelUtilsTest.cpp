// Decoding of the vShield XML vocabulary: the fixture cases, the common-field scan and the
// helpers.
#include "vshield/DraskelUtils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/vshield/DecodeCases.h"
#include "vshield/internal/Reconcile.h"

namespace Ombrix {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(OMBRIX_FIXTURES_DIR) + "/vshield/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

template <class Kind>
test::Described decodeAll(const pugi::xml_document& doc) {
  test::Described out;
  for (const auto& e : internal::collectReply<Kind>(doc)) out[e.key.str()] = test::describe(*e.object);
  return out;
}

test::Described decodeAll(const pugi::xml_document& doc, VsDataType kind) {
  switch (kind) {
    case vsVxlanSegment: return decodeAll<VxlanSegment>(doc);
    case vsNetworkScope: return decodeAll<NetworkScope>(doc);
    case vsCluster: return decodeAll<Cluster>(doc);
    case vsMulticastAddrRange: return decodeAll<MulticastAddrRange>(doc);
    case vsVniRange: return decodeAll<VniRange>(doc);
    default: return {};
  }
}

TEST(DraskelUtils, FixtureCasesDecodeToTheirObjects) {
  for (const auto& c : test::decodeCases()) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(fixture(c.file).c_str())) << c.file;
    const test::Described got = decodeAll(doc, c.kind);
    for (const auto& [key, text] : c.expected) {
      auto it = got.find(key);
      if (it == got.end()) {
        ADD_FAILURE() << c.file << ": no object '" << key << "'";
      } else {
        EXPECT_EQ(it->second, text) << c.file << ": '" << key << "'";
      }
    }
    for (const auto& [key, text] : got) EXPECT_TRUE(c.expected.count(key)) << c.file << ": extra '" << key << "'";
  }
}

TEST(DraskelUtils, ObjectsAreFreeStandingWithTheirKind) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(fixture("virtual-wires.xml").c_str()));
  auto wire = unmarshalVxlanSegment(doc.document_element().child("dataPage").child("virtualWire"));
  EXPECT_EQ(wire->name(), "virtualwire-1");
  EXPECT_EQ(wire->vsDataType(), vsVxlanSegment);
  EXPECT_EQ(wire->parent(), nullptr);
  EXPECT_EQ(test::describe(*wire), "web tier|front end segment|2|5001|239.0.0.1|vdnscope-1|{dvportgroup-61}");
}

TEST(DraskelUtils, CommonScanFillsOnlyTheKeysTheCallerEntered) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<o><id>7</id><begin>1</begin><extra>x</extra><name>n</name>"
                              "<revision>2</revision><description>d</description></o>"));
  ExtraFields extra{{"begin", ""}, {"name", "kept"}, {"missing", ""}};
  Mox::String8 id("old"), name("old"), description("old");
  Mox::U32 revision = 9;
  extractCommonTypes(doc.document_element(), id, name, description, revision, extra);
  EXPECT_EQ(id, "7");
  EXPECT_EQ(name, "n");
  EXPECT_EQ(description, "d");
  EXPECT_EQ(revision, 2u);
  // "name" is a common field, never redirected to the map; no key is added.
  EXPECT_EQ(extra, (ExtraFields{{"begin", "1"}, {"name", "kept"}, {"missing", ""}}));

  extractCommonTypes(doc.document_element().child("nothing"), id, name, description, revision, extra);
  EXPECT_TRUE(id.empty() && name.empty() && description.empty());
  EXPECT_EQ(revision, 0u);
}

// A name matches a key only whole (no prefix of it, nor one it is a prefix of), and the last of
// repeated children counts, however many keys the caller entered.
TEST(DraskelUtils, CommonScanMatchesWholeKeysAmongFewOrMany) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<o><b>1</b><be>2</be><begin>3</begin><beginning>x</beginning><bx>y</bx>"
                              "<b>4</b><k9>9</k9></o>"));
  for (int keys : {3, 12}) {
    ExtraFields extra{{"b", ""}, {"be", ""}, {"begin", ""}};
    for (int i = 3; i < keys; ++i) extra.emplace("k" + std::to_string(i), "");
    ExtraFields want = extra;
    want["b"] = "4";
    want["be"] = "2";
    want["begin"] = "3";
    if (keys > 9) want["k9"] = "9";
    Mox::String8 id, name, description;
    Mox::U32 revision = 0;
    extractCommonTypes(doc.document_element(), id, name, description, revision, extra);
    EXPECT_EQ(extra, want) << keys << " keys";
  }
}

TEST(DraskelUtils, DecimalRule) {
  struct Case {
    const char* text;
    Mox::U32 value;
  } cases[] = {{"12abc", 12},          {"abc", 0}, {"0x10", 0}, {" 7", 7}, {"+7", 7}, {"-1", 4294967295u},
               {"99999999999", 2147483647u}, {"-99999999999", 2147483648u}, {"", 0}, {"4294967295", 2147483647u}};
  for (const auto& c : cases) EXPECT_EQ(decimalValue(c.text), c.value) << "'" << c.text << "'";
}

TEST(DraskelUtils, NodeToStringIndentsWithTabs) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<a><b>t</b><c/></a>"));
  EXPECT_EQ(nodeToString(doc.document_element()), "<a>\n\t<b>t</b>\n\t<c />\n</a>\n");
}

}  // namespace
}  // namespace Ombrix
