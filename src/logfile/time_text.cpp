/*
 * Turns typed dates, zones and durations into microsecond or minute counts, and writes zones back
 * as text. A time is tried against each row of a pattern table: the pattern fixes the fields,
 * range checks reject impossible dates, and what is left over must be a fraction or zone that the
 * row allows. A zone is kept beside the reading and never subtracted from it here. Parsers answer
 * an empty optional for bad input instead of throwing. An area's clock takes its suffix from the
 * same zone writer, so its text has the shape the zone parser reads.
 */
#include "logfile/time_text.h"

#include <array>
#include <limits>

namespace kwz {

namespace {

// One form of a time: a pattern whose letters are digits (Y year, M month, D day, h hour,
// m minute, s second) and whose other characters stand for themselves; then whether a fraction
// may follow (after the seconds) and whether a zone may end it.
struct time_form_row {
  std::string_view pattern;
  bool fraction;
  bool zone;
};

// At most one row accepts a given text, since whatever follows the pattern must be a permitted
// fraction or zone: "2026-12-01T08:00:00" leaves ":00" after the minutes row, which is no zone.
// The order of rows therefore does not change a result.
constexpr std::array time_forms{
    time_form_row{"YYYY-MM-DDThh:mm:ss", true, true},
    time_form_row{"YYYY-MM-DD hh:mm:ss", true, true},
    time_form_row{"YYYY/MM/DD hh:mm:ss", true, false},
    time_form_row{"YYYY-MM-DDThh:mm", false, true},
    time_form_row{"YYYY-MM-DD hh:mm", false, true},
    time_form_row{"YYYY-MM-DD", false, false},
    time_form_row{"YYYY/MM/DD", false, false},
};

// One unit of a duration and its length in microseconds.
struct duration_unit_row {
  std::string_view unit;
  std::uint64_t us;
};

// The whole remainder after the digits is compared with the unit, so "ms" cannot be taken for "s",
// and "5 min" fails because of its space.
constexpr std::array duration_units{
    duration_unit_row{"us", 1},
    duration_unit_row{"ms", 1'000},
    duration_unit_row{"s", 1'000'000},
    duration_unit_row{"min", 60'000'000},
    duration_unit_row{"h", 3'600'000'000},
    duration_unit_row{"d", 86'400'000'000},
};

constexpr std::string_view duration_hint =
    "is not a duration: a whole number and a unit, us, ms, s, min, h or d (250ms, 10s, 5min, 2h, 1d)";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool leap(std::uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
std::uint32_t days_in_month(std::uint32_t year, std::uint32_t month) {
  constexpr std::uint32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : days[month - 1];
}

// Days from 1989-01-01 to the given date (1989 or later).
std::uint64_t days_since_1989(std::uint32_t year, std::uint32_t month, std::uint32_t day) {
  // Whole years, then whole months, then the day less one: 1990-02-01 gives 365 + 31 + 0 = 396. A
  // day of 0 would wrap if it came first in the range.
  std::uint64_t days = 0;
  for (std::uint32_t y = 1989; y < year; ++y) days += leap(y) ? 366 : 365;
  for (std::uint32_t m = 1; m < month; ++m) days += days_in_month(year, m);
  return days + day - 1;
}

// The fields a pattern's letters fill.
struct time_fields {
  std::uint32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Case matters: 'M' is the month and 'm' the minute. Null marks a character such as 'T' or '-'
  // that the text must repeat exactly.
  std::uint32_t* field(char letter) {
    switch (letter) {
      case 'Y': return &year;
      case 'M': return &month;
      case 'D': return &day;
      case 'h': return &hour;
      case 'm': return &minute;
      case 's': return &second;
      default: return nullptr;
    }
  }
};

// Reads text's start by the pattern; false when it does not match.
bool match(std::string_view pattern, std::string_view text, time_fields& f) {
  // Text beyond the pattern is left for the caller to judge; only a shorter one fails here.
  if (text.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    std::uint32_t* field = f.field(pattern[i]);
    if (field == nullptr) {
      if (text[i] != pattern[i]) return false;
      continue;
    }
    if (!is_digit(text[i])) return false;
    *field = *field * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  return true;
}

// Exactly n digits from text[at].
bool two_digits(std::string_view text, std::size_t at, std::uint32_t& value) {
  if (text.size() < at + 2 || !is_digit(text[at]) || !is_digit(text[at + 1])) return false;
  value = static_cast<std::uint32_t>((text[at] - '0') * 10 + (text[at + 1] - '0'));
  return true;
}

// A text by one row: its reading and zone, or empty.
std::optional<typed_time> parse_by(const time_form_row& row, std::string_view text) {
  time_fields f;
  if (!match(row.pattern, text, f)) return std::nullopt;
  // The month is checked before days_in_month is called with it, and the year before
  // days_since_1989 counts up from 1989.
  if (f.year < 1989 || f.month < 1 || f.month > 12 || f.day < 1 || f.day > days_in_month(f.year, f.month)) {
    return std::nullopt;
  }
  if (f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  typed_time t;
  // The ull factors keep the sum in 64 bits; a day's microseconds do not fit in 32.
  t.us = days_since_1989(f.year, f.month, f.day) * 86'400'000'000ull +
         ((f.hour * 60ull + f.minute) * 60ull + f.second) * 1'000'000ull;
  std::string_view rest = text.substr(row.pattern.size());

  if (row.fraction && !rest.empty() && rest[0] == '.') {
    std::size_t n = 1;
    std::uint32_t fraction = 0;
    // n counts the dot too, so it stops at 7 after six digits. A bare dot or a seventh digit is
    // then rejected, not rounded.
    while (n < rest.size() && is_digit(rest[n]) && n <= 6) {
      fraction = fraction * 10 + static_cast<std::uint32_t>(rest[n] - '0');
      ++n;
    }
    if (n == 1 || (n < rest.size() && is_digit(rest[n]))) return std::nullopt;
    // Pads to six places: ".5" has n = 2, so 5 is multiplied by ten five times, giving 500000.
    for (std::size_t i = n - 1; i < 6; ++i) fraction *= 10;
    t.us += fraction;
    rest.remove_prefix(n);
  }
  if (row.zone && !rest.empty()) {
    t.zone_minutes = parse_zone(rest);
    if (!t.zone_minutes) return std::nullopt;
    rest = {};
  }
  if (!rest.empty()) return std::nullopt;
  return t;
}

}  // namespace

const std::string_view time_forms_text =
    "2026-12-01T08:00:00[.ffffff][Z|+HH:MM], 2026-12-01 08:00:00, 2026-12-01T08:00, 2026-12-01 08:00, "
    "2026/12/01 08:00:00, or a date alone (2026-12-01)";

std::optional<typed_time> parse_typed_time(std::string_view text) {
  for (const time_form_row& row : time_forms) {
    if (std::optional<typed_time> t = parse_by(row, text)) return t;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_time(std::string_view text) {
  const std::optional<typed_time> t = parse_typed_time(text);
  // A zoned text is refused because the bare count returned could not carry its zone.
  if (!t || t->zone_minutes) return std::nullopt;
  return t->us;
}

std::optional<std::int32_t> parse_zone(std::string_view text) {
  if (text == "Z") return 0;
  std::uint32_t hours = 0, minutes = 0;
  // The length test comes first, so the fixed positions read after it exist.
  if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || !two_digits(text, 1, hours) || text[3] != ':' ||
      !two_digits(text, 4, minutes) || hours > 23 || minutes > 59) {
    return std::nullopt;
  }
  const auto m = static_cast<std::int32_t>(hours * 60 + minutes);
  return text[0] == '-' ? -m : m;
}

std::optional<std::uint64_t> parse_duration(std::string_view text, std::string* why) {
  std::size_t n = 0;
  std::uint64_t count = 0;
  bool too_long = false;
  while (n < text.size() && is_digit(text[n])) {
    const auto digit = static_cast<std::uint64_t>(text[n] - '0');
    // Tests before multiplying whether the next digit still fits. The flag stays set, so a count
    // that has wrapped is never used, while scanning goes on to find the unit.
    if (count > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) too_long = true;
    count = count * 10 + digit;
    ++n;
  }
  const std::string_view unit = text.substr(n);
  for (const duration_unit_row& row : duration_units) {
    if (n == 0 || row.unit != unit) continue;
    // Dividing the limit by the unit avoids overflow in the test itself: 213503982d fits,
    // 213503983d does not.
    if (too_long || count > std::numeric_limits<std::uint64_t>::max() / row.us) {
      if (why != nullptr) *why = "is too long a duration";
      return std::nullopt;
    }
    return count * row.us;
  }
  if (why != nullptr) *why = duration_hint;
  return std::nullopt;
}

area_clock::area_clock(time_clock run, std::optional<std::int32_t> zone) {
  // The defaults stay in place: logger clock, zero minutes, empty suffix.
  if (run == time_clock::logger || !zone) return;
  clock_ = run;
  minutes_ = *zone;
  if (run == time_clock::utc) {
    suffix_[0] = 'Z';
    suffix_size_ = 1;
  } else {
    suffix_size_ = static_cast<std::uint8_t>(write_zone(suffix_, minutes_) - suffix_);
  }
}

char* write_zone(char* p, std::int32_t offset_minutes) {
  // Splitting the magnitude keeps division and remainder free of signs: -90 gives 1 and 30,
  // written "-01:30".
  const std::uint32_t m = offset_minutes < 0 ? static_cast<std::uint32_t>(-offset_minutes) : static_cast<std::uint32_t>(offset_minutes);
  const std::uint32_t h = m / 60 % 100, mm = m % 60;
  *p++ = offset_minutes < 0 ? '-' : '+';
  *p++ = static_cast<char>('0' + h / 10);
  *p++ = static_cast<char>('0' + h % 10);
  *p++ = ':';
  *p++ = static_cast<char>('0' + mm / 10);
  *p++ = static_cast<char>('0' + mm % 10);
  return p;
}

}  // namespace kwz
