// Generated enumerations and value types: text forms, conversions, readers; type descriptors.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "mox/Entity.h"
#include "mox/MoxType.h"
#include "tests/moxgen/GenTest.h"
#include "tests/support/Errors.h"

namespace GenTest {
namespace {

using MoxTest::rangeError;

template <class T>
std::string streamed(const T& v) {
  // Goes through operator<<, whose text can differ from valueToStrep: blue streams without quotes,
  // while valueToStrep puts them around the name.
  std::ostringstream os;
  os << v;
  return os.str();
}

TEST(GeneratedEnum, TextFormsAndConversions) {
  EXPECT_EQ(stringValue(blue), "blue");
  EXPECT_EQ(stringValue(static_cast<Colour>(3)), "Colour(3)");
  // The number is printed as signed, so 4294967295 comes out as -1.
  EXPECT_EQ(stringValue(static_cast<Colour>(4294967295u)), "Colour(-1)");
  EXPECT_EQ(valueToStrep(green), "'green'");
  EXPECT_EQ(valueToStrep(static_cast<Colour>(3)), "'Colour(3)'");
  EXPECT_EQ(streamed(blue), "blue");
  EXPECT_EQ(ColourInstance(7u), blue);
  EXPECT_EQ(ColourInstance(Mox::String8("green")), green);
  // Names must match exactly. Another case, the quoted form, the empty string and the Colour(n)
  // form that stringValue gives an undeclared number are all refused, so that last form does not
  // convert back.
  for (auto bad : {"Green", "'green'", "Colour(1)", ""}) {
    EXPECT_EQ(rangeError([&] { ColourInstance(Mox::String8(bad)); }), "Colour") << bad;
  }
  // 3 is smaller than blue's 7 but belongs to no enumerator: the check is against the declared
  // values, not a range.
  EXPECT_EQ(rangeError([] { ColourInstance(3u); }), "Colour");
  EXPECT_EQ(Mox::strepToValue<Colour>(valueToStrep(blue)), blue);
  // The quoted name fills columns 0 to 4, so the first unread character, the space, is at column
  // 5. Trailing text is an error even after a complete value.
  EXPECT_EQ(rangeError([] { Mox::strepToValue<Colour>("'red' x"); }), "junk at column 5 deserializing 'red' x");
}

TEST(GeneratedEnum, NestedEnumerationUsesItsScopedNameForNumbers) {
  EXPECT_EQ(Fault::IdInstance(2u), Fault::refusedFault);
  // The two conversions report differently: an unmatched number throws with the scoped name, an
  // unmatched string with the short one.
  EXPECT_EQ(rangeError([] { Fault::IdInstance(3u); }), "Fault::Id");
  EXPECT_EQ(rangeError([] { Fault::IdInstance(Mox::String8("RefusedFault")); }), "Id");
  EXPECT_EQ(stringValue(static_cast<Fault::Id>(9)), "Fault::Id(9)");
  EXPECT_EQ(valueToStrep(Fault::timeoutFault), "'timeoutFault'");
  EXPECT_EQ(Fault::_fwkType_Id()->name(), "Id");
  EXPECT_EQ(Fault::_fwkType_Id()->qualifiedName(), "GenTest::Fault::Id");
}

TEST(GeneratedValue, EqualityEmptinessAndTextForm) {
  Fault a(Fault::timeoutFault, "WaitForUpdates");
  Fault b = a;
  EXPECT_EQ(a, b);
  b.idIs(Fault::refusedFault);
  EXPECT_NE(a, b);
  EXPECT_TRUE(!Fault());
  // The default value counts as empty, and a single space in what is enough to end that, though
  // the id is still the default one.
  EXPECT_FALSE(!Fault(Fault::unknownFault, " "));
  EXPECT_EQ(valueToStrep(a), "Value('GenTest::Fault', ** {'id': 'timeoutFault', 'what': 'WaitForUpdates'})");
  EXPECT_EQ(streamed(a), valueToStrep(a).str());
  EXPECT_EQ(valueToStrep(Note("hi", true, blue)),
            "Value('GenTest::Note', ** {'text': 'hi', 'urgent': True, 'colour': 'blue'})");
}

TEST(GeneratedValue, ReaderAcceptsAnyOrderRepeatsAndMissingKeys) {
  // The apostrophe makes the round trip depend on the reader undoing the quoting that the writer
  // applied.
  Fault a(Fault::refusedFault, "it's");
  EXPECT_EQ(Mox::strepToValue<Fault>(valueToStrep(a)), a);
  EXPECT_EQ(Mox::strepToValue<Fault>("Value('GenTest::Fault', ** {'what': 'x', 'id': 'refusedFault'})"),
            Fault(Fault::refusedFault, "x"));
  // A missing id keeps its default, unknownFault. With a repeated key the last one wins, while an
  // unknown key is an error and is not skipped.
  EXPECT_EQ(Mox::strepToValue<Fault>("Value('GenTest::Fault', ** {'what': 'x'})"), Fault(Fault::unknownFault, "x"));
  EXPECT_EQ(Mox::strepToValue<Fault>("Value('GenTest::Fault', ** {'what': 'x', 'what': 'y'})").what(), "y");
  EXPECT_EQ(rangeError([] { Mox::strepToValue<Fault>("Value('GenTest::Fault', ** {'code': 1})"); }),
            "Fault has no such attribute: code");
  // The text stops before the closing brace, which is reported as an early end instead of giving a
  // value with the fields read so far.
  EXPECT_EQ(rangeError([] { Mox::strepToValue<Fault>("Value('GenTest::Fault', ** {'what': 'x'"); }),
            "premature end of value type Fault");
  EXPECT_EQ(Mox::strepToValue<Note>(valueToStrep(Note("n", true, red))), Note("n", true, red));
}

TEST(GeneratedValue, WrapperOfAStringChecksItsByteBound) {
  EXPECT_EQ(Bounded("12345678").value(), "12345678");
  EXPECT_EQ(rangeError([] { Bounded("123456789"); }), "Bounded::bytes > 8 not allowed");
  // The bound is on bytes, not characters: five two-byte letters make 10 bytes and are refused,
  // while the eight ASCII digits above just fit.
  EXPECT_EQ(rangeError([] { Bounded("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"); }), "Bounded::bytes > 8 not allowed");
  Bounded b("ok");
  // A refused set throws and leaves the stored string as it was, so b still holds "ok" afterwards.
  EXPECT_EQ(rangeError([&] { b.valueIs("far too long"); }), "Bounded::bytes > 8 not allowed");
  EXPECT_EQ(b.value(), "ok");
  EXPECT_TRUE(!Bounded());
  EXPECT_FALSE(!Bounded(" "));
  // The wrapper is written as its bare string, with no Value(...) around it. Streaming it gives
  // the plain content without quotes, unlike Fault, whose streamed form is the same as its
  // valueToStrep text.
  EXPECT_EQ(valueToStrep(Bounded("a'b")), Mox::valueToStrep(Mox::String8("a'b")));
  EXPECT_EQ(streamed(Bounded("a'b")), "a'b");
  EXPECT_EQ(Mox::strepToValue<Bounded>("'xy'"), Bounded("xy"));
}

TEST(TypeDescriptor, IsStableAndCarriesTheSchema) {
  const Mox::Type* t = Tree::_fwkType()->descriptor();
  auto tree = Mox::makePtr<Tree>(Mox::Name("t"));
  EXPECT_EQ(tree->fwkType(), Tree::_fwkType());
  const Mox::TypeInfo& i = t->info();
  EXPECT_EQ(i.kind, Mox::TypeKind::entity);
  EXPECT_STREQ(i.baseName, "Mox::Entity");
  EXPECT_EQ(i.depth, 2u);
  EXPECT_STREQ(i.factory, "");  // declared without a factory
  const Mox::AttrInfo* leaf = t->attr("leaf");
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->id, 266u);
  EXPECT_EQ(leaf->kind, Mox::AttrKind::entityCollection);
  EXPECT_TRUE(leaf->flags & Mox::kAttrDefaultCollection);
  EXPECT_EQ(leaf->flags, Mox::kAttrRegistered | Mox::kAttrNamed | Mox::kAttrDefaultCollection);
  EXPECT_STREQ(leaf->typeName, "GenTest::Leaf");
  EXPECT_STREQ(leaf->keyTypeName, "Mox::Name");
  const Mox::AttrInfo* port = t->attr("port");
  ASSERT_EQ(port->paramCount, 2u);
  EXPECT_STREQ(port->params[1].name, "portId");
  EXPECT_STREQ(port->params[1].typeName, "U8");
  EXPECT_STREQ(t->attr(Mox::AttributeId{265})->defaultText, "4094");
  // jobMetadata has a row in the descriptor although it is not registered, so it is found here by
  // name while attributeString gives an empty string for its id, 273.
  EXPECT_FALSE(t->attr("jobMetadata")->flags & Mox::kAttrRegistered);
  EXPECT_STREQ(t->attr("response")->keyTypeName, "U32");

