/*
 * Builds JSON text in out_ strictly in the order of the calls. stack_ holds a frame for each open
 * container: its depth gives the indentation, and the top frame's flag tells key() and
 * beforeValue() whether a comma goes first. afterKey_ carries over from key() to the next value,
 * which then follows on the same line. The order of calls is not checked, so key() and the end
 * calls need an open container.
 */
#include "agent/Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace ombrix::agent {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], 0 when it is not one.
size_t utf8Length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n;
  std::uint32_t cp;
  if (c < 0x80) return 1;
  // The lead byte gives the length and the top bits of the code point. 0xc0 and 0xc1 are left out
  // because they could only start overlong forms, and 0xf5 and above because they lie past
  // U+10FFFF.
  if (c >= 0xc2 && c <= 0xdf) n = 2, cp = c & 0x1f;
  else if (c >= 0xe0 && c <= 0xef) n = 3, cp = c & 0x0f;
  else if (c >= 0xf0 && c <= 0xf4) n = 4, cp = c & 0x07;
  else return 0;
  // A sequence cut off by the end of the text is refused before its missing bytes are read.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return 0;
    // Each continuation byte adds six bits: e2 82 ac goes 0x2, 0x82, 0x20ac.
    cp = (cp << 6) | (b(i + k) & 0x3f);
  }
  // Overlong forms, surrogates and code points past U+10FFFF.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff)) {
    // For example, e0 80 80 would decode to 0 and ed a0 80 to the surrogate 0xd800.
    return 0;
  }
  return n;
}

}  // namespace

std::string JsonWriter::quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      ++i;
      continue;
    }
    const size_t n = utf8Length(s, i);
    if (n == 0) {
      // A byte that is not UTF-8 (always 0x80 or above here) as a lone low surrogate: valid text never
      // gives one, so ids that differ only in such bytes stay different keys.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\udc%02x", c);
      out += buf;
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  out += '"';
  return out;
}

void JsonWriter::newline() {
  // A negative indent_ means compact output. Otherwise the depth sets the margin: two open
  // containers with indent_ 2 give four spaces.
  if (indent_ < 0) return;
  out_ += '\n';
  out_.append(stack_.size() * static_cast<size_t>(indent_), ' ');
}

void JsonWriter::beforeValue() {
  // A value that follows its key needs no separator, as key() has already written the comma and
  // the line break.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!stack_.empty()) {
    if (!stack_.back().empty) out_ += ',';
    stack_.back().empty = false;
    newline();
  }
}

void JsonWriter::key(std::string_view k) {
  if (!stack_.back().empty) out_ += ',';
  stack_.back().empty = false;
  newline();
  out_ += quote(k);
  out_ += indent_ < 0 ? ":" : ": ";
  afterKey_ = true;
}

void JsonWriter::beginObject() {
  beforeValue();
  out_ += '{';
  stack_.push_back({true});
}

void JsonWriter::endObject() {
  const bool empty = stack_.back().empty;
  // Popped before the line break, so that the brace lines up with the line that opened the object.
  // An object without keys stays "{}".
  stack_.pop_back();
  if (!empty) newline();
  out_ += '}';
  if (stack_.empty() && indent_ >= 0) out_ += '\n';
}

void JsonWriter::beginArray() {
  beforeValue();
  out_ += '[';
  stack_.push_back({false});
}

void JsonWriter::endArray() {
  const bool empty = stack_.back().empty;
  stack_.pop_back();
  if (!empty) newline();
  out_ += ']';
  if (stack_.empty() && indent_ >= 0) out_ += '\n';
}

void JsonWriter::value(std::string_view s) {
  beforeValue();
  out_ += quote(s);
}

void JsonWriter::value(bool b) {
  beforeValue();
  out_ += b ? "true" : "false";
}

void JsonWriter::value(std::uint64_t n) {
  beforeValue();
  out_ += std::to_string(n);
}

void JsonWriter::value(std::int64_t n) {
  beforeValue();
  out_ += std::to_string(n);
}

void JsonWriter::value(double d) {
  beforeValue();
  // JSON has no form for infinities or NaN.
  if (!std::isfinite(d)) {
    out_ += "null";
    return;
  }
  char buf[32];
  // The longest shortest form of a double has 24 characters, so the buffer suffices and the error
  // code is not looked at. to_chars adds no terminating zero, hence the append up to r.ptr.
  const auto r = std::to_chars(buf, buf + sizeof buf, d);  // shortest text that reads back as d
  out_.append(buf, r.ptr);
}

void JsonWriter::null() {
  beforeValue();
  out_ += "null";
}

}  // namespace ombrix::agent
