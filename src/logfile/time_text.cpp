/*
 * Turns a typed date, with an optional time and fraction, into microseconds since 1989. Parsing
 * goes left to right and returns as soon as the text ends at a complete form; each longer form
 * adds to the sum so far.
 */
#include "logfile/time_text.h"

namespace kwz {

namespace {

// Reads exactly n digits at text[at..]; false when they are not all digits.
bool digits(std::string_view text, std::size_t at, std::size_t n, std::uint32_t& value) {
  // Checking at before subtracting keeps the unsigned difference from wrapping, so callers may
  // pass positions past the end of the text.
  if (text.size() < at || text.size() - at < n) return false;
  value = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return true;
}

bool leap(std::uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::uint32_t days_in_month(std::uint32_t year, std::uint32_t month) {
  constexpr std::uint32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : days[month - 1];
}

// Days from 1989-01-01 to the given date (1989 or later).
std::uint64_t days_since_1989(std::uint32_t year, std::uint32_t month, std::uint32_t day) {
  std::uint64_t days = 0;
  for (std::uint32_t y = 1989; y < year; ++y) days += leap(y) ? 366 : 365;
  for (std::uint32_t m = 1; m < month; ++m) days += days_in_month(year, m);
  // The day counts from 1, hence the subtraction: 1992-03-01 gives 3 * 365 + 31 + 29 + 1 - 1 =
  // 1155.
  return days + day - 1;
}

}  // namespace

std::optional<std::uint64_t> parse_time(std::string_view text) {
  // YYYY-MM-DD or YYYY/MM/DD
  std::uint32_t year = 0, month = 0, day = 0;
  // The length test must precede text[4] and text[7]. Requiring the second separator to equal the
  // first rejects mixtures such as 2026-12/01.
  if (!digits(text, 0, 4, year) || text.size() < 10 || (text[4] != '-' && text[4] != '/') || text[7] != text[4] ||
      !digits(text, 5, 2, month) || !digits(text, 8, 2, day)) {
    return std::nullopt;
  }
  // The month's range is tested before days_in_month, which uses it as a table index.
  if (year < 1989 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  std::uint64_t us = days_since_1989(year, month, day) * 86'400'000'000ull;
  if (text.size() == 10) return us;

  // then 'T' (ISO dates only) or ' ', and HH:MM:SS
  const bool iso = text[4] == '-';
  std::uint32_t hour = 0, minute = 0, second = 0;
  // The text has more than 10 characters here, so text[10] exists; the test for 19 comes before
  // the colons are looked at.
  if (!(text[10] == ' ' || (iso && text[10] == 'T')) || !digits(text, 11, 2, hour) || text.size() < 19 ||
      text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
    return std::nullopt;
  }
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  us += ((hour * 60ull + minute) * 60ull + second) * 1'000'000ull;
  if (text.size() == 19) return us;

  // then a fraction of 1 to 6 digits
  const std::size_t fraction_digits = text.size() - 20;
  std::uint32_t fraction = 0;
  if (text[19] != '.' || fraction_digits < 1 || fraction_digits > 6 || !digits(text, 20, fraction_digits, fraction)) {
    return std::nullopt;
  }
  // Scales the fraction to microseconds: ".5" reads as 5 and is multiplied by ten five times,
  // giving 500000, while ".000250" already has six digits and stays 250.
  for (std::size_t i = fraction_digits; i < 6; ++i) fraction *= 10;
  return us + fraction;
}

}  // namespace kwz
