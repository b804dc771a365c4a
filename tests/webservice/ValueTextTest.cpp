// Error values and log-message entries: conversions of the Id enumerations, equality and the
// text forms with their readers.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "webservice/WebServiceThread.h"
#include "webservice/WebServiceTypes.h"

namespace Ombrix {
namespace {

// Fails both when the call returns normally and when the RangeException carries another text.
// Exceptions of other types are not caught and end the test. The failures recorded here are
// non-fatal, so a table of cases carries on with its next row.
void expectRangeError(const std::function<void()>& call, const std::string& text) {
  try {
    call();
    ADD_FAILURE() << "no range error, expected: " << text;
  } catch (const Mox::RangeException& e) {
    EXPECT_EQ(std::string(e.what()), text);
  }
}

TEST(ErrorValues, IdConversions) {
  EXPECT_EQ(SoapException::IdInstance(6), SoapException::recoverableRpcException);
  EXPECT_EQ(SoapException::IdInstance(Mox::String8("connectionException")), SoapException::connectionException);
  EXPECT_EQ(RestException::IdInstance(4), RestException::httpDeleteException);
  // One past the last enumerator, which is 6 for SoapException and 4 for RestException. A refused
  // number is reported with the qualified name of the enumeration, a refused text below with the
  // bare "Id".
  expectRangeError([] { SoapException::IdInstance(7); }, "SoapException::Id");
  expectRangeError([] { RestException::IdInstance(5); }, "RestException::Id");
  // Names must match exactly: a capital first letter, surrounding quotes or a lower-case "get" is
  // enough for a refusal.
  expectRangeError([] { SoapException::IdInstance(Mox::String8("ConnectionException")); }, "Id");
  expectRangeError([] { SoapException::IdInstance(Mox::String8("'connectionException'")); }, "Id");
  expectRangeError([] { RestException::IdInstance(Mox::String8("httpgetException")); }, "Id");

  // The cast goes round the range check in IdInstance, giving a value without a name. Writing it
  // must not throw; it falls back on the type name with the number in parentheses.
  const auto nine = static_cast<SoapException::Id>(9);
  EXPECT_EQ(stringValue(nine), "SoapException::Id(9)");
  EXPECT_EQ(valueToStrep(nine), "'SoapException::Id(9)'");
  // The number is printed as a signed 32-bit value, so 4294967295, with all 32 bits set, comes out
  // as -1.
  EXPECT_EQ(stringValue(static_cast<RestException::Id>(4294967295u)), "RestException::Id(-1)");
  EXPECT_EQ(valueToStrep(SoapException::connectionException), "'connectionException'");
  EXPECT_EQ(valueToStrep(RestException::httpGetException), "'httpGetException'");
  std::ostringstream os;
  // Streaming an id uses the bare form of stringValue, without the quotes that valueToStrep adds.
  os << nine << ' ' << RestException::httpPutException;
  EXPECT_EQ(os.str(), "SoapException::Id(9) httpPutException");
}

// Both keys are written even when they hold their defaults, with id ahead of what. The reader is
// more lenient and takes them in either order.
TEST(ErrorValues, TextFormWritesBothKeysInOrder) {
  EXPECT_EQ(valueToStrep(SoapException()),
            "Value('Ombrix::SoapException', ** {'id': 'unknownSoapException', 'what': ''})");
  const SoapException login(SoapException::authenticationException, "Invalid username and password.");
  EXPECT_EQ(valueToStrep(login),
            "Value('Ombrix::SoapException', ** {'id': 'authenticationException', "
            "'what': 'Invalid username and password.'})");
  std::ostringstream os;
  // The apostrophe would end the quoted text early, so it is written with one backslash before it;
  // the doubled backslash in the expectation is C++ escaping.
  os << RestException(RestException::httpDeleteException, "it's");
  EXPECT_EQ(os.str(), "Value('Ombrix::RestException', ** {'id': 'httpDeleteException', 'what': 'it\\'s'})");
  EXPECT_EQ(login.what(), "Invalid username and password.");
}

// One reader table per type: each text either reads to the value or fails with the exact text.
template <class T>
struct ReadCase {
  // Label of the row, shown through SCOPED_TRACE when the row fails.
  const char* what;
  std::string text;
  // Ignored when error is set, so failing rows pass {} here, which needs a default constructor on
  // T.
  T value;
  std::string error;  // empty: reads to value
};

// Callers name T explicitly because it cannot be deduced from a braced list. T also needs
// operator== and a reader behind Mox::strepToValue.
template <class T>
void runReadCases(const std::vector<ReadCase<T>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.error.empty()) {
      EXPECT_EQ(Mox::strepToValue<T>(Mox::String8(c.text)), c.value);
    } else {
      // Capturing by reference is fine because expectRangeError runs the lambda before it returns.
      expectRangeError([&] { Mox::strepToValue<T>(Mox::String8(c.text)); }, c.error);
    }
  }
}

