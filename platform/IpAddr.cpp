/*
 * Parses and prints IPv4 addresses, alone or with a mask length after a slash. Both parse
 * functions trim outer blanks once and then rely on parseQuad and parseDecimal, which accept no
 * blanks. Failure travels as an empty optional; the text-form constructors turn it into a range
 * exception, while stringValueIs ignores it. Output goes through stringValue, which the stream and
 * text-form functions share.
 */
#include "platform/IpAddr.h"

#include <ostream>

#include "mox/Exception.h"
#include "platform/ValueTypeObject.h"

namespace Pelnix {

Mox::MoxType* IpAddr::_fwkType() {
  static Mox::MoxType* const type = Platform::makeValueTypeObject<IpAddr>("IpAddr", "Pelnix::IpAddr");
  return type;
}

Mox::MoxType* IpAddrWithMask::_fwkType() {
  static Mox::MoxType* const type =
      Platform::makeValueTypeObject<IpAddrWithMask>("IpAddrWithMask", "Pelnix::IpAddrWithMask");
  return type;
}

namespace {

std::string_view trimBlanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Decimal digits only, no leading zero unless the number is 0, at most max.
bool parseDecimal(std::string_view s, std::size_t maxDigits, Mox::U64 max, Mox::U64& out) {
  // The digit limit is checked before the loop so that v cannot overflow: callers allow at most 10
  // digits, and 9999999999 fits easily in 64 bits.
  if (s.empty() || s.size() > maxDigits || (s.size() > 1 && s[0] == '0')) return false;
  Mox::U64 v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<Mox::U64>(c - '0');
  }
  if (v > max) return false;
  out = v;
  return true;
}

std::optional<IpAddr> parseQuad(std::string_view s) noexcept {
  Mox::U32 value = 0;
  for (int part = 0; part < 4; ++part) {
    // The last part takes all the remaining text, so in "1.2.3.4.5" it is "4.5", which
    // parseDecimal rejects at the dot.
    std::size_t dot = part < 3 ? s.find('.') : s.size();
    if (dot == std::string_view::npos) return std::nullopt;
    Mox::U64 octet = 0;
    if (!parseDecimal(s.substr(0, dot), 3, 255, octet)) return std::nullopt;
    value = value << 8 | static_cast<Mox::U32>(octet);
    s = part < 3 ? s.substr(dot + 1) : std::string_view();
  }
  return IpAddr(value);
}

}  // namespace

std::optional<IpAddr> IpAddr::parse(std::string_view text) noexcept { return parseQuad(trimBlanks(text)); }

void IpAddr::stringValueIs(std::string_view text) noexcept {
  // Text that does not parse leaves the old address in place, and the caller is not told.
  if (auto a = parse(text)) value_ = a->value_;
}

Mox::String8 IpAddr::stringValue() const {
  return Mox::format("%u.%u.%u.%u", value_ >> 24, value_ >> 16 & 255u, value_ >> 8 & 255u, value_ & 255u);
}

IpAddr::IpAddr(Mox::StrepPos& pos, Mox::StrepPos end) {
  auto a = parse(Mox::readString(pos, end).view());
  if (!a) Mox::throwRangeException("IpAddr");
  value_ = a->value_;
}

std::optional<IpAddrWithMask> IpAddrWithMask::parse(std::string_view text) noexcept {
  text = trimBlanks(text);
  std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto address = parseQuad(text.substr(0, slash));
  Mox::U64 length = 0;
  // Ten digits are needed to write 4294967295, the largest value the 32-bit length can hold.
  if (!address || !parseDecimal(text.substr(slash + 1), 10, 0xffffffffu, length)) return std::nullopt;
  return IpAddrWithMask(*address, static_cast<Mox::U32>(length));
}

IpAddrWithMask::IpAddrWithMask(Mox::StrepPos& pos, Mox::StrepPos end) {
  auto a = parse(Mox::readString(pos, end).view());
  if (!a) Mox::throwRangeException("IpAddrWithMask");
  *this = *a;
}

Mox::String8 IpAddrWithMask::stringValue() const {
  return address_.stringValue() + Mox::format("/%u", length_);
}

Mox::String8 valueToStrep(const IpAddr& a) { return Mox::valueToStrep(a.stringValue()); }
Mox::String8 valueToStrep(const IpAddrWithMask& a) { return Mox::valueToStrep(a.stringValue()); }
std::ostream& operator<<(std::ostream& os, const IpAddr& a) { return os << a.stringValue(); }
std::ostream& operator<<(std::ostream& os, const IpAddrWithMask& a) { return os << a.stringValue(); }

}  // namespace Pelnix