  const Mox::TypeInfo& keyed = Keyed::_fwkType()->descriptor()->info();
  ASSERT_EQ(keyed.ctorArgCount, 3u);
  EXPECT_STREQ(keyed.ctorArgs[2].typeName, "GenTest::Colour");
  // isA follows the chain of bases: Batch reaches Request through SoapLike.
  EXPECT_TRUE(Batch::_fwkType()->isA(Request::_fwkType()));
  EXPECT_TRUE(Request::_fwkType()->descriptor()->attr("socket")->flags & Mox::kAttrVirtual);

  const Mox::Type* sub = SubWorker::_fwkType()->descriptor();
  EXPECT_EQ(sub->info().kind, Mox::TypeKind::object);
  EXPECT_EQ(sub->attr("process")->id, Worker::kProcess);  // keeps the id of the declaration it supplies
  EXPECT_TRUE(sub->attr("process")->flags & Mox::kAttrOverride);
  const Mox::AttrInfo* zombie = Worker::_fwkType()->descriptor()->attr("moxDoZombieReactors");
  EXPECT_EQ(zombie->kind, Mox::AttrKind::framework);
  // This framework row takes no id and carries 0. By contrast handle, checked below, has the id
  // 130 but none of the flags.
  EXPECT_EQ(zombie->id, 0u);
  EXPECT_STREQ(zombie->params[0].name, "on");
  const Mox::AttrInfo* handle = Worker::_fwkType()->descriptor()->attr("handle");
  EXPECT_EQ(handle->kind, Mox::AttrKind::opaque);
  EXPECT_EQ(handle->flags, 0u);  // has an id, not registered
  EXPECT_STREQ(handle->typeName, "long");
  EXPECT_STREQ(Worker::_fwkType()->descriptor()->attr("isDone")->typeName, "bool");

