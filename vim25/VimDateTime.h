#pragma once

// xsd:dateTime as vim25 carries it (CurrentTime, event times, login times, event filter bounds).
//
// Dates are held as 64-bit seconds since 1970-01-01T00:00:00Z and converted to and from text by our own
// calendar arithmetic. They never pass through time_t: on 32-bit Linux time_t ends in January 2038, and
// gSOAP's own xsd:dateTime support is built on it. vim25.h maps xsd:dateTime to this type with a custom
// serializer (VimDateTimeSerializer.cpp); this header needs no gSOAP.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

struct VimDateTime {
  std::int64_t seconds = 0;  // since 1970-01-01T00:00:00Z

  // Reads "[-]YYYY-MM-DDThh:mm:ss[.f...][Z|+hh:mm|-hh:mm]", as in XML Schema; the fraction is dropped, an
  // offset is applied, and a text without a zone is taken as UTC (vCenter always sends "Z"). Surrounding
  // blanks are allowed. Anything else, or a field out of range, gives nullopt.
  static std::optional<VimDateTime> parse(std::string_view text);

  // "YYYY-MM-DDThh:mm:ssZ", the form vCenter accepts in requests.
  std::string text() const;

  friend bool operator==(const VimDateTime&, const VimDateTime&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const VimDateTime& date) { return out << date.text(); }
