// The skipper of undeclared elements (vim25/VimSkip.h) that VimBinding installs in its context: replies
// decode to exactly what gSOAP's own skipping gives (written out again by gSOAP to compare), however the
// input is cut into receives; it counts nesting right where gSOAP's own skipping miscounts; malformed
// content fails as it did; the reply bound still holds for skipped content.

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/GzipFile.h"
#include "tests/vim25/VimReplyDecode.h"
#include "tests/vim25/VimTestObjects.h"
#include "tests/vim25/VimWire.h"
#include "vim25/VimBinding.h"
#include "vim25/VimSkip.h"

namespace ombrix::test {
namespace {

enum class Skipping { Ours, Gsoap };

// Decodes `reply` as a WaitForUpdates response in a binding's context, with our skipper or with gSOAP's
// own skipping.
Decoded decode(VimBinding& binding, const std::string& reply, Skipping skipping, std::size_t chunk = 0) {
  struct soap* soap = binding.context();
  soap->fignore = skipping == Skipping::Ours ? vimIgnoreElement : nullptr;
  const Decoded decoded = decodeUpdateSet(soap, reply, chunk);
  soap->fignore = vimIgnoreElement;
  binding.releaseCallMemory();
  return decoded;
}

std::string envelope(const std::string& body, const std::string& header = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<soapenv:Envelope xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\""
         " xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
         " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" +
         header + "<soapenv:Body>" + body + "</soapenv:Body></soapenv:Envelope>\n";
}

// A small update set with undeclared elements at three depths (in the set, in a value, in a device);
// each '@' is replaced by `extra`.
std::string updateSet(const std::string& extra) {
  std::string body =
      "<WaitForUpdatesResponse xmlns=\"urn:vim25\"><returnval><version>7</version>@<filterSet>"
      "<filter type=\"PropertyFilter\">filter-1</filter><objectSet><kind>enter</kind>"
      "<obj type=\"VirtualMachine\">vm-1</obj>"
      "<changeSet><name>name</name><op>assign</op>"
      "<val xsi:type=\"xsd:string\">web &amp; d" "\xc3\xa9" "b</val></changeSet>"
      "<changeSet><name>config.hardware</name><op>assign</op><val xsi:type=\"VirtualHardware\">"
      "<numCPU>2</numCPU>@<memoryMB>64</memoryMB>"
      "<device xsi:type=\"VirtualE1000\"><key>4000</key>@<macAddress>00:50:56:aa:bb:01</macAddress></device>"
      "</val></changeSet></objectSet></filterSet></returnval></WaitForUpdatesResponse>";
  for (std::size_t at = 0; (at = body.find('@', at)) != std::string::npos; at += extra.size()) {
    body.replace(at, 1, extra);
  }
  return envelope(body);
}

std::string unknown(const std::string& content) { return "<futureField>" + content + "</futureField>"; }

std::string nested(int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += "<a>";
  for (int i = 0; i < levels; ++i) s += "</a>";
  return s;
}

const std::string& recordedUpdateSet() {
  static const std::string xml = MoxTest::readGzipFile(OMBRIX_UPDATE_SET_FIXTURE);
  return xml;
}

// The recorded set's first objects, up to about `bytes`, closed as a whole reply.
std::string recordedCut(std::size_t bytes) {
  const std::string& whole = recordedUpdateSet();
  const std::string last = "</objectSet>";
  const std::size_t end = whole.find(last, bytes);
  if (end == std::string::npos) throw std::runtime_error("the recorded set is shorter than the cut");
  return whole.substr(0, end + last.size()) +
         "</filterSet></returnval></WaitForUpdatesResponse></soapenv:Body></soapenv:Envelope>\n";
}

// Receives of one byte reach every buffer boundary; an odd size puts boundaries at other places, and
// 0 is the whole buffer.
constexpr std::size_t kChunks[] = {0, 1, 3, 4093};

TEST(VimSkipTest, BindingInstallsTheSkipperInEveryFreshContext) {
  VimBinding binding;
  EXPECT_EQ(binding.context()->fignore, vimIgnoreElement);
  ASSERT_EQ(binding.reset("http://127.0.0.1:9/sdk", VimSessionOptions{}), SOAP_OK);
  EXPECT_EQ(binding.context()->fignore, vimIgnoreElement);
}

TEST(VimSkipTest, RecordedUpdateSetDecodesAsWithGsoapsOwnSkipping) {
  VimBinding binding;
  const Decoded expected = decode(binding, recordedUpdateSet(), Skipping::Gsoap);
  ASSERT_EQ(expected.error, SOAP_OK);
  ASSERT_GT(expected.set.size(), 1000000u);
  EXPECT_EQ(decode(binding, recordedUpdateSet(), Skipping::Ours), expected);

  const std::string cut = recordedCut(300000);
  const Decoded expectedCut = decode(binding, cut, Skipping::Gsoap);
  ASSERT_EQ(expectedCut.error, SOAP_OK);
  for (const std::size_t chunk : kChunks) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(decode(binding, cut, Skipping::Ours, chunk), expectedCut);
  }
}

// Undeclared content that must be skipped whole, whatever it holds: each decodes as the reply without it.
// `gsoapAgrees` is false where gSOAP's own skipping takes a "/>" in a value or text for the end of a tag
// and loses its count of the nesting, and for the two non-XML inputs that gSOAP's tokenizer reads its own
// way.
TEST(VimSkipTest, UndeclaredContentIsSkippedWhole) {
  struct Case {
    const char* name;
    std::string extra;
    bool gsoapAgrees = true;
  };
  const std::vector<Case> cases = {
      {"empty", unknown("")},
      {"self-closing", "<futureField/><futureFlag a=\"1\" />"},
      {"text", unknown("plain text, &lt;/futureField&gt; &amp; &#60;")},
      {"nested", unknown("<a><b>1</b><c/><d k='v'>t</d></a><a/>")},
      {"same name nested", unknown(unknown(unknown("x")) + "<futureField/>")},
      {"deep", unknown(nested(200))},
      {"attributes over lines", unknown("<a\n  x=\"1\"\n\ty='2'\n/><b  ></b  ><c\r\n>t</c\r\n>")},
      {"'>' in attribute values", unknown("<a x=\"1>2\" y='>'>t</a><b z=\">\"/>")},
      {"namespaces", unknown("<x:a xmlns:x=\"urn:other\" xmlns=\"urn:vim25\"><x:b/><version>9</version></x:a>")},
      {"comments", unknown("<!-- <a> </futureField> <![CDATA[ -->t<!----><!-- - - -->")},
      {"CDATA", unknown("<![CDATA[ </futureField> <a> ]> <!-- ]]><![CDATA[]]]]><![CDATA[]]>")},
      {"processing instructions", unknown("<?pi a > </futureField> ? <b> ?><?pi?>")},
      {"comment around the element", "<!-- <futureField> -->" + unknown("<!--x-->") + "<?pi </x>?>"},
      {"long text", unknown("<a>" + std::string(100000, 't') + "</a>")},
      {"long attribute and comment",
       unknown("<a x=\"" + std::string(70000, 'v') + "\"/><!--" + std::string(70000, '-') + "-->")},
      {"\"/>\" in attribute values", unknown("<a x=\"/>\" y='a/>'>t</a>"), false},
      {"\"/>\" in text", unknown("<a>1 /> 2</a>"), false},
      {"\"/>\" in CDATA", unknown("<a><![CDATA[/>]]></a>"), false},
      // Not XML, and read as XML would: a bare '&' is text, a declaration does not change the encoding.
      {"bare '&'", unknown("&xx<b>yyyy</b>"), false},
      {"XML declaration", unknown("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"), false},
  };
  VimBinding binding;
  const Decoded without = decode(binding, updateSet(""), Skipping::Gsoap);
  ASSERT_EQ(without.error, SOAP_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reply = updateSet(c.extra);
    for (const std::size_t chunk : kChunks) {
      SCOPED_TRACE(chunk);
      EXPECT_EQ(decode(binding, reply, Skipping::Ours, chunk), without);
    }
    const bool gsoapSame = decode(binding, reply, Skipping::Gsoap) == without;
    EXPECT_EQ(gsoapSame, c.gsoapAgrees);
  }
}

// Malformed undeclared content fails the reply with the error gSOAP's own skipping gives, cut short or
// followed by the rest of the reply; a mandatory header element is refused as before.
TEST(VimSkipTest, MalformedContentFailsAsWithGsoapsOwnSkipping) {
  const std::string whole = updateSet(unknown(""));
  const std::string head = whole.substr(0, whole.find("</futureField>"));
  struct Case {
    std::string name;
    std::string reply;
  };
  std::vector<Case> cases = {
      {"mandatory header element",
       envelope("<WaitForUpdatesResponse xmlns=\"urn:vim25\"/>",
                "<soapenv:Header><Session xmlns=\"urn:x\" soapenv:mustUnderstand=\"1\"><a/></Session>"
                "</soapenv:Header>")},
      {"optional header element",
       envelope("<WaitForUpdatesResponse xmlns=\"urn:vim25\"/>",
                "<soapenv:Header><Session xmlns=\"urn:x\"><a/></Session></soapenv:Header>")},
      {"unclosed nested element", updateSet(unknown("<a><b></a>"))},
      {"unclosed attribute value", updateSet(unknown("<a x=\"1></a>"))},
      {"end tag in a tag", updateSet(unknown("<a x=\"1\"</a>"))},
      {"double dash in a comment", updateSet(unknown("<!-- a -- b > <c> -->"))},
  };
  for (const char* cut : {"", "<", "<a>text", "<a><b/", "<a x=\"value", "<a x='v'", "</", "<!-- comment",
                          "<!-", "<![CDATA[ text ]]", "<![CDA", "<?pi text ?", "<!DOCTYPE <x>"}) {
    cases.push_back({std::string("cut after ") + cut, head + cut});
  }
  for (const char* open : {"<!-- never closed ", "<![CDATA[ never closed ", "<a x=\"never closed ", "<?pi "}) {
    cases.push_back({std::string("unclosed ") + open, updateSet(unknown(open))});
  }
  VimBinding binding;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded expected = decode(binding, c.reply, Skipping::Gsoap);
    for (const std::size_t chunk : kChunks) {
      SCOPED_TRACE(chunk);
      EXPECT_EQ(decode(binding, c.reply, Skipping::Ours, chunk), expected);
      // The end of input the skipper leaves behind ends with its reply.
      EXPECT_EQ(decode(binding, whole, Skipping::Ours).error, SOAP_OK);
    }
  }
}

