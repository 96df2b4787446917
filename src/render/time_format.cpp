// Timestamps, durations and time offsets as text, written digit by digit (no printf, no gmtime):
// one timestamp is written per record, so this is on the hot path.
#include "render/time_format.h"

#include "render/number_format.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kwz {

namespace {

// Exactly four digits of v (v < 10000).
inline char* put4(char* p, std::uint32_t v) {
  p = write_2digits(p, v / 100);
  return write_2digits(p, v % 100);
}

// Microseconds rounded half up to units of 100 us; cannot overflow (value / 100 + 1 < 2^64).
inline std::uint64_t to_units(std::uint64_t us) { return us / 100 + (us % 100 >= 50 ? 1 : 0); }

constexpr std::uint32_t units_per_second = 10000;
constexpr std::uint64_t seconds_1970_to_1989 = 599'616'000;
static_assert(days_1970_to_1989 * 86400 == seconds_1970_to_1989);
static_assert(timestamp_limit == (32'535'291'599 - seconds_1970_to_1989 + 1) * 1'000'000);

// The calendar date of a day counted from 1970-01-01 (proleptic Gregorian; the era / day-of-era
// algorithm of H. Hinnant's "days_from_civil"/"civil_from_days", for non-negative days only).
struct civil_date {
  std::uint32_t year;
  std::uint32_t month;  // 1..12
  std::uint32_t day;    // 1..31
};

inline civil_date civil_from_days(std::uint64_t days_since_1970) {
  const std::uint64_t z = days_since_1970 + 719468;  // days since 0000-03-01
  const std::uint64_t era = z / 146097;
  const std::uint32_t doe = static_cast<std::uint32_t>(z - era * 146097);               // [0, 146096]
  const std::uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;      // [0, 399]
  const std::uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                    // [0, 365]
  const std::uint32_t mp = (5 * doy + 2) / 153;                                         // [0, 11], March first
  const std::uint32_t d = doy - (153 * mp + 2) / 5 + 1;                                 // [1, 31]
  const std::uint32_t m = mp < 10 ? mp + 3 : mp - 9;                                    // [1, 12]
  const std::uint32_t y = static_cast<std::uint32_t>(yoe + era * 400) + (m <= 2 ? 1u : 0u);
  return {y, m, d};
}

// "HH:MM:SS.FFFF" from the second of the day and the fraction in 100 us units.
inline char* put_time_of_day(char* p, std::uint32_t second_of_day, std::uint32_t fraction) {
  p = write_clock(p, second_of_day);
  *p++ = '.';
  return put4(p, fraction);
}

}  // namespace

char* write_clock(char* p, std::uint32_t second_of_day) {
  p = write_2digits(p, second_of_day / 3600);
  *p++ = ':';
  p = write_2digits(p, second_of_day / 60 % 60);
  *p++ = ':';
  return write_2digits(p, second_of_day % 60);
}

// The years reachable here are 1989..3001, always four digits.
void date_cache::set_day(std::uint64_t days_since_1970) {
  const civil_date c = civil_from_days(days_since_1970);
  char* q = put4(text_, c.year);
  *q++ = separator_;
  q = write_2digits(q, c.month);
  *q++ = separator_;
  write_2digits(q, c.day);
  day_ = days_since_1970;
}

time_form choose_time_form(std::string_view spec) {
  if (spec.empty()) return time_form::full;
  switch (spec[0]) {
    case 'T':
    case 'i': return time_form::time_only;
    case 'D': return time_form::date_only;
    case 'a': return (spec.size() < 4 || spec[3] == '\0') ? time_form::date_only : time_form::full;
    default: return time_form::full;
  }
}

char* write_timestamp(char* p, std::uint64_t value, time_form form, date_cache& dates) {
  if (!timestamp_in_range(value)) [[unlikely]] {
    p = std::copy_n("?TS:", 4, p);
    p = write_hex(p, value >> 32, 8);
    *p++ = '-';
    return write_hex(p, value & 0xffffffffu, 8);
  }
  // In range, value < 3.2e16: the units, seconds and days below all fit comfortably.
  const std::uint64_t units = to_units(value);
  const std::uint64_t seconds = units / units_per_second;  // since 1989-01-01
  const std::uint32_t fraction = static_cast<std::uint32_t>(units % units_per_second);
  const std::uint64_t days = seconds / 86400;
  const std::uint32_t second_of_day = static_cast<std::uint32_t>(seconds % 86400);

  if (form != time_form::time_only) {
    p = dates.put(p, days + days_1970_to_1989);
    if (form == time_form::date_only) return p;
    *p++ = ' ';
  }
  return put_time_of_day(p, second_of_day, fraction);
}

char* write_duration(char* p, std::uint64_t value) {
  const std::uint64_t units = to_units(value);
  const std::uint64_t seconds = units / units_per_second;
  const std::uint32_t fraction = static_cast<std::uint32_t>(units % units_per_second);
  const std::uint32_t second_of_hour = static_cast<std::uint32_t>(seconds % 3600);
  p = write_u64(p, seconds / 3600);
  *p++ = ':';
  p = write_2digits(p, second_of_hour / 60);
  *p++ = ':';
  p = write_2digits(p, second_of_hour % 60);
  *p++ = '.';
  return put4(p, fraction);
}

char* write_time_offset(char* p, std::uint32_t value) {
  const std::uint64_t units = to_units(value);
  *p++ = 'T';
  *p++ = '+';
  p = write_u64(p, units / units_per_second);
  *p++ = '.';
  p = put4(p, static_cast<std::uint32_t>(units % units_per_second));
  *p++ = ',';
  return p;
}

}  // namespace kwz
