// The type objects' own operations (a value, a text form, an object) and what value and
// enumeration wrappers do beyond the operation tables: comparisons, copies, names, text forms.

#include <gtest/gtest.h>

#include <string>

#include "inventory/Inventory.h"
#include "mox/GenericIfBuiltin.h"
#include "mox/StrepRef.h"
#include "platform/StateDb.h"
#include "tests/support/Errors.h"
#include "tests/support/Generic.h"
#include "vcenter/OmbrixSm.h"
#include "webservice/WebServiceThread.h"
#include "webservice/WebServiceTypes.h"

namespace {

using Mox::GenericIf;
using Mox::Ptr;
using Op = GenericIf::AttributeOp;
using G = Ptr<GenericIf>;
using MoxTest::errorText;
using MoxTest::rangeError;

using MoxTest::str;
using MoxTest::valueOf;
// voidPtrAs yields the address of the wrapped value and the result is dereferenced unchecked, so g
// must be non-null and wrap a bool. The tests pass it the answers of opNot and of the comparison
// operations.
bool truth(G const& g) { return *g->voidPtrAs<bool>(Mox::Builtin<bool>::_fwkType()); }

TEST(EnumerationTypeObject, ValuesTextsAndTheirErrors) {
  Mox::MoxType const* t = Ombrix::_fwkType_RestRequestType();
  // A null value pointer gives the type's default value, here the enumerator
  // unknownRestRequestType, instead of an error. The text form carries single quotes, and so does
  // the text read on the next line.
  EXPECT_EQ(t->genericIf(static_cast<void const*>(nullptr), false)->strRep(), "'unknownRestRequestType'");
  G del = t->genericIf(Mox::String8("'httpDELETE'"), true);
  EXPECT_EQ(*del->voidPtrAs<Ombrix::RestRequestType>(t), Ombrix::httpDELETE);
  EXPECT_TRUE(del->isConst());
  // Well-formed text with an unknown enumerator is refused with the enumeration's name as the
  // whole message; the offending word httpFETCH is not in it.
  EXPECT_EQ(rangeError([&] { t->genericIf(Mox::String8("'httpFETCH'"), false); }), "RestRequestType");
  // A nested enumeration is named by its own short name.
  G id = valueOf(Ombrix::SoapException::_fwkType_Id(), Ombrix::SoapException::viException);
  // The error names the type the wrapper holds, Id, not the U32 that was asked for.
  EXPECT_EQ(errorText<Mox::TypeException>([&] { id->voidPtrIs(Ptr<Mox::MoxType const>(Mox::Builtin<Mox::U32>::_fwkType())); }),
            "Id");
  // An id the enumeration lacks is reported under the type's name, while a name it lacks, on the
  // next line, is reported as that name itself.
  EXPECT_EQ(errorText<Mox::UnknownAttrException>([&] { id->attributeOp(Op(2, Op::opGet), nullptr, nullptr); }), "Id");
  EXPECT_EQ(errorText<Mox::UnknownAttrException>([&] { id->attributeId("Value"); }), "Value");
}

// Whatever kind a type object reads, the text must end where the value or reference does: the
// first character left, white space too, is junk at its 0-based offset. A value type's reader
// takes the white space after its closing parenthesis itself.
TEST(TypeObjectText, AnyCharacterLeftIsJunkAtItsOffset) {
  // The LogMsg text is produced at run time, so the offset expected in the last case follows from
  // its size and does not depend on how the value is spelled.
  const std::string logMsg = valueToStrep(Ombrix::LogMsg("vm-1", "m", false)).str();
  struct Case {
    Mox::MoxType const* type;
    std::string text;
    long long junkAt;  // -1: read
  };
  // An offset equals the length of the valid text before it: 'httpGET' with its quotes fills 0 to
  // 8, so junk starts at 9; 'viException' gives 13 and None gives 4. Leading blanks are skipped.
  // In the last LogMsg case the value reader has already taken the blank, so the x is reported at
  // size + 1.
  for (const Case& c : {
           Case{Ombrix::_fwkType_RestRequestType(), "'httpGET'", -1},
           Case{Ombrix::_fwkType_RestRequestType(), "  'httpGET'", -1},
           Case{Ombrix::_fwkType_RestRequestType(), "'httpGET' ", 9},
           Case{Ombrix::_fwkType_RestRequestType(), "'httpGET' x", 9},
           Case{Ombrix::_fwkType_RestRequestType(), "'httpGET'x", 9},
           Case{Ombrix::_fwkType_RestRequestType(), "'httpGET'\n", 9},
           Case{Ombrix::SoapException::_fwkType_Id(), "'viException'\t", 13},
           Case{Ombrix::WebServiceRequest::_fwkType(), "Ref('Ombrix::RestRequest', 'r') ", 31},
           Case{Ombrix::WebServiceRequest::_fwkType(), "None ", 4},
           Case{Ombrix::SoapThread::_fwkType(), "None  x", 4},
           Case{Ombrix::LogMsg::_fwkType(), logMsg + "  ", -1},
           Case{Ombrix::LogMsg::_fwkType(), logMsg + " x", static_cast<long long>(logMsg.size()) + 1},
       }) {
    SCOPED_TRACE(c.type->name().str() + " <" + c.text + ">");
    const Mox::String8 text(c.text);
    if (c.junkAt < 0) {
      EXPECT_NO_THROW(c.type->genericIf(text, false));
    } else {
      // The message repeats the complete input, not just the part left over, so the expected
      // string is built from c.text.
      EXPECT_EQ(rangeError([&] { c.type->genericIf(text, false); }),
                "junk at column " + std::to_string(c.junkAt) + " deserializing " + c.text);
    }
  }
}

TEST(EnumerationWrapper, ReadingGivesAWritableCopyAndACloneItsOwn) {
  Mox::MoxType const* t = Ombrix::_fwkType_FTStatus();
  G w = valueOf(t, Ombrix::ftActive, true);
  // w is const, yet this set on attribute 1 raises no error: it answers with a wrapper that is
  // itself writable.
  G copy = w->attributeOp(Op(1, Op::opSet), nullptr, str("x"));
  EXPECT_FALSE(copy->isConst());
  G clone = w->clone();
  EXPECT_TRUE(clone->isConst());
  // A value wrapper's clone has storage of its own: the addresses differ while the values agree.
  EXPECT_NE(clone->voidPtrAs<Ombrix::FTStatus>(t), w->voidPtrAs<Ombrix::FTStatus>(t));
  EXPECT_EQ(*clone->voidPtrAs<Ombrix::FTStatus>(t), Ombrix::ftActive);
}

TEST(ValueTypeObject, DefaultTextAndJunk) {
  Mox::MoxType const* t = Ombrix::LogMsg::_fwkType();
  G def = t->genericIf(static_cast<void const*>(nullptr), false);
  EXPECT_TRUE(truth(def->attributeOp(Op(0, Op::opNot), nullptr, nullptr)));
  // The apostrophe makes the round trip harder, because single quotes delimit strings in these
  // text forms.
  Ombrix::LogMsg const msg("vm-1", "it's", true);
  Mox::String8 const text = valueToStrep(msg);
  G read = t->genericIf(text, false);
  EXPECT_EQ(*read->voidPtrAs<Ombrix::LogMsg>(t), msg);
  EXPECT_EQ(read->strRep(), text);
  // rfind from position 0 is a prefix test; the exact column is the subject of
  // AnyCharacterLeftIsJunkAtItsOffset.
  EXPECT_EQ(rangeError([&] { t->genericIf(text + " x", false); }).rfind("junk at column ", 0), 0u);
  EXPECT_EQ(errorText<Mox::TypeException>([&] { read->voidPtrIs(Ptr<Mox::MoxType const>(Mox::PtrInterface::_fwkType())); }),
            "LogMsg");
}

TEST(ValueWrapper, LogMsgComparesForEqualityOnly) {
  Mox::MoxType const* t = Ombrix::LogMsg::_fwkType();
  Ombrix::LogMsg const msg("vm-1", "text", false);
  G w = valueOf(t, msg, true);
  G same = valueOf(t, msg);
  EXPECT_TRUE(truth(w->attributeOp(Op(0, Op::opEq), same, nullptr)));
  EXPECT_FALSE(truth(w->attributeOp(Op(0, Op::opNe), same, nullptr)));
  EXPECT_FALSE(truth(w->attributeOp(Op(0, Op::opNot), nullptr, nullptr)));
  // A comparison needs an operand of the same type. With none, the error says moxOpArg; with a
  // wrapper of another type it gives that operand's type, String.
  EXPECT_EQ(errorText<Mox::TypeException>([&] { w->attributeOp(Op(0, Op::opEq), nullptr, nullptr); }), "moxOpArg");
  EXPECT_EQ(errorText<Mox::TypeException>([&] { w->attributeOp(Op(0, Op::opEq), str("x"), nullptr); }), "String");
  // No ordering: those go to the framework.
  EXPECT_EQ(errorText<Mox::UnknownAttrException>([&] { w->attributeOp(Op(0, Op::opLt), same, nullptr); }), "LogMsg");
}

TEST(ValueWrapper, BoundedStringOrdersComparesAndChecksItsBound) {
  Mox::MoxType const* t = Ombrix::BoundedString255::_fwkType();
  G abc = valueOf(t, Ombrix::BoundedString255("abc"), true);
  G abd = valueOf(t, Ombrix::BoundedString255("abd"));
  struct Case {
    Op::OpId op;
    bool result;
  };
  // The wrapper called is the left operand: abc < abd makes opLt, opLe and opNe true and the other
  // three false.
  for (Case c : {Case{Op::opLt, true}, Case{Op::opGt, false}, Case{Op::opGe, false}, Case{Op::opLe, true},
                 Case{Op::opEq, false}, Case{Op::opNe, true}}) {
    EXPECT_EQ(truth(abc->attributeOp(Op(0, c.op), abd, nullptr)), c.result) << c.op;
  }
  EXPECT_TRUE(truth(abc->attributeOp(Op(0, Op::opLe), abc, nullptr)));
  EXPECT_TRUE(truth(valueOf(t, Ombrix::BoundedString255())->attributeOp(Op(0, Op::opNot), nullptr, nullptr)));
  // The value argument is null as well, but the const check is the error that comes out.
  EXPECT_EQ(errorText<Mox::ConstException>([&] { abc->attributeOp(Op(0, Op::opSet), nullptr, nullptr); }),
            "attempting to modify a const instance");
  G w = abd->clone();
  // A successful set returns null. 255 bytes is the largest length accepted, and the 256 below is
  // the first refused.
  EXPECT_EQ(w->attributeOp(Op(Mox::kStringValueAttrId, Op::opSet), nullptr, str(std::string(255, 'y').c_str())), nullptr);
  EXPECT_EQ(rangeError([&] {
              w->attributeOp(Op(Mox::kStringValueAttrId, Op::opSet), nullptr, str(std::string(256, 'z').c_str()));
            }),
            "BoundedString255::bytes > 255 not allowed");
  // 257 is the 255 bytes of y plus the two quotes of the text form.
  EXPECT_EQ(w->strRep().size(), 257u) << "the refused text left the old one";
  EXPECT_EQ(abd->strRep(), "'abd'") << "a clone is a copy";
}

TEST(ValueWrapper, ErrorValuesReadTheirFieldsOnly) {
  Mox::MoxType const* t = Ombrix::SoapException::_fwkType();
  G w = valueOf(t, Ombrix::SoapException(Ombrix::SoapException::authenticationException, "login"));
  EXPECT_EQ(w->attributeOp(Op(2, Op::opGet), nullptr, nullptr)->strRep(), "'authenticationException'");
  EXPECT_EQ(w->strRep().view().rfind("Value('Ombrix::SoapException', ** {'id': 'authenticationException'", 0), 0u);
  // The error is OpNotSupportedException, not ConstException: the attribute itself takes no set,
  // and the message is the attribute's name.
  EXPECT_EQ(errorText<Mox::OpNotSupportedException>([&] { w->attributeOp(Op(3, Op::opSet), nullptr, str("x")); }), "what");
  EXPECT_EQ(errorText<Mox::TypeException>(
                [&] { w->voidPtrIs(Ptr<Mox::MoxType const>(Ombrix::RestException::_fwkType())); }),
            "SoapException");
}

TEST(EntityTypeObject, TextNamesAReferenceOfItsTypeOrADerivedOne) {
  // The temporary pointer holds the request until this statement ends; the reads below start from
  // the text alone. That text names RestRequest, which derives from WebServiceRequest but not from
  // SoapRequest.
  Mox::String8 const text = Mox::valueToStrepOfRawPtr(static_cast<Mox::Entity const*>(
      Ombrix::restRequestFactory("r", Ombrix::vsCluster, Ombrix::httpGET).ptr()));
  EXPECT_TRUE(Ombrix::WebServiceRequest::_fwkType()->genericIf(text, false));
  EXPECT_NE(rangeError([&] { Ombrix::SoapRequest::_fwkType()->genericIf(text, false); }), "no exception");
}

TEST(Names, FoundInTheNodeOrHandedOn) {
  auto response = Ombrix::restResponseFactory("r");
  // socket and macAddress both have id 258 in different types, so an id means something only
  // together with its type.
  EXPECT_EQ(Mox::MoxType::genericIf(response.ptr(), false)->attributeId("socket"), 258u);
  EXPECT_EQ(Mox::MoxType::genericIf(Ombrix::vnicFactory("n").ptr(), false)->attributeId("macAddress"), 258u);
  EXPECT_EQ(Mox::MoxType::genericIf(response.ptr(), false)->attributeId("name"), Mox::kNameAttrId);
  // A state machine's handler attributes are answered by the handler's own wrapper.
  auto sm = Ombrix::ombrixSmFactory(Ombrix::soapStatusFactory("s"), Ombrix::sessionStatusFactory("ss"), "sm", nullptr,
                                    nullptr, false);
  G w = Mox::MoxType::genericIf(sm.ptr(), false);
  EXPECT_EQ(w->attributeId("soapStatus"), Ombrix::SoapRequestHandler::kSoapStatus);
  EXPECT_EQ(w->attributeId("instance"), Ombrix::OmbrixSm::kInstance);
  EXPECT_EQ(w->attributeOp(Op(Ombrix::SoapRequestHandler::kSoapStatus, Op::opGet), nullptr, nullptr)->type(),
            Ombrix::SoapStatus::_fwkType());
  // The comparison holds because asking for the handler type gives the state machine's own
  // address; a handler base placed at another offset would break it.
  EXPECT_EQ(w->voidPtrIs(Ptr<Mox::MoxType const>(Ombrix::SoapRequestHandler::_fwkType())), sm.ptr());
}

}  // namespace