// A reply bound holds for skipped content too: it is received through gSOAP's own receive.
TEST(VimSkipTest, ReplyBoundCountsSkippedContent) {
  std::string bulk;
  for (int i = 0; i < 4000; ++i) bulk += "<a x=\"1\">some text</a>";
  const std::string reply = updateSet(unknown(bulk));
  VimSessionOptions options;
  options.maxReplyBytes = 65536;
  ASSERT_LT(updateSet("").size(), options.maxReplyBytes);
  ASSERT_GT(reply.size(), options.maxReplyBytes);

  VimBinding binding;
  ASSERT_EQ(binding.reset("http://127.0.0.1:9/sdk", options), SOAP_OK);
  const Decoded refused = decode(binding, reply, Skipping::Ours);
  EXPECT_NE(refused.error, SOAP_OK);
  EXPECT_EQ(refused, decode(binding, reply, Skipping::Gsoap));

  options.maxReplyBytes = reply.size();
  ASSERT_EQ(binding.reset("http://127.0.0.1:9/sdk", options), SOAP_OK);
  EXPECT_EQ(decode(binding, reply, Skipping::Ours).error, SOAP_OK);
}

// A custom serializer skips the rest of an element it has begun, and reads on after its end tag.
TEST(VimSkipTest, SkipsTheRestOfAnElementBegunByItsReader) {
  for (const std::size_t chunk : kChunks) {
    SCOPED_TRACE(chunk);
    VimBinding binding;
    struct soap* soap = binding.context();
    Wire w{"<r><device k=\"1\"><key>1</key><!--</device>--><a><b/></a></device><key>7</key></r>", chunk};
    wire = &w;
    soap->frecv = receive;
    int key = 0;
    EXPECT_EQ(soap_begin_recv(soap), SOAP_OK);
    EXPECT_EQ(soap_element_begin_in(soap, "r", 0, nullptr), SOAP_OK);
    EXPECT_EQ(soap_element_begin_in(soap, "device", 0, nullptr), SOAP_OK);
    EXPECT_EQ(vimSkipContent(soap), SOAP_OK);
    EXPECT_EQ(soap_element_end_in(soap, "device"), SOAP_OK);
    EXPECT_NE(soap_in_int(soap, "key", &key, nullptr), nullptr);
    EXPECT_EQ(key, 7);
    EXPECT_EQ(soap_element_end_in(soap, "r"), SOAP_OK);
    wire = nullptr;
  }
}

}  // namespace
}  // namespace ombrix::test
