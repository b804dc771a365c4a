// VirtualHardware.device as the binding decodes it: only the Ethernet cards are kept, each as its class
// with everything it holds, in document order; every other device is skipped whole, whatever it holds.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tests/vim25/VimReplyDecode.h"
#include "tests/vim25/VimTestObjects.h"
#include "vim25/VimBinding.h"

namespace ombrix::test {
namespace {

// Decodes hardware XML through the binding and checks which devices survive as Ethernet cards,
// what those cards hold, and that the members around the devices still arrive. The fixture tests
// share one gSOAP context: a body of device elements is wrapped in a hardware element, decoded,
// and reduced to pairs of class and key for comparison. The raw-input test instead builds a new
// binding for each decode, because it compares the same body under different receive sizes with a
// twin that has an extra namespace declaration. The last test goes the other way, encoding cards
// and decoding them again.
class VimEthernetCardsTest : public ::testing::Test {
 protected:
  // The hardware value holding `body`, written the way vCenter writes it (default namespace urn:vim25).
  ns2__VirtualHardware* decodeHardware(const std::string& body) {
    // The body is pasted in unescaped, so a case may hold broken XML. The prefixes `vim25` and
    // `other` are bound here, so a type written `vim25:VirtualE1000` resolves to the same
    // namespace as an unprefixed one, while `other:VirtualE1000` does not.
    return decode<ns2__VirtualHardware>(
        soap, R"(<hardware xmlns="urn:vim25" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
              R"(xmlns:vim25="urn:vim25" xmlns:other="urn:other">)" +
                  body + "</hardware>");
  }