TEST(ErrorValues, Reader) {
  const SoapException fatal(SoapException::fatalRpcException, "WaitForUpdates");
  // Stops right after the opening brace, so a row can add its own pairs and its own ending, or
  // leave the ending out.
  const std::string head = "Value('Ombrix::SoapException', ** {";
  // Reading starts from a default value and assigns pair by pair, which is why missing keys keep
  // defaults and a repeated key ends with its last value. An error inside a value is prefixed with
  // its key: "id: Id" is the key followed by the text IdInstance raises. In the trailing-text row
  // the column is the length of the readable part plus one, for the space before the x.
  runReadCases<SoapException>({
      {"written form of the default", valueToStrep(SoapException()).str(), SoapException(), ""},
      {"written form", valueToStrep(fatal).str(), fatal, ""},
      {"keys in the other order", head + "'what': 'WaitForUpdates', 'id': 'fatalRpcException'})", fatal, ""},
      {"only what", head + "'what': 'x'})", SoapException(SoapException::unknownSoapException, "x"), ""},
      {"repeated key keeps the last", head + "'id': 'viException', 'id': 'fatalRpcException', 'what': 'WaitForUpdates'})",
       fatal, ""},
      {"no pairs", head + "})", SoapException(), ""},
      {"spacing of the tokens is free", "  Value ( 'Ombrix::SoapException' , ** {'id' : 'fatalRpcException',"
                                        "'what':'WaitForUpdates' } )  ",
       fatal, ""},
      {"None keeps the default", head + "'id': None, 'what': 'x'})", SoapException(SoapException::unknownSoapException, "x"), ""},
      {"unknown key", head + "'code': 5})", {}, "SoapException has no such attribute: code"},
      {"end where a pair is due", head + "'id': 'viException'", {}, "premature end of value type SoapException"},
      {"end after the brace", head, {}, "premature end of value type SoapException"},
      {"bad id", head + "'id': 'nope'})", {}, "id: Id"},
      {"trailing text", valueToStrep(fatal).str() + " x", {},
       "junk at column " + std::to_string(valueToStrep(fatal).size() + 1) + " deserializing " +
           valueToStrep(fatal).str() + " x"},
  });
  // The other type's name is refused by the token test.
  EXPECT_THROW(Mox::strepToValue<SoapException>(valueToStrep(RestException())), Mox::RangeException);

  const std::string restHead = "Value('Ombrix::RestException', ** {";
  const RestException del(RestException::httpDeleteException, "");
  // RestException has its own reader, so the order of keys and both error texts are checked again
  // under its name.
  runReadCases<RestException>({
      {"written form", valueToStrep(del).str(), del, ""},
      {"keys in the other order", restHead + "'what': '', 'id': 'httpDeleteException'})", del, ""},
      {"unknown key", restHead + "'status': 1})", {}, "RestException has no such attribute: status"},
      {"premature end", restHead + "'id': 'httpGetException'", {}, "premature end of value type RestException"},
  });
}

TEST(LogMsg, EqualityAndEmptiness) {
  EXPECT_EQ(LogMsg(), LogMsg());
  // These two differ in the alarm flag alone and the next two in the entity alone, so equality has
  // to look at both fields.
  EXPECT_NE(LogMsg("vm-1", "m", false), LogMsg("vm-1", "m", true));
  EXPECT_NE(LogMsg("vm-1", "m", false), LogMsg("vm-2", "m", false));
  // A message counts as empty while its fields all hold their defaults. A single space as text, or
  // the alarm flag without text, already makes it non-empty.
  EXPECT_TRUE(!LogMsg());
  EXPECT_FALSE(!LogMsg("", " ", false));
  EXPECT_FALSE(!LogMsg("", "", true));
}

TEST(LogMsg, TextFormAndReader) {
  // The quotes and the newline are there to exercise escaping in both directions; the round-trip
  // row below reads the same value back.
  const LogMsg m("host-9", "Port 'e1' down\n", true);
  EXPECT_EQ(valueToStrep(m),
            "Value('Ombrix::LogMsg', ** {'entityRef': 'host-9', 'msg': 'Port \\'e1\\' down\\n', 'alarm': True})");
  EXPECT_EQ(valueToStrep(LogMsg()), "Value('Ombrix::LogMsg', ** {'entityRef': '', 'msg': '', 'alarm': False})");
  std::ostringstream os;
  os << LogMsg();
  EXPECT_EQ(os.str(), valueToStrep(LogMsg()).str());

  const std::string head = "Value('Ombrix::LogMsg', ** {";
  // Where the input stops decides the error. With the brace or a further pair due it is the
  // premature end; after a separator a key must follow, so the string reader complains instead.
  // The text after "at" is the unread rest, empty at the end of the input. In the last row the
  // head has 28 characters and "})" makes 30, so the junk is reported at column 31.
  runReadCases<LogMsg>({
      {"round trip", valueToStrep(m).str(), m, ""},
      {"default round trip", valueToStrep(LogMsg()).str(), LogMsg(), ""},
      {"reverse order", head + "'alarm': True, 'msg': 'Port \\'e1\\' down\\n', 'entityRef': 'host-9'})", m, ""},
      {"only msg", head + "'msg': 'x'})", LogMsg("", "x", false), ""},
      {"msg twice keeps the second", head + "'msg': 'a', 'msg': 'b'})", LogMsg("", "b", false), ""},
      {"unknown key", head + "'severity': 3})", {}, "LogMsg has no such attribute: severity"},
      {"end where a pair or the brace is due", head + "'msg': 'a'", {}, "premature end of value type LogMsg"},
      {"end where the brace is due", head, {}, "premature end of value type LogMsg"},
      {"end after a separator", head + "'msg': 'a', ", {}, "expected a quoted string at ''"},
      {"missing close", head + "'msg': 'a'}", {}, "expected ') ' at ''"},
      {"bad alarm", head + "'alarm': 'yes'})", {}, "alarm: expected a bool at ''yes'})'"},
      {"trailing text", head + "}) )", {}, "junk at column 31 deserializing " + head + "}) )"},
  });
}

}  // namespace
}  // namespace Ombrix
