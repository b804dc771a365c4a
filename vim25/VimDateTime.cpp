/*
 * Converts between xsd:dateTime text and seconds since 1970 with integer calendar arithmetic
 * alone. Parsing trims the text, walks it once with a shared position that each helper advances,
 * checks the ranges, and only then turns the date into a day number and adds the time of day.
 * Formatting goes the other way, splitting the seconds into a day number and a time within the
 * day. Both directions rest on a pair of inverse day-count functions, so a change to one needs the
 * matching change in the other.
 */
#include "vim25/VimDateTime.h"

#include <cstdio>

namespace {

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar (month 1 to 12), for any year
// a 64-bit count of seconds can hold. Counts in 400-year eras, each beginning on 1 March so that the leap
// day ends its year.
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // January and February count as the last months of the year before, as years here begin in
  // March.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // gives era -1 and yearOfEra 399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);                      // 0 to 399
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
  // 61 for May.
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;  // 0 to 365
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;    // 0 to 146096
  // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01, which therefore
  // gives 0.
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// The inverse of daysFromCivil.
Civil civilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days before dividing by 365. Day 1460, the leap day ending the fourth year,
  // becomes 1459 and stays in year 3 instead of giving 4.
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Inverts the month formula: dayOfYear 31 gives 157 / 153 = 1, April, and then day 1.
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  const std::int64_t year = static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

bool isLeap(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month must be 1 to 12, since it indexes the table.
unsigned daysInMonth(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Reads exactly `width` digits at `at`.
bool digits(std::string_view text, std::size_t& at, std::size_t width, std::int64_t& value) {
  // The subtraction is unsigned, so `at` must not be past the end of the text.
  if (text.size() - at < width) return false;
  value = 0;
  for (std::size_t end = at + width; at < end; ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    value = value * 10 + (text[at] - '0');
  }
  return true;
}

bool expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

std::optional<VimDateTime> VimDateTime::parse(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);

  std::size_t at = 0;
  const bool negativeYear = text[0] == '-';
  if (negativeYear) ++at;
  // The year has four digits or more (a longer year has no leading zero); 14 digits keep the seconds
  // well inside 64 bits.
  std::size_t yearDigits = 0;
  while (at + yearDigits < text.size() && text[at + yearDigits] >= '0' && text[at + yearDigits] <= '9') ++yearDigits;
  if (yearDigits < 4 || yearDigits > 14 || (yearDigits > 4 && text[at] == '0')) return std::nullopt;
  std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(text, at, yearDigits, year)) return std::nullopt;
  if (negativeYear) year = -year;
  if (!expect(text, at, '-') || !digits(text, at, 2, month) || !expect(text, at, '-') || !digits(text, at, 2, day) ||
      !expect(text, at, 'T') || !digits(text, at, 2, hour) || !expect(text, at, ':') ||
      !digits(text, at, 2, minute) || !expect(text, at, ':') || !digits(text, at, 2, second)) {
    return std::nullopt;
  }
  if (at < text.size() && text[at] == '.') {
    const std::size_t fraction = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == fraction) return std::nullopt;
  }
  std::int64_t offsetMinutes = 0;
  if (at < text.size()) {
    const char zone = text[at++];
    if (zone == '+' || zone == '-') {
      std::int64_t offsetHours = 0, offsetMins = 0;
      if (!digits(text, at, 2, offsetHours) || !expect(text, at, ':') || !digits(text, at, 2, offsetMins) ||
          offsetMins > 59 || offsetHours * 60 + offsetMins > 14 * 60) {
        return std::nullopt;
      }
      offsetMinutes = (zone == '+' ? 1 : -1) * (offsetHours * 60 + offsetMins);
    } else if (zone != 'Z') {
      return std::nullopt;
    }
  }
  if (at != text.size()) return std::nullopt;

  const bool endOfDay = hour == 24 && minute == 0 && second == 0;  // 24:00:00 is the next midnight
  // The month is tested first because daysInMonth relies on it.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, static_cast<unsigned>(month)) ||
      (hour > 23 && !endOfDay) || minute > 59 || second > 59) {
    return std::nullopt;
  }
  const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // Local time minus its offset is UTC: 12:00+02:00 gives 10:00Z. Hour 24 carries into the next
  // day by the sum alone.
  return VimDateTime{days * 86400 + hour * 3600 + minute * 60 + second - offsetMinutes * 60};
}

std::string VimDateTime::text() const {
  std::int64_t days = seconds / 86400;
  std::int64_t inDay = seconds % 86400;
  // The remainder takes the sign of the seconds: -1 becomes second 86399 of day -1,
  // 1969-12-31T23:59:59Z.
  if (inDay < 0) {
    inDay += 86400;
    --days;
  }
  const Civil date = civilFromDays(days);
  char buffer[64];
  // The sign is written apart from the padded year, so that year -5 keeps four digits: -0005.
  std::snprintf(buffer, sizeof buffer, "%s%04lld-%02u-%02uT%02u:%02u:%02uZ", date.year < 0 ? "-" : "",
                static_cast<long long>(date.year < 0 ? -date.year : date.year), date.month, date.day,
                static_cast<unsigned>(inDay / 3600), static_cast<unsigned>(inDay / 60 % 60),
                static_cast<unsigned>(inDay % 60));
  return buffer;
}
