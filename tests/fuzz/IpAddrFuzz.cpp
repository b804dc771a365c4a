// IpAddr and IpAddrWithMask parsing against a reference of our own: the C library's inet_pton for
// the dotted quad, after trimming the blanks the parser allows around the text, and a plain
// decimal check for the length. What parses is written as text that parses to the same value
// and reads back from its text form.
#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/IpAddr.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using ombrix::fuzz::check;
using Pelnix::IpAddr;
using Pelnix::IpAddrWithMask;

std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// inet_pton takes exactly four decimal parts of at most 255 without leading zeros.
std::optional<std::uint32_t> referenceQuad(std::string_view s) {
  if (s.find('\0') != std::string_view::npos) return std::nullopt;
  in_addr a{};
  if (inet_pton(AF_INET, std::string(s).c_str(), &a) != 1) return std::nullopt;
  return ntohl(a.s_addr);
}

std::optional<std::uint32_t> referenceLength(std::string_view s) {
  if (s.empty() || s.size() > 10 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v > 0xffffffffu) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

std::string shown(std::string_view text) { return "'" + std::string(text) + "'"; }

void checkAddress(std::string_view text) {
  const std::optional<IpAddr> parsed = IpAddr::parse(text);
  const std::optional<std::uint32_t> expected = referenceQuad(trimmed(text));
  check(parsed.has_value() == expected.has_value(), parsed ? "IpAddr parsed what the reference refuses"
                                                           : "IpAddr refused what the reference parses",
        shown(text));
  if (!parsed) return;
  check(parsed->value() == *expected, "IpAddr parsed to another value", shown(text));
  check(IpAddr::parse(parsed->stringValue().view()) == parsed, "IpAddr's text parses to another value", shown(text));
  check(Mox::strepToValue<IpAddr>(valueToStrep(*parsed)) == *parsed, "IpAddr's text form reads back unequal",
        shown(text));
}

void checkWithMask(std::string_view text) {
  const std::optional<IpAddrWithMask> parsed = IpAddrWithMask::parse(text);
  std::optional<IpAddrWithMask> expected;
  const std::string_view t = trimmed(text);
  if (const std::size_t slash = t.find('/'); slash != std::string_view::npos) {
    const auto address = referenceQuad(t.substr(0, slash));
    const auto length = referenceLength(t.substr(slash + 1));
    if (address && length) expected = IpAddrWithMask(IpAddr(*address), *length);
  }
  check(parsed.has_value() == expected.has_value(), parsed ? "IpAddrWithMask parsed what the reference refuses"
                                                           : "IpAddrWithMask refused what the reference parses",
        shown(text));
  if (!parsed) return;
  check(*parsed == *expected, "IpAddrWithMask parsed to another value", shown(text));
  check(IpAddrWithMask::parse(parsed->stringValue().view()) == parsed, "IpAddrWithMask's text parses to another value",
        shown(text));
  check(Mox::strepToValue<IpAddrWithMask>(valueToStrep(*parsed)) == *parsed,
        "IpAddrWithMask's text form reads back unequal", shown(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkAddress(text);
  checkWithMask(text);
  return 0;
}
