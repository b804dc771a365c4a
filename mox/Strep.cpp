/*
 * Turns values into their text form and reads them back. Readers take the cursor pos by reference,
 * skip leading blanks, consume the longest piece they understand and leave pos behind it; bad text
 * raises a range exception. They do not object to what follows, so a caller that expects one value
 * in the whole text ends with needEndOfStrep(). ValueStrepWriter builds the text of a value type,
 * whose opening part needValueHead() reads.
 */
#include "mox/Strep.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace Mox {

namespace {

const char kHex[] = "0123456789abcdef";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// What follows pos, shortened, for error texts.
std::string_view around(StrepPos pos, StrepPos end) {
  // At most 24 characters, and never past end.
  return std::string_view(pos, static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - pos, 24)));
}

[[noreturn]] void expected(const char* what, StrepPos pos, StrepPos end) {
  // Copied because the view has no terminating null, which %s needs.
  std::string rest(around(pos, end));
  throwRangeException(format("expected %s at '%s'", what, rest.c_str()));
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length test keeps memcmp inside the text. No word boundary is asked for: on "Trueish" the
// word "True" matches and "ish" is left to the caller.
bool takeWord(StrepPos& pos, StrepPos end, std::string_view w) {
  if (static_cast<std::size_t>(end - pos) < w.size() || std::memcmp(pos, w.data(), w.size()) != 0) return false;
  pos += w.size();
  return true;
}

}  // namespace

String8 valueToStrep(bool v) { return v ? String8("True") : String8("False"); }

