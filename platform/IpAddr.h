#pragma once
// IPv4 addresses of the host's network library. vCenter and vShield Manager report dotted quads;
// IPv6 text is not an address of this type (parse reports it as malformed).

#include <compare>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "mox/Strep.h"
#include "mox/String.h"

namespace Mox {
class MoxType;
}

namespace Pelnix {

class IpAddr {
 public:
  constexpr IpAddr() noexcept = default;  // 0.0.0.0
  // value: the address as a number, first octet most significant.
  constexpr explicit IpAddr(Mox::U32 value) noexcept : value_(value) {}
  // Reads the text form ('10.0.0.1'); a malformed address raises RangeException "IpAddr".
  IpAddr(Mox::StrepPos& pos, Mox::StrepPos end);

  // Dotted quad with optional surrounding blanks; each part 0 to 255 in decimal, without leading
  // zeros. Anything else (empty text, IPv6, a host name) gives nothing.
  static std::optional<IpAddr> parse(std::string_view text) noexcept;

  constexpr Mox::U32 value() const noexcept { return value_; }
  void valueIs(Mox::U32 v) noexcept { value_ = v; }
  Mox::String8 stringValue() const;
  // Takes the address of text; an empty or malformed text leaves the value as it is. Never throws.
  void stringValueIs(std::string_view text) noexcept;
  void stringValueIs(const char* text) noexcept { stringValueIs(std::string_view(text ? text : "")); }
  void stringValueIs(const std::string& text) noexcept { stringValueIs(std::string_view(text)); }
  void stringValueIs(const Mox::String8& text) noexcept { stringValueIs(text.view()); }

  // Its type object, named "Pelnix::IpAddr": what a registered attribute of this type names; it
  // wraps a copy of a value as a generic value (platform/ValueTypeObject.h).
  static Mox::MoxType* _fwkType();

  friend constexpr bool operator==(IpAddr a, IpAddr b) noexcept { return a.value_ == b.value_; }
  friend constexpr auto operator<=>(IpAddr a, IpAddr b) noexcept { return a.value_ <=> b.value_; }
  bool operator!() const noexcept { return value_ == 0; }

 private:
  Mox::U32 value_ = 0;
};

// An IPv4 address with a prefix length, written "a.b.c.d/len". The length is kept as given (the
// code that derives it from a mask uses 4294967295 for a mask that is no prefix).
class IpAddrWithMask {
 public:
  constexpr IpAddrWithMask() noexcept = default;  // 0.0.0.0/0
  constexpr IpAddrWithMask(IpAddr address, Mox::U32 length) noexcept : address_(address), length_(length) {}
  // Reads the text form ('10.0.0.1/24'); a malformed text raises RangeException "IpAddrWithMask".
  IpAddrWithMask(Mox::StrepPos& pos, Mox::StrepPos end);

  // "a.b.c.d/len" with len a decimal 32-bit number; anything else gives nothing.
  static std::optional<IpAddrWithMask> parse(std::string_view text) noexcept;

  constexpr IpAddr address() const noexcept { return address_; }
  void addressIs(IpAddr a) noexcept { address_ = a; }
  constexpr Mox::U32 length() const noexcept { return length_; }
  void lengthIs(Mox::U32 l) noexcept { length_ = l; }
  Mox::String8 stringValue() const;

  // Its type object, named "Pelnix::IpAddrWithMask": what a registered attribute of this type
  // names; it wraps a copy of a value as a generic value (platform/ValueTypeObject.h).
  static Mox::MoxType* _fwkType();

  friend constexpr bool operator==(const IpAddrWithMask&, const IpAddrWithMask&) noexcept = default;
  bool operator!() const noexcept { return *this == IpAddrWithMask(); }

 private:
  IpAddr address_;
  Mox::U32 length_ = 0;
};

// Text forms: the dotted text in single quotes.
Mox::String8 valueToStrep(const IpAddr& a);
Mox::String8 valueToStrep(const IpAddrWithMask& a);
// The dotted text, unquoted.
std::ostream& operator<<(std::ostream& os, const IpAddr& a);
std::ostream& operator<<(std::ostream& os, const IpAddrWithMask& a);

}  // namespace Pelnix