  // Must stay declared before `soap`, whose initializer calls it: members are initialized in
  // declaration order.
  VimBinding binding;
  struct soap* soap = binding.context();
};

// A device that is no card, holding what a card's members would match, nested devices included.
constexpr const char* kDisk =
    R"(<device xsi:type="VirtualDisk"><key>2000</key><deviceInfo><label>disk</label></deviceInfo>)"
    R"(<backing xsi:type="VirtualEthernetCardNetworkBackingInfo"><deviceName>not a card</deviceName></backing>)"
    R"(<macAddress>00:00:00:00:00:99</macAddress><device xsi:type="VirtualE1000"><key>9</key></device>)"
    R"(<device>600</device></device>)";
// Has no key, no content and no end tag, so skipping it must not look for one.
constexpr const char* kKeyboard = R"(<device xsi:type="VirtualKeyboard"/>)";

// The type goes in verbatim, so callers can pass a prefixed or undeclared name.
// `card("VirtualE1000", 1)` gives `<device xsi:type="VirtualE1000"><key>1</key></device>`.
std::string card(const std::string& type, int key) {
  return "<device xsi:type=\"" + type + "\"><key>" + std::to_string(key) + "</key></device>";
}

// {soap_type, key} of each kept card.
using Cards = std::vector<std::pair<int, int>>;

// The list holds base class pointers, so the class is taken from `soap_type()`, which reports the
// object's own type. A card that held no key shows up with key 0, as the self-closing case
// expects.
Cards cardsOf(const ns2__VirtualHardware& hardware) {
  Cards cards;
  for (const ns2__VirtualEthernetCard* c : hardware.device.cards) cards.emplace_back(c->soap_type(), c->key);
  return cards;
}

// Each body sits between `numCPU` and `numCoresPerSocket`, so a skip that reads too far or stops
// too early also shows in those two members, not just in the list of cards.
TEST_F(VimEthernetCardsTest, OnlyCardsAreKeptInDocumentOrder) {
  const struct {
    const char* name;
    std::string body;
    Cards cards;
  } cases[] = {
      {"no devices", "<numCPU>1</numCPU>", {}},
      {"only other devices", std::string(kDisk) + kKeyboard + kDisk, {}},
      {"cards before, between and after others",
       card("VirtualE1000", 1) + kDisk + card("VirtualVmxnet3", 2) + kKeyboard + card("VirtualPCNet32", 3),
       {{SOAP_TYPE_ns2__VirtualE1000, 1}, {SOAP_TYPE_ns2__VirtualVmxnet3, 2}, {SOAP_TYPE_ns2__VirtualPCNet32, 3}}},
      {"only cards", card("VirtualE1000e", 1) + card("VirtualE1000e", 2),
       {{SOAP_TYPE_ns2__VirtualE1000e, 1}, {SOAP_TYPE_ns2__VirtualE1000e, 2}}},
      {"self-closing devices and cards",
       std::string(kKeyboard) + R"(<device xsi:type="VirtualE1000"/>)" + kKeyboard, {{SOAP_TYPE_ns2__VirtualE1000, 0}}},
      {"an undeclared type, none and nil are no cards",
       card("VirtualVmxnet9", 1) + "<device><key>2</key><macAddress>m</macAddress></device>" +
           R"(<device xsi:nil="true"/><device xsi:nil="true"></device>)" + card("VirtualVmxnet2", 3),
       {{SOAP_TYPE_ns2__VirtualVmxnet2, 3}}},
      {"prefixes: urn:vim25 is a card, another namespace is not",
       card("vim25:VirtualE1000", 1) + card("other:VirtualE1000", 2) + card("VirtualE1000", 3),
       {{SOAP_TYPE_ns2__VirtualE1000, 1}, {SOAP_TYPE_ns2__VirtualE1000, 3}}},
      {"an unknown element naming the list's own type",
       R"(<other id="d1" xsi:type="VimEthernetCardList">)" + card("VirtualE1000", 1) + "</other>" +
           card("VirtualE1000", 2),
       {{SOAP_TYPE_ns2__VirtualE1000, 2}}},
      {"a run of devices after another member",
       card("VirtualE1000", 1) + "<memoryMB>64</memoryMB>" + kDisk + card("VirtualVmxnet", 2),
       {{SOAP_TYPE_ns2__VirtualE1000, 1}, {SOAP_TYPE_ns2__VirtualVmxnet, 2}}},
      {"every declared card class",
       card("VirtualEthernetCard", 1) + card("VirtualE1000", 2) + kDisk + card("VirtualE1000e", 3) +
           card("VirtualPCNet32", 4) + card("VirtualSriovEthernetCard", 5) + card("VirtualVmxnet", 6) +
           card("VirtualVmxnet2", 7) + card("VirtualVmxnet3", 8) + card("VirtualVmxnet3Vrdma", 9),
       {{SOAP_TYPE_ns2__VirtualEthernetCard, 1},
        {SOAP_TYPE_ns2__VirtualE1000, 2},
        {SOAP_TYPE_ns2__VirtualE1000e, 3},
        {SOAP_TYPE_ns2__VirtualPCNet32, 4},
        {SOAP_TYPE_ns2__VirtualSriovEthernetCard, 5},
        {SOAP_TYPE_ns2__VirtualVmxnet, 6},
        {SOAP_TYPE_ns2__VirtualVmxnet2, 7},
        {SOAP_TYPE_ns2__VirtualVmxnet3, 8},
        {SOAP_TYPE_ns2__VirtualVmxnet3Vrdma, 9}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the "no devices" case this puts two `numCPU` elements in the value, 2 and then 1. The
    // check for 2 below therefore also expects the first one to win.
    ns2__VirtualHardware* hardware = decodeHardware("<numCPU>2</numCPU>" + c.body + "<numCoresPerSocket>1</numCoresPerSocket>");
    // Fatal, because the lines below dereference the pointer; it ends the whole test, so later
    // cases do not run.
    ASSERT_NE(hardware, nullptr) << "error " << soap->error;
    EXPECT_EQ(cardsOf(*hardware), c.cards);
    // The members around the devices still decode: the run of devices ends where it should.
    EXPECT_EQ(hardware->numCPU, 2);
    // An optional member, held by pointer: null means the element was not read.
    ASSERT_NE(hardware->numCoresPerSocket, nullptr);
    EXPECT_EQ(*hardware->numCoresPerSocket, 1);
  }
}

// The disk on either side holds a backing, a MAC address and a nested VirtualE1000 of its own. If
// any of that leaked out of the skipped element, the card count or the values checked here would
// change.
TEST_F(VimEthernetCardsTest, CardKeepsEverythingItHeldNextToDevicesThatLookLikeCards) {
  ns2__VirtualHardware* hardware = decodeHardware(
      std::string(kDisk) +
      R"(<device xsi:type="VirtualVmxnet3"><key>4000</key><deviceInfo><label>Network adapter 1</label>)"
      R"(<summary>x</summary></deviceInfo><backing xsi:type="VirtualEthernetCardNetworkBackingInfo">)"
      R"(<deviceName>VM Network</deviceName><network type="Network">network-11</network></backing>)"
      R"(<connectable><connected>true</connected></connectable><macAddress>00:50:56:01:02:03</macAddress></device>)" +
      kDisk);
  ASSERT_NE(hardware, nullptr) << "error " << soap->error;
  // Exactly one: the VirtualE1000 with key 9 inside each disk must not be counted. The size is
  // also what makes index 0 below valid.
  ASSERT_EQ(hardware->device.cards.size(), 1u);
  const ns2__VirtualEthernetCard& nic = *hardware->device.cards[0];
  EXPECT_EQ(nic.key, 4000);
  ASSERT_NE(nic.macAddress, nullptr);
  EXPECT_EQ(*nic.macAddress, "00:50:56:01:02:03");
  ASSERT_NE(nic.deviceInfo, nullptr);
  EXPECT_EQ(nic.deviceInfo->label, "Network adapter 1");
  // `backing` points to a base class, so the cast succeeds only if the decoder built the class
  // that `xsi:type` names; a missing backing gives null as well.
  auto* network = dynamic_cast<const ns2__VirtualEthernetCardNetworkBackingInfo*>(nic.backing);
  ASSERT_NE(network, nullptr);
  EXPECT_EQ(network->deviceName, "VM Network");
  ASSERT_NE(network->network, nullptr);
  EXPECT_EQ(network->network->__item, "network-11");
}

// One bad device loses the whole value, even when a good card came before it. In the two cases
// that never end, the appended `</hardware>` can close just one of the open elements, so the input
// runs out with another still open.
TEST_F(VimEthernetCardsTest, BrokenDevicesFailTheDecode) {
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"a card's key is no number", card("VirtualE1000", 1) + R"(<device xsi:type="VirtualE1000"><key>x</key></device>)"},
      {"a skipped device that never ends", std::string(R"(<device xsi:type="VirtualDisk"><key>1</key><backing>)")},
      {"a card that never ends", std::string(R"(<device xsi:type="VirtualE1000"><key>1</key>)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeHardware(c.body), nullptr);
    EXPECT_NE(soap->error, SOAP_OK);
    // The context is shared by all the cases, so what a failed decode allocated is released before
    // the next one. `soap_destroy` deletes the managed C++ objects and has to come before
    // `soap_end`, which frees the remaining data.
    soap_destroy(soap);
    soap_end(soap);
  }
}

// What a hardware value decoded to: gSOAP's error, and on success its cards and the members around them.
struct Hardware {
  // After a failed decode this is the one field that differs from its default, so two failures
  // compare equal exactly when their error codes match.
  int error = SOAP_OK;
  Cards cards;
  int numCPU = 0;
  int numCoresPerSocket = 0;
  friend bool operator==(const Hardware&, const Hardware&) = default;
};

// Lets GoogleTest print a readable value when a comparison fails. Each card appears as its numeric
// gSOAP type and its key, joined by a colon.
std::ostream& operator<<(std::ostream& out, const Hardware& h) {
  out << "error " << h.error << ", cpus " << h.numCPU << "/" << h.numCoresPerSocket << ", cards";
  for (const auto& [type, key] : h.cards) out << " " << type << ":" << key;
  return out;
}

// Devices that can be no card are skipped on the raw input when their start tag is plain; each case decodes
// exactly as its twin whose devices carry a namespace declaration (which gSOAP reads as before), however
// the input is cut into receives, broken devices included.
TEST(VimEthernetCardsRawTest, DevicesDecodeAsGsoapReadsThem) {
  const struct {
    const char* name;
    std::string body;
    Cards cards;
    bool ok = true;  // false: the body is cut or broken (the rest of the value written in it, if any)
  } cases[] = {
      {"a card after skipped devices",
       std::string(kDisk) + kKeyboard + kDisk + card("VirtualE1000", 1) + kKeyboard,
       {{SOAP_TYPE_ns2__VirtualE1000, 1}}},
      {"prefixed devices", R"(<vim25:device xsi:type="VirtualDisk"><key>1</key></vim25:device>)" +
                               card("VirtualVmxnet3", 2) + R"(<vim25:device xsi:type="vim25:VirtualE1000"/>)",
       {{SOAP_TYPE_ns2__VirtualVmxnet3, 2}, {SOAP_TYPE_ns2__VirtualE1000, 0}}},
      {"a namespace declared on a device makes it a card",
       R"(<device xmlns:q="urn:vim25" xsi:type="q:VirtualE1000"><key>5</key></device>)" + std::string(kKeyboard),
       {{SOAP_TYPE_ns2__VirtualE1000, 5}}},
      {"a card's name in another attribute or namespace",
       R"(<device label="VirtualE1000" xsi:type="VirtualDisk"><key>1</key></device>)"
       R"(<device xsi:type='other:VirtualE1000'><key>2</key></device><device xsi:type="VirtualE1000 ">x</device>)",
       {}},
      {"nil and self-closing devices",
       R"(<device xsi:nil="true"/><device xsi:nil="true"></device><device/><device xsi:type="VirtualKeyboard" />)" +
           card("VirtualPCNet32", 3),
       {{SOAP_TYPE_ns2__VirtualPCNet32, 3}}},
      {"end tags with blanks, entities and odd attributes",
       R"(<device xsi:type="VirtualDisk"><key>1</key></device  ><device  xsi:type="Virtual&#69;1000"><key>6</key>)"
       R"(</device><device xsi:type = "VirtualDisk"/><device a="1"b="2"/>)",
       {{SOAP_TYPE_ns2__VirtualE1000, 6}}},
      {"the end of input inside a device", R"(<device xsi:type="VirtualDisk"><key>1</key>)", {}, false},
      {"the end of input in its end tag", R"(<device xsi:type="VirtualDisk"><key>1</key></devi)", {}, false},
      // gSOAP takes any end tag for the element's own
      {"an end tag of another name", R"(<device xsi:type="VirtualDisk"><key>1</key></devices>)", {}},
      {"an unterminated end tag",
       R"(<device xsi:type="VirtualDisk"><key>1</key></device<numCoresPerSocket>1</numCoresPerSocket></hardware>)",
       {}, false},
  };
  // Each call has its own binding, so no error or buffered input carries over from one decode to
  // the next. With `whole` false nothing follows the body, which leaves the input cut off where
  // the body ends. A `chunk` of 0 lets gSOAP receive as much as it asks for.
  const auto decodeHardware = [](const std::string& body, bool whole, std::size_t chunk) {
    VimBinding binding;
    struct soap* soap = binding.context();
    const auto* hardware = decodeWire<ns2__VirtualHardware>(
        soap,
        R"(<hardware xmlns="urn:vim25" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
        R"(xmlns:vim25="urn:vim25" xmlns:other="urn:other"><numCPU>2</numCPU>)" +
            body + (whole ? "<numCoresPerSocket>1</numCoresPerSocket></hardware>" : ""),
        chunk);
    // The cards and numbers are copied out because the decoded object belongs to the context,
    // which goes away with `binding` on return.
    Hardware decoded;
    if (hardware != nullptr) {
      decoded.cards = cardsOf(*hardware);
      decoded.numCPU = hardware->numCPU;
      if (hardware->numCoresPerSocket != nullptr) decoded.numCoresPerSocket = *hardware->numCoresPerSocket;
    }
    decoded.error = soap->error;
    return decoded;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string twin = c.body;
    // `<device` is seven characters long, so the declaration lands right behind them: `<device
    // xsi:type=...` becomes `<device xmlns:z="urn:z" xsi:type=...`. Moving on by 8 steps past the
    // match and into the inserted text, so the same place is not found twice. Nothing uses the
    // prefix `z`.
    for (std::size_t at = 0; (at = twin.find("<device", at)) != std::string::npos; at += 8) {
      twin.insert(at + 7, R"( xmlns:z="urn:z")");
    }
    const Hardware expected = decodeHardware(twin, c.ok, 0);
    if (c.ok) {
      // The twin is held to the written-out result first; otherwise both ways of reading could
      // agree on the same wrong answer. The 2 and 1 are the processor members wrapped around the
      // body.
      EXPECT_EQ(expected, (Hardware{SOAP_OK, c.cards, 2, 1}));
    } else {
      // Any error will do here, since the loop below requires the raw input to give the very same
      // code.
      EXPECT_NE(expected.error, SOAP_OK);
    }
    // One byte per receive puts a buffer boundary at every position, 3 and 4093 put boundaries at
    // other places, and 0 leaves the cutting to gSOAP.
    for (const std::size_t chunk : {0, 1, 3, 4093}) {
      SCOPED_TRACE(chunk);
      EXPECT_EQ(decodeHardware(c.body, c.ok, chunk), expected);
    }
  }
}

// The base class must be named in `xsi:type` too, since a device without a type is not kept as a
// card when read back.
TEST_F(VimEthernetCardsTest, CardsEncodeAsDevicesNamingTheirClass) {
  auto* hardware = make<ns2__VirtualHardware>(soap);
  auto* e1000 = make<ns2__VirtualE1000>(soap);
  e1000->key = 4000;
  e1000->macAddress = text(soap, "00:50:56:aa:bb:01");
  auto* base = make<ns2__VirtualEthernetCard>(soap);
  base->key = 4001;
  hardware->device.cards = {e1000, base};

  const std::string xml = encode(soap, *hardware, "ns2:hardware");
  // The match is strict: `xsi:type` has to follow the element name directly, and the key has to be
  // the first child.
  EXPECT_NE(xml.find(R"(<ns2:device xsi:type="ns2:VirtualE1000"><ns2:key>4000</ns2:key>)"), std::string::npos) << xml;
  EXPECT_NE(xml.find(R"(<ns2:device xsi:type="ns2:VirtualEthernetCard"><ns2:key>4001</ns2:key>)"), std::string::npos)
      << xml;
  // Reading the output back shows that the `ns2` prefix in both element names and type values
  // resolves to the namespace the decoder expects, and that order and class survive the round
  // trip.
  auto* decoded = decode<ns2__VirtualHardware>(soap, xml);
  ASSERT_NE(decoded, nullptr) << "error " << soap->error << "\n" << xml;
  EXPECT_EQ(cardsOf(*decoded), (Cards{{SOAP_TYPE_ns2__VirtualE1000, 4000}, {SOAP_TYPE_ns2__VirtualEthernetCard, 4001}}));
  ASSERT_NE(decoded->device.cards[0]->macAddress, nullptr);
  EXPECT_EQ(*decoded->device.cards[0]->macAddress, "00:50:56:aa:bb:01");
}

}  // namespace
}  // namespace ombrix::test