  const Mox::TypeInfo& colour = _fwkType_Colour()->descriptor()->info();
  ASSERT_EQ(colour.enumeratorCount, 3u);
  EXPECT_STREQ(colour.enumerators[2].name, "blue");
  // The index in the table is not the enumerator's value: blue is at position 2 and has the value
  // 7.
  EXPECT_EQ(colour.enumerators[2].value, 7u);

  const Mox::UnitInfo& unit = moxUnit_GenTest();
  // Guards the indexing below, since a failed ASSERT ends the test before the first entries are
  // read.
  ASSERT_GT(unit.typeCount, 3u);
  EXPECT_EQ(unit.types[0](), _fwkType_Colour());
  EXPECT_EQ(unit.types[1](), Fault::_fwkType());
  EXPECT_EQ(unit.types[2](), Fault::_fwkType_Id());  // a nested enumeration follows its type
}

// Each getter makes one type object over its descriptor, with the base of its kind, and enters it
// once in its base's derived-type queue.
TEST(TypeObject, OnePerTypeOverItsDescriptorWithItsBase) {
  // Counts matches instead of stopping at the first, so a type entered twice in its base's queue
  // fails the check just as a missing one does.
  auto derivedCount = [](const Mox::MoxType* base, const Mox::MoxType* t) {
    int n = 0;
    for (const auto& d : base->derivedTypeQ()) n += d.ptr() == t;
    return n;
  };
  struct Case {
    Mox::MoxType* (*getter)();
    Mox::MoxType* base;
    const char* name;
  };
  const Case cases[] = {
      {&Tree::_fwkType, Mox::Entity::_fwkType(), "Tree"},  // a root entity
      {&SoapLike::_fwkType, Request::_fwkType(), "SoapLike"},
      {&Batch::_fwkType, SoapLike::_fwkType(), "Batch"},
      {&SubWorker::_fwkType, Worker::_fwkType(), "SubWorker"},
      {&Worker::_fwkType, nullptr, "Worker"},  // an object directly on PtrInterface
      {&Fault::_fwkType, nullptr, "Fault"},
      {&Fault::_fwkType_Id, nullptr, "Id"},
      {&_fwkType_Colour, nullptr, "Colour"},
  };
  for (const Case& c : cases) {
    Mox::MoxType* t = c.getter();
    EXPECT_EQ(c.getter(), t) << c.name;
    EXPECT_EQ(t->name(), c.name);
    EXPECT_EQ(t->base(), c.base) << c.name;
    EXPECT_EQ(t->enclosing(), nullptr) << c.name;
    EXPECT_TRUE(t->isNondestructing()) << c.name;
    ASSERT_NE(t->descriptor(), nullptr) << c.name;
    EXPECT_STREQ(t->descriptor()->shortName(), c.name);
    // With a null base there is no derived-type queue to look in.
    if (c.base) {
      EXPECT_EQ(derivedCount(c.base, t), 1) << c.name;
    }
  }
  EXPECT_NE(Fault::_fwkType_Id(), _fwkType_Colour());
  EXPECT_EQ(Mox::makePtr<Batch>(Mox::Name("b"))->fwkType(), Batch::_fwkType());
  EXPECT_EQ(Mox::MoxType::typeOf(Mox::makePtr<SubWorker>(nullptr).ptr()), SubWorker::_fwkType());
  EXPECT_EQ(Fault().fwkType(), Fault::_fwkType());
}

TEST(TypeDescriptor, SecretsAreFlaggedAndStaticFunctionsTakeNoId) {
  const Mox::AttrInfo* password = Account::_fwkType()->descriptor()->attr("password");
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->kind, Mox::AttrKind::plain);
  EXPECT_EQ(password->flags, Mox::kAttrRegistered | Mox::kAttrNamed | Mox::kAttrSecret);
  EXPECT_STREQ(password->typeName, "Mox::String");
  EXPECT_TRUE(Login::_fwkType()->descriptor()->attr("password")->flags & Mox::kAttrSecret);

  const Mox::AttrInfo* display = Account::_fwkType()->descriptor()->attr("display");
  ASSERT_NE(display, nullptr);
  // A static function is listed with id 0 and without the registered flag, and it is called
  // without an Account object.
  EXPECT_EQ(display->id, 0u);
  EXPECT_EQ(display->kind, Mox::AttrKind::function);
  EXPECT_EQ(display->flags, Mox::kAttrStatic);
  EXPECT_STREQ(display->typeName, "Mox::String");
  EXPECT_EQ(Account::display(3), "3");

  const std::string text(valueToStrep(Login("ann", "hunter2")).view());
  EXPECT_NE(text.find("ann"), std::string::npos);
  // The secret field is written as the fixed kSecretStrep text in place of its value, while the
  // other field stays readable, so the password cannot be read back from this text.
  EXPECT_NE(text.find(Mox::kSecretStrep), std::string::npos);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace GenTest