String8 valueToStrep(double v) {
  // These words are spelled as the double reader expects them.
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[32];
  // Without a precision, to_chars writes the shortest text that reads back as the same double,
  // whatever the locale: 0.1 gives "0.1".
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return String8(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

String8 integerToStrep(S64 v) {
  // The longest value takes 20 characters with its sign, so the conversion cannot run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return String8(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

String8 integerToStrep(U64 v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return String8(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

String8 valueToStrep(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '\'';
  for (char ch : s) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not count as negative and fall into the
    // control character branch.
    auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          // Two digits in every case, as readString() demands: byte 0x1b becomes \x1b.
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;  // UTF-8 passes unchanged
        }
    }
  }
  out += '\'';
  return String8(out);
}

ValueStrepWriter::ValueStrepWriter(std::string_view typeName) {
  text_.reserve(64);
  text_.append("Value('").append(typeName).append("', ** {");
}

// The key is quoted here, but strep goes in as it is and must already be in text form. For type T,
// keys a and b with 1 and 2 end up as Value('T', ** {'a': 1, 'b': 2}).
ValueStrepWriter& ValueStrepWriter::attr(std::string_view key, std::string_view strep) {
  if (!first_) text_.append(", ");
  first_ = false;
  text_.append(valueToStrep(key).view()).append(": ").append(strep);
  return *this;
}

// Appends the closing part to the text itself, so it is to be called once, after the last attr().
String8 ValueStrepWriter::done() {
  text_.append("})");
  return String8(text_);
}

void skipBlanks(StrepPos& pos, StrepPos end) noexcept {
  while (pos != end && isBlank(*pos)) ++pos;
}

// A space in token stands for any run of blanks, even none; other characters must match exactly.
// Matching runs on a copy, so pos stays put on a mismatch.
void needString(StrepPos& pos, StrepPos end, std::string_view token) {
  StrepPos p = pos;
  for (char t : token) {
    if (t == ' ') {
      skipBlanks(p, end);
      continue;
    }
    if (p == end || *p != t) {
      std::string want(token);
      std::string rest(around(pos, end));
      throwRangeException(format("expected '%s' at '%s'", want.c_str(), rest.c_str()));
    }
    ++p;
  }
  pos = p;
}

String8 readString(StrepPos& pos, StrepPos end) {
  skipBlanks(pos, end);
  if (pos == end || (*pos != '\'' && *pos != '"')) expected("a quoted string", pos, end);
  // Only the same quote closes the string, so the other kind may stand inside without an escape.
  char quote = *pos;
  StrepPos p = pos + 1;
  std::string out;
  for (;;) {
    if (p == end) expected("the closing quote", p, end);
    char c = *p++;
    if (c == quote) break;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (p == end) expected("an escape", p, end);
    char e = *p++;
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '0': out += '\0'; break;
      case '\\': case '\'': case '"': out += e; break;
      case 'x': {
        // Both digits are bounds-checked before they are read. "41" gives 4 * 16 + 1 = 65, the
        // letter A; a single digit before the end is refused.
        int hi = p != end ? hexDigit(p[0]) : -1;
        int lo = end - p > 1 ? hexDigit(p[1]) : -1;
        if (hi < 0 || lo < 0) expected("two hex digits", p, end);
        out += static_cast<char>(hi * 16 + lo);
        p += 2;
        break;
      }
      // Steps back one so that the message starts at the refused character.
      default: expected("an escape", p - 1, end);
    }
  }
  pos = p;
  return String8(out);
}

bool sequenceToValue(StrepPos& pos, StrepPos end, bool*) {
  skipBlanks(pos, end);
  if (takeWord(pos, end, "True") || takeWord(pos, end, "true") || takeWord(pos, end, "1")) return true;
  if (takeWord(pos, end, "False") || takeWord(pos, end, "false") || takeWord(pos, end, "0")) return false;
  expected("a bool", pos, end);
}

double sequenceToValue(StrepPos& pos, StrepPos end, double*) {
  skipBlanks(pos, end);
  StrepPos p = pos;
  bool negative = p != end && *p == '-';
  // The sign is taken here because from_chars refuses a plus, and so that inf and nan are matched
  // without it.
  if (p != end && (*p == '-' || *p == '+')) ++p;
  // from_chars would accept a minus of its own, and "--5" would then read as 5.
  if (p != end && (*p == '-' || *p == '+')) expected("a number", pos, end);
  if (takeWord(p, end, "inf")) {
    pos = p;
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  if (takeWord(p, end, "nan")) {
    pos = p;
    return std::nan("");
  }
  double v = 0;
  auto r = std::from_chars(p, end, v);
  if (r.ec == std::errc::invalid_argument) expected("a number", pos, end);
  if (r.ec == std::errc::result_out_of_range) throwRangeException("number out of range");
  pos = r.ptr;
  return negative ? -v : v;
}

String8 sequenceToValue(StrepPos& pos, StrepPos end, String8*) { return readString(pos, end); }

S64 readSigned(StrepPos& pos, StrepPos end, S64 min, S64 max, const char* typeName) {
  skipBlanks(pos, end);
  StrepPos p = pos;
  // "+5" is read from the 5, while "+-5" keeps its plus, which from_chars then refuses.
  if (p != end && *p == '+' && end - p > 1 && p[1] != '-') ++p;
  S64 v = 0;
  auto r = std::from_chars(p, end, v);
  if (r.ec == std::errc::invalid_argument) expected(typeName, pos, end);
  // Parsing is done in 64 bits and narrowed afterwards: with max 127, "200" parses but is refused
  // here.
  if (r.ec == std::errc::result_out_of_range || v < min || v > max) throwRangeException("number out of range");
  pos = r.ptr;
  return v;
}

U64 readUnsigned(StrepPos& pos, StrepPos end, U64 max, const char* typeName) {
  skipBlanks(pos, end);
  StrepPos p = pos;
  if (p != end && *p == '+') ++p;
  U64 v = 0;
  // For an unsigned type from_chars takes no minus, so "-1" is an error instead of wrapping round.
  auto r = std::from_chars(p, end, v);
  if (r.ec == std::errc::invalid_argument) expected(typeName, pos, end);
  if (r.ec == std::errc::result_out_of_range || v > max) throwRangeException("number out of range");
  pos = r.ptr;
  return v;
}

void needEndOfStrep(StrepPos pos, const String8& text) {
  if (pos == text.end()) return;
  // Counted from 0. Trailing blanks are junk too, since nothing skips them here.
  const long long column = pos - text.begin();
  throwRangeException(format("junk at column %lld deserializing %s", column, text.c_str()));
}

namespace internal {

void rethrowWithAttribute(const char* attr, const RangeException& e) {
  // Without an attribute name the exception goes on unchanged; otherwise its text gets the name in
  // front, so nested calls build a path from the outside in.
  if (!attr || !*attr) throw e;
  throw RangeException(format("%s: %s", attr, e.what()));
}

// Accepts blanks between the tokens, but the type name only in single quotes. Leaves pos just
// behind the opening brace, at the first key.
void needValueHead(StrepPos& pos, StrepPos end, std::string_view typeName) {
  needString(pos, end, " Value");
  needString(pos, end, " (");
  skipBlanks(pos, end);
  std::string quoted;
  quoted.append("'").append(typeName).append("'");
  needString(pos, end, quoted);
  needString(pos, end, " ,");
  needString(pos, end, " **");
  needString(pos, end, " {");
}

void throwPremature(std::string_view shortName) {
  throwRangeException(String8("premature end of value type ") + shortName);
}

void throwNoSuchAttribute(std::string_view shortName, const String8& key) {
  throwRangeException(String8(shortName) + " has no such attribute: " + key);
}

}  // namespace internal

}  // namespace Mox
