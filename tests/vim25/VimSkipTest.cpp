// The skipper of undeclared elements (vim25/VimSkip.h) that VimBinding installs in its context: replies
// decode to exactly what gSOAP's own skipping gives (written out again by gSOAP to compare), however the
// input is cut into receives; it counts nesting right where gSOAP's own skipping miscounts; malformed
// content fails as it did; the reply bound still holds for skipped content. The runs of undeclared
// siblings the binding's callback passes over decode, and fail, as each element skipped on its own.

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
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

// The binding's callback (with the runs of siblings), the callback taking each element on its own, or
// gSOAP's own skipping.
enum class Skipping { Ours, OneByOne, Gsoap };

// Decodes `reply` as a WaitForUpdates response in a binding's context, with the given skipping.
Decoded decode(VimBinding& binding, const std::string& reply, Skipping skipping, std::size_t chunk = 0) {
  struct soap* soap = binding.context();
  soap->fignore = skipping == Skipping::Ours       ? vimIgnoreElement
                  : skipping == Skipping::OneByOne ? vimIgnoreOneElement
                                                   : nullptr;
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

// `body` with each `marker` replaced by `extra`.
std::string filledIn(std::string body, char marker, const std::string& extra) {
  for (std::size_t at = 0; (at = body.find(marker, at)) != std::string::npos; at += extra.size()) {
    body.replace(at, 1, extra);
  }
  return body;
}

// A small update set with places for undeclared elements at three depths (in the set, in a value, in a
// device): '@' before a declared member, '#' at the end of the parent, the body's included (where gSOAP
// decodes any element it knows by its tag or xsi:type, as an independent value).
constexpr const char* kUpdateSet =
    "<WaitForUpdatesResponse xmlns=\"urn:vim25\"><returnval><version>7</version>@<filterSet>"
    "<filter type=\"PropertyFilter\">filter-1</filter><objectSet><kind>enter</kind>"
    "<obj type=\"VirtualMachine\">vm-1</obj>"
    "<changeSet><name>name</name><op>assign</op>"
    "<val xsi:type=\"xsd:string\">web &amp; d" "\xc3\xa9" "b</val></changeSet>"
    "<changeSet><name>config.hardware</name><op>assign</op><val xsi:type=\"VirtualHardware\">"
    "<numCPU>2</numCPU>@<memoryMB>64</memoryMB>"
    "<device xsi:type=\"VirtualE1000\"><key>4000</key>@<macAddress>00:50:56:aa:bb:01</macAddress>#</device>#"
    "</val></changeSet></objectSet>#</filterSet></returnval></WaitForUpdatesResponse>#";

// The set with `extra` before a declared member at each depth.
std::string updateSet(const std::string& extra) {
  return envelope(filledIn(filledIn(kUpdateSet, '#', ""), '@', extra));
}

// The set with `extra` at the end of each parent.
std::string updateSetEndingIn(const std::string& extra) {
  return envelope(filledIn(filledIn(kUpdateSet, '@', ""), '#', extra));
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

// After an undeclared element, the binding's callback passes over the plain undeclared siblings in the
// buffer and moves the element's end tag behind them, so gSOAP reads that end tag next and then the first
// element the run stopped at; the callback without runs leaves the siblings to gSOAP.
TEST(VimSiblingSkipTest, RunIsPassedOverWithTheEndTagMovedBehindIt) {
  const struct {
    const char* name;
    std::string content;  // of <r>, up to its <key>
    bool runs;
    std::string next;  // what the buffer holds from where gSOAP reads on, up to `<key>`
  } cases[] = {
      {"a run before a declared element", "<x>1</x><u a=\"1\" b='2'>t<i/></u>\n <v/><w><x/></w><key>", true, "</x><key>"},
      {"without runs", "<x>1</x><u/><key>", false, "</x><u/><key>"},
      {"a self-closing element", "<x/><u>t</u><v/><key>", true, "<key>"},
      {"the run stops at a declared name", "<x>1</x><u/><id>5</id><v/><key>", true, "</x><id>5</id><v/><key>"},
      {"the run stops at a prefixed sibling", "<x>1</x><u/><xsd:v/><w/><key>", true, "</x><xsd:v/><w/><key>"},
      {"no run after an end tag written otherwise", "<x>1</x ><u/><key>", true, "</x ><u/><key>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VimBinding binding;
    struct soap* soap = binding.context();
    Wire w{"<r xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">" + c.content + "7</key></r>", 0};
    wire = &w;
    soap->frecv = receive;
    int key = 0;
    ASSERT_EQ(soap_begin_recv(soap), SOAP_OK);
    ASSERT_EQ(soap_element_begin_in(soap, "r", 0, nullptr), SOAP_OK);
    ASSERT_EQ(soap_peek_element(soap), SOAP_OK);
    soap->peeked = 0;  // as soap_ignore_element hands the element to the callback
    EXPECT_EQ((c.runs ? vimIgnoreElement : vimIgnoreOneElement)(soap, soap->tag), SOAP_OK);
    const std::string next(soap->buf + soap->bufidx, soap->buflen - soap->bufidx);
    EXPECT_EQ(next.substr(0, c.next.size()), c.next);
    if (soap->body) {
      EXPECT_EQ(soap_ignore(soap), SOAP_OK);
    }
    // gSOAP reads on as it would have: the ignored elements left, then the declared one.
    while (soap_in_int(soap, "key", &key, nullptr) == nullptr && soap->error == SOAP_TAG_MISMATCH) {
      ASSERT_EQ(soap_ignore_element(soap), SOAP_OK);
    }
    EXPECT_EQ(key, 7);
    EXPECT_EQ(soap_element_end_in(soap, "r"), SOAP_OK);
    wire = nullptr;
  }
}

// Runs of undeclared siblings decode as with each element skipped on its own: however the input is cut
// into receives, whatever the run holds and wherever it stops. Each extra begins with the undeclared
// element that starts the run.
TEST(VimSiblingSkipTest, RunsDecodeAsEachElementOnItsOwn) {
  const std::string big(70000, 't');
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a plain run", "<u1>1</u1><u2 a=\"1\" b='2'>t</u2><u3/><u4><n><m k=\"v\"/></n>text</u4>"},
      {"blanks between siblings", "<u1>1</u1>\n  <u2/>\r\n\t<u3>x</u3>\n"},
      {"a self-closing element first", "<u1/><u2>t</u2><u3 a='1'/>"},
      {"declared names inside the run", "<u1/><u2/><key>5</key><u3/><memoryMB>1</memoryMB><u4/><macAddress>m</macAddress>"},
      {"prefixed siblings", "<u1/><xsd:u2>t</xsd:u2><u3/><xsd:key>1</xsd:key>"},
      {"namespace declarations", "<u1/><u2 xmlns=\"urn:vim25\"><key>3</key></u2><u3 xmlns:q=\"urn:q\"/><u4/>"},
      {"a namespace declared on the first element", "<u1 xmlns=\"urn:other\"/><u2/><u3>t</u3>"},
      {"ids and references", "<u1/><u2 id=\"i1\">t</u2><u3 href=\"#i1\"/><u4 ref=\"i1\"/><u5/>"},
      {"attributes gSOAP acts on",
       "<u1/><u2 soapenv:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"/><u3 wsdl:required=\"true\"/>"
       "<u4 xsi:nil=\"true\"/><u5 soapenv:actor=\"urn:a\"/>"},
      {"a value naming a declared type", "<u1/><u2 xsi:type=\"xsd:int\">x</u2><u3 xsi:type=\"VirtualE1000\"/><u4/>"},
      {"values beyond ASCII", "<u1/><u2 a=\"d\xc3\xa9" "b\"/><u3 a=\"\xe0\x80\"/><u4/>"},
      {"duplicate or odd attributes", "<u1/><u2 a=\"1\"b=\"2\"/><u3 a = \"1\"/><u4 a/><u5 a=1/><u6 a=\"&lt;\"/><u7/>"},
      {"control characters in a tag", "<u1/><u2\x01id=\"1\"/><u3 a\x02=\"1\"/><u4/>"},
      {"a sibling larger than the buffer", "<u1/><u2>" + big + "</u2><u3/><u4>t</u4>"},
      {"comments, CDATA, instructions and quoted '>' inside",
       "<u1/><u2><!-- <u3> </u2> --><![CDATA[ </u2> <a> ]]><a x=\">\" y='/>'>t</a><?pi </u2> ?></u2><u3/>"},
      {"deep content", "<u1/><u2>" + nested(200) + "</u2><u3/>"},
      {"\"/>\" in skipped text", "<u1/><u2>1 /> 2</u2><u3/>"},
      {"end tags written otherwise", "<u1>1</u1 ><u2/><u3>t</u3 ><u4/><u5>t</u9><u6/>"},
      {"text, comments and instructions between siblings", "<u1/>text<u2/><u3/><!-- c --><u4/><?pi?><u5/>"},
      {"markup that is no element", "<u1/><!DOCTYPE x><u2/>< u3/><u4/>"},
  };
  VimBinding binding;
  for (const auto& [name, extra] : cases) {
    SCOPED_TRACE(name);
    for (const auto& reply : {updateSet(extra), updateSetEndingIn(extra)}) {
      const Decoded expected = decode(binding, reply, Skipping::OneByOne);
      for (const std::size_t chunk : kChunks) {
        SCOPED_TRACE(chunk);
        EXPECT_EQ(decode(binding, reply, Skipping::Ours, chunk), expected);
      }
    }
  }
  // The plain runs decode at all, and to the set without them.
  for (const char* plain : {"<u1>1</u1><u2 a=\"1\"/>\n<u3><a/></u3>", "<u1/><u2/>"}) {
    EXPECT_EQ(decode(binding, updateSet(plain), Skipping::Ours), decode(binding, updateSet(""), Skipping::Gsoap));
    EXPECT_EQ(decode(binding, updateSetEndingIn(plain), Skipping::Ours),
              decode(binding, updateSetEndingIn(""), Skipping::Gsoap));
  }
}

// Broken siblings, a reply cut short in a run, a mandatory header element after an undeclared one and the
// nesting bound fail with the error each element skipped on its own gives.
TEST(VimSiblingSkipTest, FailuresAreThoseOfEachElementOnItsOwn) {
  const std::string whole = updateSet("<u1/><u2>t</u2>");
  const std::string head = whole.substr(0, whole.find("<u2>"));
  std::vector<std::pair<std::string, std::string>> cases = {
      {"unclosed nested element", updateSet("<u1/><u2><a><b></a></u2><u3/>")},
      {"unclosed attribute value", updateSet("<u1/><u2 x=\"1></u2><u3/>")},
      {"end tag in a tag", updateSet("<u1/><u2><a x=\"1\"</a></u2><u3/>")},
      {"double dash in a comment", updateSet("<u1/><u2><!-- a -- b > <c> --></u2><u3/>")},
      {"mustUnderstand on a sibling", updateSet("<u1/><u2 soapenv:mustUnderstand=\"1\"/><u3/>")},
      {"mandatory header element after an optional one",
       envelope("<WaitForUpdatesResponse xmlns=\"urn:vim25\"/>",
                "<soapenv:Header><Other xmlns=\"urn:x\"/><Session soapenv:mustUnderstand=\"1\"><a/></Session>"
                "<More/></soapenv:Header>")},
      {"a duplicate attribute", updateSet("<u1/><u2 a=\"1\" a=\"2\"/><u3/>")},
      {"an end tag with more in it", updateSet("<u1/><u2>t</u2 x><u3/>")},
      {"a sibling in the envelope's namespace after one declaring its own",
       envelope("<WaitForUpdatesResponse xmlns=\"urn:vim25\"/>",
                "<soapenv:Header xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Other xmlns=\"urn:x\"/>"
                "<Session/></soapenv:Header>")},
      {"a sibling in the envelope's namespace after a prefixed one",
       envelope("<WaitForUpdatesResponse xmlns=\"urn:vim25\"/>",
                "<soapenv:Header xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:x=\"urn:x\"><x:Other/>"
                "<Session/></soapenv:Header>")},
      {"an independent value named by a reference",
       envelope("<WaitForUpdatesResponse xmlns=\"urn:vim25\"><returnval><version href=\"#v1\"/></returnval>"
                "</WaitForUpdatesResponse><u1/><u2 id=\"v1\">9</u2>")},
      {"optional header elements",
       envelope("<WaitForUpdatesResponse xmlns=\"urn:vim25\"/>",
                "<soapenv:Header><Other xmlns=\"urn:x\"/><Session><a/></Session><More/></soapenv:Header>")},
  };
  for (const char* cut : {"", "<u2", "<u2>text", "<u2><a/></u2", "<u2 x=\"v", "<u2/>  "}) {
    cases.emplace_back(std::string("cut after ") + cut, head + cut);
  }
  VimBinding binding;
  std::map<std::string, Decoded> decoded;
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    const Decoded expected = decoded[name] = decode(binding, reply, Skipping::OneByOne);
    for (const std::size_t chunk : kChunks) {
      SCOPED_TRACE(chunk);
      EXPECT_EQ(decode(binding, reply, Skipping::Ours, chunk), expected);
    }
  }
  // What the cases stand for: gSOAP refuses, fails or resolves where a run must not pass over.
  EXPECT_EQ(decoded["mustUnderstand on a sibling"].error, SOAP_MUSTUNDERSTAND);
  EXPECT_EQ(decoded["mandatory header element after an optional one"].error, SOAP_MUSTUNDERSTAND);
  EXPECT_NE(decoded["a duplicate attribute"].error, SOAP_OK);
  EXPECT_NE(decoded["an end tag with more in it"].error, SOAP_OK);
  EXPECT_NE(decoded["an independent value named by a reference"].set.find("<ns2:version>9</ns2:version>"),
            std::string::npos);

  // Around the smallest bound the set decodes at, with runs whose content nests deeper than the bound.
  struct soap* soap = binding.context();
  const unsigned int bound = soap->maxlevel;
  const std::string deep = updateSet("<u1/><u2>" + nested(20) + "</u2><u3/>");
  unsigned int smallest = 1;
  for (soap->maxlevel = smallest; decode(binding, updateSet(""), Skipping::Gsoap).error != SOAP_OK;) {
    soap->maxlevel = ++smallest;
  }
  for (unsigned int level = smallest - 1; level <= smallest + 1; ++level) {
    SCOPED_TRACE(level);
    soap->maxlevel = level;
    const Decoded expected = decode(binding, deep, Skipping::OneByOne);
    EXPECT_EQ(expected.error, level < smallest ? SOAP_LEVEL : SOAP_OK);
    for (const std::size_t chunk : kChunks) EXPECT_EQ(decode(binding, deep, Skipping::Ours, chunk), expected);
  }
  soap->maxlevel = bound;
}

// A fault's detail keeps its first element whole (gSOAP's wildcard takes it); the undeclared siblings
// after it, and those between the fault's own members, are skipped as each on its own.
TEST(VimSiblingSkipTest, FaultDetailDecodesAsEachElementOnItsOwn) {
  const std::string fault = envelope(
      "<soapenv:Fault><faultcode>ServerFaultCode</faultcode><u1/><u2 a=\"1\">t</u2><faultstring>Cannot complete "
      "login</faultstring><u3>x</u3><u4/><detail><InvalidLoginFault xmlns=\"urn:vim25\" xsi:type=\"InvalidLogin\">"
      "<u5/><u6>6</u6></InvalidLoginFault><u7>x</u7><u8/><u9><u10/></u9></detail></soapenv:Fault>");
  VimBinding binding;
  const Decoded expected = decode(binding, fault, Skipping::OneByOne);
  EXPECT_EQ(expected.error, SOAP_FAULT);
  EXPECT_NE(expected.set.find("Cannot complete login | <InvalidLoginFault"), std::string::npos) << expected.set;
  EXPECT_NE(expected.set.find("<u6>6</u6></InvalidLoginFault>"), std::string::npos) << expected.set;
  for (const std::size_t chunk : kChunks) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(decode(binding, fault, Skipping::Ours, chunk), expected);
  }
}

// The gzip form of `text`.
std::string gzipped(const std::string& text) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int done = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (done != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

// A compressed reply is read from the inflated buffer, whose checksum is taken before any run is passed
// over: it decodes as each element skipped on its own, and as the uncompressed reply.
TEST(VimSiblingSkipTest, CompressedRepliesDecodeAsEachElementOnItsOwn) {
  VimBinding binding;
  for (const std::string& xml : {recordedCut(300000), updateSetEndingIn("<u1/><u2 a=\"1\">t</u2><u3/>")}) {
    const std::string body = gzipped(xml);
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Encoding: gzip\r\n"
                              "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const Decoded expected = decode(binding, xml, Skipping::OneByOne);
    ASSERT_EQ(expected.error, SOAP_OK);
    for (const std::size_t chunk : kChunks) {
      SCOPED_TRACE(chunk);
      EXPECT_EQ(decode(binding, reply, Skipping::Ours, chunk), expected);
    }
  }
}

}  // namespace
}  // namespace ombrix::test
