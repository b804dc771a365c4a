/*
 * Checks the small value types in each form they take: numeric code, display text, quoted text
 * that can be read back, and generic wrapper. The enumerations, the interface counters and the two
 * address types first get their own tests, mostly tables of accepted and refused input. One
 * template then puts the counters and both address types through the same wrapper checks, each
 * paired with a second type that it must refuse.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "mox/Exception.h"
#include "mox/GenericIfBuiltin.h"
#include "platform/InterfaceEnums.h"
#include "platform/IntfStatistics.h"
#include "platform/IpAddr.h"

namespace {

using Mox::String8;
using Pelnix::IpAddr;
using Pelnix::IpAddrWithMask;

TEST(InterfaceEnums, CodesTheLibraryWrites) {
  using namespace Interface;
  // A value-initialized status is 0, which is neither linkDown nor linkUp.
  EXPECT_EQ(static_cast<int>(LinkStatus{}), 0);
  EXPECT_EQ(static_cast<int>(LinkStatus::linkDown), 1);
  EXPECT_EQ(static_cast<int>(LinkStatus::linkUp), 2);
  EXPECT_EQ(static_cast<int>(IntfOperStatus::intfOperUp), 1);
  EXPECT_EQ(static_cast<int>(IntfOperStatus::intfOperDown), 2);
  EXPECT_EQ(static_cast<int>(EthDuplex::duplexHalf), 1);
  EXPECT_EQ(static_cast<int>(EthDuplex::duplexFull), 2);
  int speed = 0;
  // The order of this list is the expected numbering: speed counts up from 0 for speedUnknown to 6
  // for speed100Gbps.
  for (EthSpeed s : {EthSpeed::speedUnknown, EthSpeed::speed10Mbps, EthSpeed::speed100Mbps, EthSpeed::speed1Gbps,
                     EthSpeed::speed10Gbps, EthSpeed::speed40Gbps, EthSpeed::speed100Gbps})
    EXPECT_EQ(static_cast<int>(s), speed++);
}

TEST(InterfaceEnums, TextForms) {
  using namespace Interface;
  // Holds both text forms of one value. They differ only in the single quotes that valueToStrep
  // puts around the name.
  struct Case {
    String8 stringValue, strep;
  } cases[] = {
      {stringValue(LinkStatus::linkUp), valueToStrep(LinkStatus::linkUp)},
      {stringValue(LinkStatus(9)), valueToStrep(LinkStatus(9))},
      {stringValue(IntfOperStatus::intfOperDown), valueToStrep(IntfOperStatus::intfOperDown)},
      {stringValue(EthDuplex::duplexFull), valueToStrep(EthDuplex::duplexFull)},
      {stringValue(EthSpeed(4294967295u)), valueToStrep(EthSpeed(4294967295u))},
  };
  // Matched to cases by index, so both lists must change together. The number in the fallback form
  // is printed as signed 32-bit, which is why 4294967295 appears as -1.
  const char* expected[][2] = {{"linkUp", "'linkUp'"},
                               {"LinkStatus(9)", "'LinkStatus(9)'"},
                               {"intfOperDown", "'intfOperDown'"},
                               {"duplexFull", "'duplexFull'"},
                               {"EthSpeed(-1)", "'EthSpeed(-1)'"}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].stringValue, expected[i][0]);
    EXPECT_EQ(cases[i].strep, expected[i][1]);
  }
  std::ostringstream os;
  // Streaming gives the unquoted form, also for a value without a name.
  os << EthSpeed::speed10Gbps << ' ' << LinkStatus(3);
  EXPECT_EQ(os.str(), "speed10Gbps LinkStatus(3)");
}

TEST(InterfaceEnums, InstancesAndReading) {
  using namespace Interface;
  EXPECT_EQ(EthSpeedInstance(6u), EthSpeed::speed100Gbps);
  EXPECT_EQ(LinkStatusInstance("linkDown"), LinkStatus::linkDown);
  EXPECT_EQ(Mox::strepToValue<IntfOperStatus>("'intfOperLowerLayerDown'"), IntfOperStatus::intfOperLowerLayerDown);
  // Each call must throw RangeException with exactly this text. Code 7 is one past the last speed,
  // and 'EthDuplex(1)' is refused although 1 is duplexHalf, because the fallback form is for
  // output only. The last text is valid up to its closing quote: twelve characters, so the junk
  // starts at column 12, counted from 0.
  struct Bad {
    std::function<void()> call;
    const char* error;
  } bad[] = {
      {[] { EthSpeedInstance(7u); }, "EthSpeed"},
      {[] { LinkStatusInstance("LinkDown"); }, "LinkStatus"},  // case matters
      {[] { Mox::strepToValue<EthDuplex>("'EthDuplex(1)'"); }, "EthDuplex"},
      {[] { Mox::strepToValue<EthDuplex>("'duplexFull' x"); }, "junk at column 12 deserializing 'duplexFull' x"},
  };
  for (const Bad& b : bad) {
    try {
      b.call();
      ADD_FAILURE() << b.error;
    } catch (const Mox::RangeException& e) {
      EXPECT_STREQ(e.what(), b.error);
    }
  }
}

// Gives each counter a different value, so two swapped fields would show in the text. The last is
// the largest unsigned 64-bit number, which a signed or narrower conversion would spoil.
Interface::IntfStatistics counting() {
  Interface::IntfStatistics s;
  s.outUcastPktsIs(1);
  s.outMcastPktsIs(2);
  s.outBcastPktsIs(3);
  s.inUcastPktsIs(4);
  s.inMcastPktsIs(5);
  s.inBcastPktsIs(6);
  s.outOctetsIs(7);
  s.inOctetsIs(8);
  s.inDiscardsIs(9);
  s.inErrorsIs(10);
  s.outDiscardsIs(11);
  s.outErrorsIs(18446744073709551615ull);
  return s;
}

TEST(IntfStatistics, DefaultEqualityAndCopy) {
  Interface::IntfStatistics zero;
  // The not operator is true when the value equals the default, here with all counters at zero.
  EXPECT_TRUE(!zero);
  Interface::IntfStatistics s = counting();
  Interface::IntfStatistics copy = s;
  EXPECT_EQ(copy, s);
  EXPECT_FALSE(!s);
  copy.inErrorsIs(0);  // one counter differs
  EXPECT_NE(copy, s);
}

TEST(IntfStatistics, TextFormInCounterOrderReadsBack) {
  Interface::IntfStatistics s = counting();
  EXPECT_EQ(valueToStrep(s),
            "Value('Interface::IntfStatistics', ** {'outUcastPkts': 1, 'outMcastPkts': 2, 'outBcastPkts': 3, "
            "'inUcastPkts': 4, 'inMcastPkts': 5, 'inBcastPkts': 6, 'outOctets': 7, 'inOctets': 8, 'inDiscards': 9, "
            "'inErrors': 10, 'outDiscards': 11, 'outErrors': 18446744073709551615})");
  EXPECT_EQ(Mox::strepToValue<Interface::IntfStatistics>(valueToStrep(s)), s);
  // Keys left out of the text keep their default of zero, while an unknown key, as in the check
  // below, is an error.
  auto partial = Mox::strepToValue<Interface::IntfStatistics>("Value('Interface::IntfStatistics', ** {'inOctets': 5})");
  EXPECT_EQ(partial.inOctets(), 5u);
  EXPECT_EQ(partial.outOctets(), 0u);
  EXPECT_THROW(Mox::strepToValue<Interface::IntfStatistics>("Value('Interface::IntfStatistics', ** {'bytes': 5})"),
               Mox::RangeException);
}

TEST(IpAddr, ParseTable) {
  struct Case {
    const char* text;
    bool ok;
    // Compared only for rows that are accepted; the 0 in the refused rows is filler.
    Mox::U32 value;
  } cases[] = {
      {"0.0.0.0", true, 0},
      {"10.1.2.3", true, 0x0a010203},
      {"255.255.255.255", true, 0xffffffff},
      {" 239.1.1.1\n", true, 0xef010101},  // blanks around it, as XML text may carry
      {"", false, 0},
      {"   ", false, 0},
      {"1.2.3", false, 0},
      {"1.2.3.4.5", false, 0},
      {"256.1.1.1", false, 0},
      {"1.2.3.-4", false, 0},
      {"01.2.3.4", false, 0},  // leading zeros read as octal elsewhere: refused
      {"1..3.4", false, 0},
      {"1.2.3.4 x", false, 0},
      {"1.2.3.4/24", false, 0},
      {"::1", false, 0},
      {"fe80::250:56ff:fe01:2", false, 0},
      {"vcenter.example.com", false, 0},
      {"1.2.3.1000", false, 0},
  };
  for (const Case& c : cases) {
    auto a = IpAddr::parse(c.text);
    EXPECT_EQ(a.has_value(), c.ok) << '"' << c.text << '"';
    // Tests both flags, so a text that was wrongly accepted is reported once above and not a
    // second time for its value.
    if (a && c.ok) {
      EXPECT_EQ(a->value(), c.value) << c.text;
    }
    IpAddr kept(0x01020304);
    kept.stringValueIs(c.text);  // never throws; unchanged unless the text is an address
    EXPECT_EQ(kept.value(), c.ok ? c.value : 0x01020304u) << c.text;
  }
}

TEST(IpAddr, TextForms) {
  // The first number of the text is the most significant byte: c0, a8, 0a, 01 is 192.168.10.1.
  IpAddr a(0xc0a80a01);
  EXPECT_EQ(a.stringValue(), "192.168.10.1");
  EXPECT_EQ(IpAddr().stringValue(), "0.0.0.0");
  EXPECT_EQ(valueToStrep(a), "'192.168.10.1'");
  EXPECT_EQ(Mox::strepToValue<IpAddr>("'192.168.10.1'"), a);
  // Unlike stringValueIs, which ignores a bad text, reading the quoted form throws.
  EXPECT_THROW(Mox::strepToValue<IpAddr>("'192.168.10'"), Mox::RangeException);
  std::ostringstream os;
  os << a;
  EXPECT_EQ(os.str(), "192.168.10.1");
  EXPECT_TRUE(IpAddr(1) < IpAddr(2));
  EXPECT_TRUE(!IpAddr());
}

TEST(IpAddrWithMask, DefaultEqualityAndText) {
  IpAddrWithMask zero;
  EXPECT_EQ(zero.address(), IpAddr());
  EXPECT_EQ(zero.length(), 0u);
  EXPECT_EQ(zero.stringValue(), "0.0.0.0/0");
  IpAddrWithMask m(IpAddr(0x0a000001), 24);
  IpAddrWithMask copy = m;
  EXPECT_EQ(copy, m);
  // This line and the next change one half each, so equality must look at both the length and the
  // address.
  EXPECT_NE(m, IpAddrWithMask(IpAddr(0x0a000001), 25));
  EXPECT_NE(m, IpAddrWithMask(IpAddr(0x0a000002), 24));
  // The host bits stay: the address is not cut down to 10.0.0.0.
  EXPECT_EQ(m.stringValue(), "10.0.0.1/24");
  // The length is any unsigned 32-bit number and is not held to 32. In the table below 4294967295
  // is therefore accepted and 4294967296, one more than fits, is refused.
  EXPECT_EQ(IpAddrWithMask(IpAddr(), 4294967295u).stringValue(), "0.0.0.0/4294967295");
  EXPECT_EQ(valueToStrep(m), "'10.0.0.1/24'");
  EXPECT_EQ(Mox::strepToValue<IpAddrWithMask>(valueToStrep(m)), m);
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"10.0.0.1/24", true}, {"10.0.0.1/4294967295", true}, {"10.0.0.1", false},
               {"10.0.0.1/", false},  {"10.0.0.1/4294967296", false}, {"10.0.0.1/x", false}};
  for (const Case& c : cases) EXPECT_EQ(IpAddrWithMask::parse(c.text).has_value(), c.ok) << c.text;
  EXPECT_THROW(Mox::strepToValue<IpAddrWithMask>("'10.0.0.1'"), Mox::RangeException);
}

// The hand-written value types as generic values, through their type objects.
template <class T>
void expectValueTypeObject(const T& v, const char* shortName, const char* fullName, Mox::MoxType* other) {
  // Adds the type's name to failure messages, since several types share these checks.
  SCOPED_TRACE(fullName);
  Mox::MoxType* type = T::_fwkType();
  // The type object is found under the full name, while its own name is the short one.
  EXPECT_EQ(Mox::MoxType::typeNode(fullName), type);
  EXPECT_EQ(std::string(type->name().view()), shortName);

  // A copy: changing the original afterwards leaves the wrapper's value as it was.
  T original = v;
  // The second argument asks for a const wrapper.
  Mox::Ptr<Mox::GenericIf> g = type->genericIf(static_cast<void const*>(&original), true);
  original = T();
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->isConst());
  EXPECT_EQ(g->type(), type);
  EXPECT_EQ(*g->voidPtrAs<T>(type), v);
  EXPECT_EQ(g->strRep(), valueToStrep(v));
  // A clone carries over both the value and the constness.
  EXPECT_EQ(*g->clone()->voidPtrAs<T>(type), v);
  EXPECT_TRUE(g->clone()->isConst());
  // Exactly its own type: another value type or a builtin is refused with its short name.
  for (Mox::MoxType* wrong : {other, Mox::Builtin<Mox::String8>::_fwkType()}) {
    try {
      g->voidPtrIs(Mox::Ptr<Mox::MoxType const>(wrong));
      ADD_FAILURE() << "accepted " << wrong->name().str();
    } catch (const Mox::TypeException& e) {
      // The message names the wrapper's own type, not the one that was refused.
      EXPECT_STREQ(e.what(), shortName);
    }
  }
  // No value: the default.
  EXPECT_EQ(*type->genericIf(static_cast<void const*>(nullptr), false)->voidPtrAs<T>(type), T());

  // The text form reads back; text after it, or a text of another form, is refused.
  Mox::Ptr<Mox::GenericIf> read = type->genericIf(g->strRep(), false);
  EXPECT_FALSE(read->isConst());
  EXPECT_EQ(*read->voidPtrAs<T>(type), v);
  try {
    type->genericIf(g->strRep() + "x", false);
    ADD_FAILURE() << "junk accepted";
  } catch (const Mox::RangeException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("junk at column " + std::to_string(g->strRep().size()), 0), 0u)
        << e.what();
  }
  const String8 otherText = other->genericIf(static_cast<void const*>(nullptr), false)->strRep();
  for (const String8& junk : {String8(""), String8("None"), String8("'10.0.0'"), otherText,
                              String8("Value('Interface::IntfStatistics', ** {'inOctets': 'x'})")}) {
    EXPECT_THROW(type->genericIf(junk, false), Mox::RangeException) << junk.view();
  }
}

TEST(ValueTypeObjects, WrapACopyReadTheirTextAndAcceptOnlyTheirType) {
  Interface::IntfStatistics stats;
  // Larger than 32 bits can hold, so a narrowed counter would not survive the trip through text.
  stats.inOctetsIs(1234567890123ull);
  stats.outErrorsIs(7);
  expectValueTypeObject(stats, "IntfStatistics", "Interface::IntfStatistics", IpAddrWithMask::_fwkType());
  expectValueTypeObject(IpAddrWithMask(IpAddr(0x0a000001u), 24), "IpAddrWithMask", "Pelnix::IpAddrWithMask",
                        IpAddr::_fwkType());
  expectValueTypeObject(IpAddr(0xef000001u), "IpAddr", "Pelnix::IpAddr", IpAddrWithMask::_fwkType());
}

}  // namespace
