// Decoding of the vShield XML vocabulary: the fixture cases, the common-field scan and the
// helpers.
#include "vshield/DraskelUtils.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/vshield/DecodeCases.h"
#include "vshield/ReplyParse.h"
#include "vshield/internal/Reconcile.h"

namespace Ombrix {
namespace {

// Reads the whole file in one go. A fixture that cannot be opened gives an empty string, which
// pugixml refuses to load, so the failure shows at the caller's load assertion.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(OMBRIX_FIXTURES_DIR) + "/vshield/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Turns each object into its descriptive text under its key, so that whole replies compare as
// plain maps of strings. Should a key come up twice, the later object's text replaces the earlier
// one.
template <class Kind>
test::Described decodeAll(const pugi::xml_document& doc) {
  test::Described out;
  for (const auto& e : internal::collectReply<Kind>(doc)) out[e.key.str()] = test::describe(*e.object);
  return out;
}

// Picks the template instance for a kind known only at run time. A kind without a branch gives an
// empty map, so a case that expects objects fails instead of being skipped.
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

// The two tree forms of one reply: texts as child nodes (pugixml's defaults) and texts held in
// their elements, as the client parses replies.
constexpr struct {
  // Printed with each failure, since the same fixture runs once per tree form and the file name
  // alone would not tell which form broke.
  const char* name;
  unsigned options;
} kLayouts[] = {{"texts as nodes", pugi::parse_default}, {"texts in elements", kReplyParseOptions}};

TEST(DraskelUtils, FixtureCasesDecodeToTheirObjects) {
  for (const auto& layout : kLayouts) {
    for (const auto& c : test::decodeCases()) {
      pugi::xml_document doc;
      // load_string parses a copy of the text, so the temporary string may go once the call
      // returns. The assertion ends the whole test, as nothing sensible can be decoded from a tree
      // that failed to load.
      ASSERT_TRUE(doc.load_string(fixture(c.file).c_str(), layout.options)) << c.file;
      const test::Described got = decodeAll(doc, c.kind);
      // Walks the expected objects first and reports a missing object apart from a differing one.
      // Comparing the two maps at once would print both in full for a single wrong field.
      for (const auto& [key, text] : c.expected) {
        auto it = got.find(key);
        if (it == got.end()) {
          ADD_FAILURE() << layout.name << ", " << c.file << ": no object '" << key << "'";
        } else {
          EXPECT_EQ(it->second, text) << layout.name << ", " << c.file << ": '" << key << "'";
        }
      }
      // The loop above cannot see objects that nobody expected, so this one looks the other way
      // round.
      for (const auto& [key, text] : got) {
        EXPECT_TRUE(c.expected.count(key)) << layout.name << ", " << c.file << ": extra '" << key << "'";
      }
    }
  }
}

// Texts in every position an element can hold them decode the same from both tree forms: only a
// text that comes first moves into its element, and the decoding must find it there as it found
// the node, and still find the node where the text comes after a child or a CDATA section. The
// replies go through the client's own parse, the expected objects are those of the node form.
TEST(DraskelUtils, TextsDecodeAlikeWhereverTheyStand) {
  // Where an element holds several texts, the first one decides: <begin>1<x/>2</begin> gives 1,
  // and <begin><![CDATA[]]>5</begin> gives 0 because the empty CDATA section comes first. A text
  // of blanks alone is dropped by both parses, so a description of blanks, <x/> and then d gives
  // "d".
  const struct {
    const char* name;
    VsDataType kind;
    const char* xml;
    // Keyed by object id. For a VNI range the text reads name|description|revision|begin-end:
    // "c|t|0|0-6" has no revision, a begin of 0 and an end of 6. Fields the reply leaves out show
    // as empty or 0.
    test::Described expected;
  } cases[] = {
      {"mixed content", vsVniRange,
       "<l>lead<segmentRange>before<id>r</id>mid<name>a <b/> tail</name><description><x/>after</description>"
       "<begin>1<x/>2</begin><end>3<x/></end><revision><x/>4<y/>5</revision></segmentRange>tail</l>",
       {{"r", "a|after|4|1-3"}}},
      {"CDATA", vsVniRange,
       "<l><segmentRange><id><![CDATA[r]]></id><name><![CDATA[c]]>t</name><description>t<![CDATA[c]]></description>"
       "<begin><![CDATA[]]>5</begin><end><![CDATA[6]]><![CDATA[7]]></end></segmentRange></l>",
       {{"r", "c|t|0|0-6"}}},
      {"entities", vsVniRange,
       "<l><segmentRange><id>r&amp;s</id><name>&lt;web&gt; &#65;&#x42;</name><description>&quot;q&apos;</description>"
       "<begin>&#52;2</begin></segmentRange></l>",
       {{"r&s", "<web> AB|\"q'|0|42-0"}}},
      {"whitespace-only texts", vsVniRange,
       "<l><segmentRange>\n  <id>r</id>\n  <name>   </name><description> \t<x/>d</description><begin> </begin>"
       "<end>\n<x/>\n</end>\n</segmentRange></l>",
       {{"r", "|d|0|0-0"}}},
      {"line ends and inner blanks", vsVniRange,
       "<l><segmentRange><id>r</id><name>a\r\nb</name><description> d\r e </description></segmentRange></l>",
       {{"r", "a\nb| d\n e |0|0-0"}}},
      {"a child element first", vsVniRange,
       "<l><segmentRange><id><x>in</x>r</id><name><n>inner</n></name><begin><b>9</b></begin></segmentRange></l>",
       {{"r", "||0|0-0"}}},
      {"comments and instructions", vsVniRange,
       "<l><segmentRange><id><!-- c -->r</id><name>a<!-- c -->b</name><begin><?pi x?>8</begin></segmentRange></l>",
       {{"r", "a||0|8-0"}}},
      {"empty elements", vsVniRange,
       "<l><segmentRange><id/><name></name><begin/></segmentRange></l>",
       {{"", "||0|0-0"}}},
      {"nested texts of a wire", vsVxlanSegment,
       "<l><dataPage>p<virtualWire><objectId>w</objectId><vdnId> 12</vdnId><multicastAddr>239.0.0.1</multicastAddr>"
       "<vdnScopeId><![CDATA[s]]></vdnScopeId><vdsContextWithBacking>t<backingValue>A</backingValue>"
       "</vdsContextWithBacking><vdsContextWithBacking><x/><backingValue>B<x/>C</backingValue>"
       "</vdsContextWithBacking><vdsContextWithBacking><backingValue><x/>D</backingValue></vdsContextWithBacking>"
       "</virtualWire></dataPage></l>",
       {{"w", "||0|12|239.0.0.1|s|{A,B,D}"}}},
      {"nested texts of a scope", vsNetworkScope,
       "<l><vdnScope><id>s</id><clusters>x<cluster>y<cluster>z<objectId>c1</objectId></cluster></cluster>"
       "<cluster><cluster><objectId><![CDATA[c2]]></objectId></cluster></cluster></clusters></vdnScope></l>",
       {{"s", "||0|{c1,c2}"}}},
      {"nested texts of a cluster", vsCluster,
       "<l><clusterMapping>m<cluster>c<objectId>c7</objectId><scope>s<id>dc&amp;2</id></scope></cluster>"
       "<clusterMappingSpec><switch><objectId><x/>dvs</objectId></switch></clusterMappingSpec></clusterMapping></l>",
       {{"c7", "||0|dc&2|dvs"}}},
  };
  for (const auto& c : cases) {
    pugi::xml_document nodes;
    ASSERT_TRUE(nodes.load_string(c.xml, pugi::parse_default)) << c.name;
    // Each form is held against the written expectation and not against the other form, so an
    // error that both share still shows.
    EXPECT_EQ(decodeAll(nodes, c.kind), c.expected) << c.name;
    // The literal is constant, so the parse gets a writable copy. Declared before the document,
    // the copy also outlives it.
    std::string bytes(c.xml);
    pugi::xml_document embedded;
    ASSERT_TRUE(parseReply(embedded, bytes.data(), bytes.size(), treeLimitFor(1 << 20)).ok) << c.name;
    EXPECT_EQ(decodeAll(embedded, c.kind), c.expected) << c.name;
  }
}

TEST(DraskelUtils, ObjectsAreFreeStandingWithTheirKind) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(fixture("virtual-wires.xml").c_str()));
  // The element is reached by hand, without collectReply or a VS, which is why the object can have
  // no parent.
  auto wire = unmarshalVxlanSegment(doc.document_element().child("dataPage").child("virtualWire"));
  EXPECT_EQ(wire->name(), "virtualwire-1");
  EXPECT_EQ(wire->vsDataType(), vsVxlanSegment);
  EXPECT_EQ(wire->parent(), nullptr);
  // The text starts with the display name, "web tier", not with the object's name, which is its
  // id. Name, kind and parent are not part of the text and so are checked one by one above.
  EXPECT_EQ(test::describe(*wire), "web tier|front end segment|2|5001|239.0.0.1|vdnscope-1|{dvportgroup-61}");
}

