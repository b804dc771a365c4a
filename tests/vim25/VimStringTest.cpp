// String elements (VimString in vim25.h): a plain element is read straight from gSOAP's input buffer, and
// every input decodes exactly as gSOAP's own reading gives it, errors included, however it is cut into
// receives. Each input is compared with its twin whose attribute-less start tags carry an unused namespace
// declaration: no element of the twin is plain, so gSOAP reads all of it as before.

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/GzipFile.h"
#include "tests/vim25/VimReplyDecode.h"
#include "tests/vim25/VimTestObjects.h"
#include "tests/vim25/VimWire.h"
#include "vim25/VimBinding.h"

namespace ombrix::test {
namespace {

// Receives of one byte reach every buffer boundary, an odd size puts them elsewhere, 0 is the whole buffer.
constexpr std::size_t kChunks[] = {0, 1, 3, 4093};

// `xml` with the declaration added to its first such start tag only (`firstOnly`) or to all of them.
std::string twin(const std::string& xml, bool firstOnly = false) {
  std::string out;
  out.reserve(xml.size() + xml.size() / 2);
  std::size_t at = 0;
  for (std::size_t lt; (lt = xml.find('<', at)) != std::string::npos;) {
    std::size_t p = lt + 1;
    while (p < xml.size() && (std::isalnum(static_cast<unsigned char>(xml[p])) != 0 ||
                              std::string_view(":_-.").find(xml[p]) != std::string_view::npos)) {
      ++p;
    }
    out.append(xml, at, p - at);
    at = p;
    if (p > lt + 1 && p < xml.size() && (xml[p] == '>' || xml[p] == '/')) {
      out += R"( xmlns:z="urn:z")";
      if (firstOnly) break;
    }
  }
  out.append(xml, at, std::string::npos);
  return out;
}

// What a property change decoded to: gSOAP's error, and on success its strings.
struct Change {
  int error = SOAP_OK;
  std::string name;
  std::string op;
  friend bool operator==(const Change&, const Change&) = default;
};

std::ostream& operator<<(std::ostream& out, const Change& c) {
  return out << "error " << c.error << ", name \"" << c.name << "\", op \"" << c.op << "\"";
}

struct Bounds {
  long maxlength = 0;          // 0: the binding's own
  unsigned int maxlevel = 0;   // 0: the binding's own
};

constexpr const char* kVim25 = "urn:vim25";

// Decodes `<changeSet>` holding `body`, closed unless `cut`, in a binding's context; `defaultNamespace` is
// the change's.
Change decodeChange(const std::string& body, bool cut, std::size_t chunk, Bounds bounds,
                    const std::string& defaultNamespace) {
  VimBinding binding;
  struct soap* soap = binding.context();
  soap_set_imode(soap, SOAP_C_UTFSTRING);  // as the binding's session set-up leaves it
  if (bounds.maxlength != 0) soap->maxlength = bounds.maxlength;
  if (bounds.maxlevel != 0) soap->maxlevel = bounds.maxlevel;
  const auto* change = decodeWire<ns2__PropertyChange>(
      soap,
      "<changeSet xmlns=\"" + defaultNamespace +
          R"(" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:vim25="urn:vim25" )"
          R"(xmlns:other="urn:other">)" + body + (cut ? "" : "<op>assign</op></changeSet>"),
      chunk);
  if (change == nullptr) return Change{soap->error, "", ""};
  return Change{soap->error, change->name, change->op};
}

TEST(VimStringTest, StringElementsDecodeAsGsoapReadsThem) {
  const struct {
    const char* name;
    std::string body;
    Change expected;  // checked on the twin, so that the table says what gSOAP gives (no strings on errors)
    Bounds bounds = {};
    bool cut = false;  // the input ends inside the body
    const char* defaultNamespace = kVim25;
  } cases[] = {
      {"plain", "<name>config.hardware</name>", {SOAP_OK, "config.hardware", "assign"}},
      {"blanks around the element and in its text", "\n\t <name> a\tb\nc </name>\n ",
       {SOAP_OK, " a\tb\nc ", "assign"}},
      {"quotes, slashes, brackets and '>'", R"(<name>a"b'c/d>e]f]]g]</name>)",
       {SOAP_OK, R"(a"b'c/d>e]f]]g])", "assign"}},
      {"entities", "<name>a &amp; b &lt;c&gt; &quot;&apos;</name>", {SOAP_OK, "a & b <c> \"'", "assign"}},
      {"character references", "<name>&#65;&#x42;&#10;c</name>", {SOAP_OK, "AB\nc", "assign"}},
      {"CDATA", "<name><![CDATA[a<b&c]]></name>", {SOAP_OK, "a<b&c", "assign"}},
      {"CDATA inside the text", "<name>x<![CDATA[y]]>z</name>", {SOAP_OK, "xyz", "assign"}},
      {"']]>' in the text", "<name>a]]>b</name>", {SOAP_OK, "a]]>b", "assign"}},
      {"a comment inside the text", "<name>a<!-- c -->b</name>", {SOAP_OK, "ab", "assign"}},
      {"line ends", "<name>a\r\nb\rc</name>", {SOAP_OK, "a\r\nb\rc", "assign"}},
      {"UTF-8 text", "<name>caf\xc3\xa9 \xe2\x82\xac</name>", {SOAP_OK, "caf\xc3\xa9 \xe2\x82\xac", "assign"}},
      {"a control character", "<name>a\x01" "b</name>", {SOAP_OK, "a\x01" "b", "assign"}},
      {"an empty element", "<name></name>", {SOAP_OK, "", "assign"}},
      {"a self-closing element", "<name/>", {SOAP_OK, "", "assign"}},
      {"an attribute", R"(<name a="1">x</name>)", {SOAP_OK, "x", "assign"}},
      {"xsi:nil", R"(<name xsi:nil="true"/>)", {SOAP_OK, "", "assign"}},
      {"a prefix bound to urn:vim25", "<vim25:name>x</vim25:name>", {SOAP_OK, "x", "assign"}},
      {"a prefix bound to another namespace", "<other:name>x</other:name>", {SOAP_OK, "", "assign"}},
      {"another name", "<nome>x</nome>", {SOAP_OK, "", "assign"}},
      {"an end tag of another name", "<name>x</nome>", {SOAP_OK, "x", "assign"}},
      {"an end tag with a blank", "<name>x</name >", {SOAP_OK, "x", "assign"}},
      {"an element inside the text", "<name>a<b>c</b>d</name>", {SOAP_OK, "a<b>c</b>d", "assign"}},
      {"the enumeration after a plain name", "<name>n</name><op>remove</op>", {SOAP_OK, "n", "remove"}},
      {"a text as long as the bound", "<name>12345678</name>", {SOAP_OK, "12345678", "assign"}, {8, 0}},
      {"a text longer than the bound", "<name>123456789</name>", {SOAP_LENGTH, "", ""}, {8, 0}},
      {"the element beyond the nesting bound", "<name>x</name>", {SOAP_LEVEL, "", ""}, {0, 1}},
      {"the end of input inside the text", "<name>abc", {SOAP_EOF, "", ""}, {}, true},
      {"the end of input inside the end tag", "<name>abc</na", {SOAP_EOF, "", ""}, {}, true},
      // A namespace declared on an element stays in gSOAP's list until the next start tag is read.
      {"another default namespace on the element before", R"(<x xmlns="urn:other">1</x><name>n</name>)",
       {SOAP_OK, "n", "assign"}},
      {"urn:vim25 as the default of the element before, in another namespace",
       R"(<x xmlns="urn:vim25">1</x><name>n</name>)", {SOAP_OK, "", ""}, {}, false, "urn:other"},
      {"urn:vim25 as the default of an empty element before, in another namespace",
       R"(<x xmlns="urn:vim25"/><name>n</name>)", {SOAP_OK, "", ""}, {}, false, "urn:other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Change expected = decodeChange(twin(c.body, true), c.cut, 0, c.bounds, c.defaultNamespace);
    EXPECT_EQ(expected, c.expected);
    for (const std::size_t chunk : kChunks) {
      SCOPED_TRACE(chunk);
      EXPECT_EQ(decodeChange(c.body, c.cut, chunk, c.bounds, c.defaultNamespace), expected);
    }
  }
}

// The context after a string element, as the next reader finds it.
struct State {
  int error = SOAP_OK;
  std::string value;
  unsigned int level = 0;
  short peeked = 0;
  short body = 0;
  short null = 0;
  short other = 0;
  std::string tag, id, href, type, arrayType;
  std::vector<std::string> namespaces;  // the prefixes in scope, innermost first
  std::string rest;                     // what is left to read
  friend bool operator==(const State&, const State&) = default;
};

std::ostream& operator<<(std::ostream& out, const State& s) {
  out << "error " << s.error << " \"" << s.value << "\" level " << s.level << " peeked " << s.peeked << " body "
      << s.body << " null " << s.null << " other " << s.other << " tag \"" << s.tag << "\" id \"" << s.id
      << "\" href \"" << s.href << "\" type \"" << s.type << "\" arrayType \"" << s.arrayType << "\" in scope";
  for (const auto& n : s.namespaces) out << " " << n;
  return out << " rest \"" << s.rest << "\"";
}

// Reads `element` as the `name` string right after gSOAP has read a nil element with attributes, so that the
// context holds what that element's start tag set. The twin's declaration is no part of the comparison.
State readName(const std::string& element) {
  Wire w{R"(<changeSet xmlns="urn:vim25" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
         R"(<before xmlns:q="urn:q" id="b1" href="#h1" xsi:type="PropertyChange" xsi:nil="true"/>)" +
             element + "<op>assign</op></changeSet>",
         0};
  wire = &w;
  VimBinding binding;
  struct soap* soap = binding.context();
  soap->frecv = receive;
  State state;
  std::string value;
  if (soap_begin_recv(soap) == SOAP_OK && soap_element_begin_in(soap, "ns2:changeSet", 0, nullptr) == SOAP_OK &&
      soap_element_begin_in(soap, "ns2:before", 1, nullptr) == SOAP_OK) {
    soap_in_VimString(soap, "ns2:name", &value, "xsd:string");
  }
  state = {soap->error, value, soap->level, soap->peeked, soap->body, soap->null, soap->other, soap->tag, soap->id,
           soap->href, soap->type, soap->arrayType, {}, {}};
  for (const soap_nlist* n = soap->nlist; n != nullptr; n = n->next) {
    if (std::strcmp(n->id, "z") != 0) state.namespaces.emplace_back(n->id);
  }
  state.rest.assign(soap->buf + soap->bufidx, soap->buflen - soap->bufidx);
  wire = nullptr;
  return state;
}

TEST(VimStringTest, ContextAfterAPlainElementIsAsGsoapLeavesIt) {
  for (const std::string element : {"<name>config.hardware</name>", " <name>x</name>"}) {
    SCOPED_TRACE(element);
    EXPECT_EQ(readName(element), readName(twin(element)));
  }
}

Decoded decodeReply(const std::string& reply, std::size_t chunk) {
  VimBinding binding;
  soap_set_imode(binding.context(), SOAP_C_UTFSTRING);
  return decodeUpdateSet(binding.context(), reply, chunk);
}

TEST(VimStringTest, RecordedUpdateSetDecodesAsGsoapReadsIt) {
  const std::string reply = MoxTest::readGzipFile(OMBRIX_UPDATE_SET_FIXTURE);
  const Decoded expected = decodeReply(twin(reply), 0);
  ASSERT_EQ(expected.error, SOAP_OK);
  ASSERT_GT(expected.set.size(), 1000000u);
  for (const std::size_t chunk : kChunks) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(decodeReply(reply, chunk), expected);
  }
}

// Requests are written as gSOAP writes std::string: plain, optional, listed and enumeration strings, text
// escaped, an empty string as an empty element; what is written decodes to the same values.
TEST(VimStringTest, StringsEncodeAsBeforeAndDecodeBack) {
  VimBinding binding;
  struct soap* soap = binding.context();
  auto* spec = make<ns2__PropertySpec>(soap);
  spec->type = "VirtualMachine";
  spec->pathSet = {"name", "a<b&c>\"d'", ""};
  auto* change = make<ns2__PropertyChange>(soap);
  change->name = "config.hardware";
  change->op = "assign";
  auto* login = make<_ns2__Login>(soap);
  login->userName = "user";
  login->locale = text(soap, "en");

  // What follows the root's start tag (the XML declaration and the namespaces before it are gSOAP's).
  const auto content = [&](const auto& object, const char* tag) {
    const std::string xml = encode(soap, object, tag);
    return xml.substr(xml.find('>', xml.find('<', xml.find('\n'))) + 1);
  };
  EXPECT_EQ(content(*spec, "ns2:spec"),
            R"(<ns2:type>VirtualMachine</ns2:type><ns2:pathSet>name</ns2:pathSet>)"
            R"(<ns2:pathSet>a&lt;b&amp;c&gt;"d'</ns2:pathSet><ns2:pathSet/></ns2:spec>)");
  EXPECT_EQ(content(*change, "ns2:change"), "<ns2:name>config.hardware</ns2:name><ns2:op>assign</ns2:op></ns2:change>");
  EXPECT_EQ(content(*login, "ns2:Login"),
            "<ns2:userName>user</ns2:userName><ns2:password/><ns2:locale>en</ns2:locale></ns2:Login>");

  auto* spec2 = decode<ns2__PropertySpec>(soap, encode(soap, *spec, "ns2:spec"));
  ASSERT_NE(spec2, nullptr) << "error " << soap->error;
  EXPECT_EQ(spec2->type, spec->type);
  EXPECT_EQ(spec2->pathSet, spec->pathSet);
  auto* login2 = decode<_ns2__Login>(soap, encode(soap, *login, "ns2:Login"));
  ASSERT_NE(login2, nullptr) << "error " << soap->error;
  EXPECT_EQ(login2->userName, "user");
  ASSERT_NE(login2->locale, nullptr);
  EXPECT_EQ(*login2->locale, "en");
}

}  // namespace
}  // namespace ombrix::test
