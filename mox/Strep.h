#pragma once
// Text forms of values ("streps"), written by valueToStrep and read back by the readers below.
//
// Grammar: a string is quoted with ' (or ") and escapes \\ \' \" \n \r \t \0 and \xHH; a bool is
// True or False (true, false, 1 and 0 are read too); numbers are decimal (doubles in the shortest
// form that reads back exactly, inf, -inf and nan); a value type is
//   Value('Ns::Type', ** {'key': <strep>, 'key': <strep>})
// Readers skip white space before a value. Every reading error is a Mox::RangeException.

#include <concepts>
#include <limits>
#include <string_view>
#include <type_traits>

#include "mox/Exception.h"
#include "mox/String.h"

namespace Mox {

using StrepPos = String8::IteratorConst;

// ---- writing

String8 valueToStrep(bool v);
String8 valueToStrep(double v);
String8 valueToStrep(std::string_view s);
inline String8 valueToStrep(const char* s) { return valueToStrep(std::string_view(s ? s : "")); }
inline String8 valueToStrep(const std::string& s) { return valueToStrep(std::string_view(s)); }
inline String8 valueToStrep(const String8& s) { return valueToStrep(s.view()); }
inline String8 valueToStrep(const Name& s) { return valueToStrep(s.view()); }
String8 integerToStrep(S64 v);
String8 integerToStrep(U64 v);
template <std::integral T>
  requires(!std::same_as<T, bool>)
String8 valueToStrep(T v) {
  if constexpr (std::is_signed_v<T>) return integerToStrep(static_cast<S64>(v));
  else return integerToStrep(static_cast<U64>(v));
}

// Builds "Value('Type', ** {'a': 1, 'b': 'x'})" from the type name and the attributes' streps.
class ValueStrepWriter {
 public:
  explicit ValueStrepWriter(std::string_view typeName);
  ValueStrepWriter& attr(std::string_view key, std::string_view strep);
  ValueStrepWriter& attr(std::string_view key, const String8& strep) { return attr(key, strep.view()); }
  String8 done();

 private:
  std::string text_;
  bool first_ = true;
};

// ---- reading

void skipBlanks(StrepPos& pos, StrepPos end) noexcept;
// Requires token at pos and moves past it; a blank in the token matches any run of white space,
// none included. A mismatch throws "expected '<token>' at '<what follows>'".
void needString(StrepPos& pos, StrepPos end, std::string_view token);
// One quoted string, without its quotes and escapes.
String8 readString(StrepPos& pos, StrepPos end);

bool sequenceToValue(StrepPos& pos, StrepPos end, bool*);
double sequenceToValue(StrepPos& pos, StrepPos end, double*);
String8 sequenceToValue(StrepPos& pos, StrepPos end, String8*);
inline Name sequenceToValue(StrepPos& pos, StrepPos end, Name*) { return Name(readString(pos, end)); }
S64 readSigned(StrepPos& pos, StrepPos end, S64 min, S64 max, const char* typeName);
U64 readUnsigned(StrepPos& pos, StrepPos end, U64 max, const char* typeName);
template <std::integral T>
  requires(!std::same_as<T, bool>)
T sequenceToValue(StrepPos& pos, StrepPos end, T*) {
  using L = std::numeric_limits<T>;
  if constexpr (std::is_signed_v<T>) return static_cast<T>(readSigned(pos, end, L::min(), L::max(), "integer"));
  else return static_cast<T>(readUnsigned(pos, end, L::max(), "unsigned integer"));
}

namespace internal {
template <class T>
concept ReadByConstructor = std::constructible_from<T, StrepPos&, StrepPos> && !std::same_as<T, String8> &&
                            !std::same_as<T, Name> && !std::is_arithmetic_v<T>;
[[noreturn]] void rethrowWithAttribute(const char* attr, const RangeException& e);
void needValueHead(StrepPos& pos, StrepPos end, std::string_view typeName);
[[noreturn]] void throwPremature(std::string_view shortName);
[[noreturn]] void throwNoSuchAttribute(std::string_view shortName, const String8& key);
}  // namespace internal

// One value of type T at pos: a value type through its constructor T(pos, end), anything else
// through sequenceToValue(pos, end, T*) (found in T's namespace for its own types).
template <class T>
T readValue(StrepPos& pos, StrepPos end) {
  if constexpr (internal::ReadByConstructor<T>) return T(pos, end);
  else return sequenceToValue(pos, end, static_cast<T*>(nullptr));
}

// Reads the value of attribute attr; the word None gives defaultValue. A range error is raised
// again as "<attr>: <text>" (unchanged when attr is empty).
template <class T>
T deserializeAttr(StrepPos& pos, StrepPos end, const char* attr, const T& defaultValue) {
  skipBlanks(pos, end);
  if (std::string_view(pos, static_cast<std::size_t>(end - pos)).starts_with("None")) {
    pos += 4;
    return defaultValue;
  }
  try {
    return readValue<T>(pos, end);
  } catch (const RangeException& e) {
    internal::rethrowWithAttribute(attr, e);
  }
}

// After a whole value or reference of text has been read up to pos, the text must end there: any
// character left, white space too, raises "junk at column %lld deserializing %s" (column: 0-based
// offset of the first character left; the whole text). A value type's own reader takes the white
// space after its closing parenthesis, as its last token ") " says.
void needEndOfStrep(StrepPos pos, const String8& text);

// The value a whole text denotes; nothing may follow it (needEndOfStrep).
template <class T>
T strepToValue(const String8& text) {
  StrepPos pos = text.begin();
  T v = readValue<T>(pos, text.end());
  needEndOfStrep(pos, text);
  return v;
}

// Reads "Value('Ns::Type', ** {'key': v, ...})": for each key, readAttr(key) reads its value and
// returns false for a key the type does not have, which raises "<shortName> has no such
// attribute: <key>". Keys may come in any order and repeat; the end of the text where a pair or
// the closing brace is due raises "premature end of value type <shortName>".
template <class F>
void readValueStrep(StrepPos& pos, StrepPos end, std::string_view typeName, std::string_view shortName, F&& readAttr) {
  internal::needValueHead(pos, end, typeName);
  for (bool first = true;; first = false) {
    skipBlanks(pos, end);
    if (pos == end) internal::throwPremature(shortName);
    if (*pos == '}') break;
    if (!first) needString(pos, end, ", ");
    String8 key = readString(pos, end);
    needString(pos, end, " : ");
    if (!readAttr(key)) internal::throwNoSuchAttribute(shortName, key);
  }
  needString(pos, end, "} ");
  needString(pos, end, ") ");
}

}  // namespace Mox