TEST(DraskelUtils, CommonScanFillsOnlyTheKeysTheCallerEntered) {
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string("<o><id>7</id><begin>1</begin><extra>x</extra><name>n</name>"
                              "<revision>2</revision><description>d</description></o>"));
  ExtraFields extra{{"begin", ""}, {"name", "kept"}, {"missing", ""}};
  // The old values, and the 9 below, differ from everything in the reply, so an output that the
  // scan failed to write would show.
  Mox::String8 id("old"), name("old"), description("old");
  Mox::U32 revision = 9;
  extractCommonTypes(doc.document_element(), id, name, description, revision, extra);
  EXPECT_EQ(id, "7");
  EXPECT_EQ(name, "n");
  EXPECT_EQ(description, "d");
  EXPECT_EQ(revision, 2u);
  // "name" is a common field, never redirected to the map; no key is added.
  EXPECT_EQ(extra, (ExtraFields{{"begin", "1"}, {"name", "kept"}, {"missing", ""}}));

  // pugixml answers a missing child with a null node. Scanning that node must still reset the four
  // common outputs, or values of an earlier element would pass for those of this one.
  extractCommonTypes(doc.document_element().child("nothing"), id, name, description, revision, extra);
  EXPECT_TRUE(id.empty() && name.empty() && description.empty());
  EXPECT_EQ(revision, 0u);
}

// A name matches a key only whole (no prefix of it, nor one it is a prefix of), and the last of
// repeated children counts, however many keys the caller entered.
TEST(DraskelUtils, CommonScanMatchesWholeKeysAmongFewOrMany) {
  pugi::xml_document doc;
  // Here b, be, begin and beginning are each a prefix of the next, and bx shares only its first
  // letter, so a comparison over the shorter length would fill a wrong key.
  ASSERT_TRUE(doc.load_string("<o><b>1</b><be>2</be><begin>3</begin><beginning>x</beginning><bx>y</bx>"
                              "<b>4</b><k9>9</k9></o>"));
  for (int keys : {3, 12}) {
    ExtraFields extra{{"b", ""}, {"be", ""}, {"begin", ""}};
    // Pads the map with k3, k4 and so on up to the wanted size: none for 3 keys, k3 to k11 for 12.
    for (int i = 3; i < keys; ++i) extra.emplace("k" + std::to_string(i), "");
    ExtraFields want = extra;
    want["b"] = "4";
    want["be"] = "2";
    want["begin"] = "3";
    // k9 is among the keys only from ten keys on. With three keys the reply's <k9> has to be
    // ignored and must not be added.
    if (keys > 9) want["k9"] = "9";
    Mox::String8 id, name, description;
    Mox::U32 revision = 0;
    extractCommonTypes(doc.document_element(), id, name, description, revision, extra);
    EXPECT_EQ(extra, want) << keys << " keys";
  }
}

// Leading blanks and a sign are accepted and reading stops at the first character that is no
// digit. The number is clamped to the signed 32-bit range and then taken as unsigned: -1 becomes
// 4294967295, -99999999999 clamps to -2147483648 and becomes 2147483648, and 4294967295 itself
// clamps to 2147483647.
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
  // An element holding only text stays on one line, an empty one gets a blank before its slash,
  // and the output ends with a line feed.
  EXPECT_EQ(nodeToString(doc.document_element()), "<a>\n\t<b>t</b>\n\t<c />\n</a>\n");
}

}  // namespace
}  // namespace Ombrix
