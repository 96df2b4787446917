// Tests of the time forms: hand-computed texts, plus cross-checks against snprintf and against
// independent calendars (day-by-day counting, and gmtime_r in this test only).
#include "render/time_format.h"

#include "support/utc_calendar.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <string_view>

namespace kwz {
namespace {

using namespace std::string_view_literals;

constexpr std::uint64_t us_per_s = 1'000'000;
constexpr std::uint64_t us_per_day = 86'400 * us_per_s;
constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
constexpr char sentinel = '\x7f';

// The text a writer puts down, checking it stays inside time_text_max and writes nothing past its end.
template <typename Writer>
std::string written(Writer write) {
  char buf[time_text_max + 16];
  std::memset(buf, sentinel, sizeof buf);
  char* end = write(buf);
  EXPECT_GE(end, buf);
  EXPECT_LE(end, buf + time_text_max);
  for (char* q = end; q < buf + sizeof buf; ++q) EXPECT_EQ(*q, sentinel) << "wrote past the end";
  return std::string(buf, end);
}

// The tables share one cache, as a printer's record timestamps do, so every row also follows a
// change of day (or none) from the row before it.
date_cache shared_dates;

std::string ts(std::uint64_t value, time_form form = time_form::full, date_cache& dates = shared_dates) {
  return written([&](char* p) { return write_timestamp(p, value, form, dates); });
}
std::string dur(std::uint64_t value) {
  return written([&](char* p) { return write_duration(p, value); });
}
std::string off(std::uint32_t value) {
  return written([&](char* p) { return write_time_offset(p, value); });
}

// Raw value for whole days since 1989-01-01 plus a time of day and microseconds.
constexpr std::uint64_t at(std::uint64_t day, unsigned h = 0, unsigned m = 0, unsigned s = 0, std::uint64_t us = 0) {
  return day * us_per_day + ((h * 60 + m) * 60 + s) * us_per_s + us;
}


// Reference: the printf forms the header names, with the calendar from gmtime_r.
std::string reference_timestamp(std::uint64_t value, time_form form) {
  char buf[64];
  std::uint64_t seconds_1970 = value / us_per_s + 599'616'000;
  if (seconds_1970 > 32'535'291'599ULL) {
    std::snprintf(buf, sizeof buf, "?TS:%08x-%08x", static_cast<unsigned>(value >> 32),
                  static_cast<unsigned>(value & 0xFFFFFFFFu));
    return buf;
  }
  std::uint64_t units = value / 100 + (value % 100 >= 50);
  std::time_t t = static_cast<std::time_t>(units / 10000 + 599'616'000);
  int fraction = static_cast<int>(units % 10000);
  std::tm tm{};
  EXPECT_TRUE(test::utc_calendar(t, tm));
  unsigned year = static_cast<unsigned>(tm.tm_year + 1900);
  switch (form) {
    case time_form::full:
      std::snprintf(buf, sizeof buf, "%u/%02d/%02d %02d:%02d:%02d.%04d", year, tm.tm_mon + 1, tm.tm_mday,
                    tm.tm_hour, tm.tm_min, tm.tm_sec, fraction);
      break;
    case time_form::date_only:
      std::snprintf(buf, sizeof buf, "%u/%02d/%02d", year, tm.tm_mon + 1, tm.tm_mday);
      break;
    case time_form::time_only:
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%04d", tm.tm_hour, tm.tm_min, tm.tm_sec, fraction);
      break;
  }
  return buf;
}

std::string reference_duration(std::uint64_t value) {
  std::uint64_t units = value / 100 + (value % 100 >= 50);
  std::uint64_t seconds = units / 10000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%" PRIu64 ":%02u:%02u.%04u", seconds / 3600,
                static_cast<unsigned>(seconds % 3600 / 60), static_cast<unsigned>(seconds % 60),
                static_cast<unsigned>(units % 10000));
  return buf;
}

// ---- choose_time_form ----

TEST(TimeFormatChoose, SpecTable) {
  // The bytes of a spec field need not end in a NUL: a view into "abcde" must not see past its end.
  static constexpr char unterminated[] = {'a', 'b', 'c', 'd', 'e'};
  struct row {
    std::string_view spec;
    time_form form;
    const char* note;
  };
  const row rows[] = {
      // The first character decides.
      {"", time_form::full, "the empty spec"},
      {"datetime", time_form::full, ""},
      {"T", time_form::time_only, ""},
      {"Time", time_form::time_only, ""},
      {"i", time_form::time_only, ""},
      {"i\0\0\0x"sv, time_form::time_only, "bytes after 'i' do not count"},
      {"D", time_form::date_only, ""},
      {"Dxyz", time_form::date_only, ""},
      {"t", time_form::full, "case-sensitive"},
      {"d", time_form::full, "case-sensitive"},
      {"I", time_form::full, "case-sensitive"},
      {"\0T"sv, time_form::full, "only the first byte is looked at"},
      {" T", time_form::full, "no skipping of blanks"},
      // 'a': date only unless a fourth byte is set.
      {"a", time_form::date_only, "fewer than four bytes"},
      {"ab", time_form::date_only, "fewer than four bytes"},
      {"abc", time_form::date_only, "fewer than four bytes"},
      {"abc\0"sv, time_form::date_only, "fourth byte zero"},
      {"abc\0zzz"sv, time_form::date_only, "bytes past the fourth do not count"},
      {"a\0\0\0"sv, time_form::date_only, "fourth byte zero"},
      {"aTD\0"sv, time_form::date_only, "second and third bytes do not count"},
      {"abcd", time_form::full, "fourth byte set"},
      {"a\0\0x"sv, time_form::full, "fourth byte set behind NUL bytes"},
      {"a\0\0x\0\0\0"sv, time_form::full, "fourth byte set behind NUL bytes"},
      {"A", time_form::full, "case-sensitive"},
      {std::string_view(unterminated, 3), time_form::date_only, "view of three bytes: the 'd' behind it is not read"},
      {std::string_view(unterminated, 4), time_form::full, "view of four bytes"},
      {std::string_view(unterminated, 0), time_form::full, "view of no bytes"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(choose_time_form(r.spec), r.form)
        << "spec of " << r.spec.size() << " bytes '" << r.spec << "' " << r.note;
  }
}

// ---- timestamps ----

TEST(TimeFormatTimestamp, Table) {
  constexpr auto full = time_form::full;
  constexpr auto date = time_form::date_only;
  constexpr auto time = time_form::time_only;
  // 1989..1999: 11 years with 2 leap days -> 2000-01-01 is day 4017.
  constexpr std::uint64_t y2000 = 11 * 365 + 2;
  // 1989..2023: 35 years with 8 leap days.
  constexpr std::uint64_t y2024 = 35 * 365 + 8;
  // 1989..2099: 111 years with 27 leap days (1992..2096). 2100 is not leap.
  constexpr std::uint64_t y2100 = 111 * 365 + 27;
  // The limit is 32,535,291,599 s since 1970, which is 3001-01-01 20:59:59 (not 3000-12-31
  // 23:59:59, which is 32,535,215,999 s: 21 hours less).
  constexpr std::uint64_t last = (32'535'291'599ULL - 599'616'000ULL) * us_per_s;
  static_assert(last == 31'935'675'599'000'000ULL);
  constexpr std::uint64_t end_of_3000 = (32'535'215'999ULL - 599'616'000ULL) * us_per_s;
  constexpr std::uint64_t first = (32'535'291'600ULL - 599'616'000ULL) * us_per_s;

  struct row {
    std::uint64_t value;
    time_form form;
    std::string expected;
    const char* note;
  };
  const row rows[] = {
      // The epoch in each form.
      {0, full, "1989/01/01 00:00:00.0000", "the epoch"},
      {0, date, "1989/01/01", "the epoch"},
      {0, time, "00:00:00.0000", "the epoch"},
      // Forms as a channel's spec chooses them.
      {0, choose_time_form("datetime"), "1989/01/01 00:00:00.0000", "spec datetime"},
      {1'234'567, choose_time_form("Time"), "00:00:01.2346", "spec Time"},
      {1'234'567, choose_time_form("D"), "1989/01/01", "spec D"},
      {1'234'567, choose_time_form("i"), "00:00:01.2346", "spec i"},
      {1'234'567, choose_time_form("abc\0"sv), "1989/01/01", "spec abc NUL"},
      {1'234'567, choose_time_form("a\0\0x"sv), "1989/01/01 00:00:01.2346", "spec a NUL NUL x"},
      {1'234'567, choose_time_form(""), "1989/01/01 00:00:01.2346", "empty spec"},
      // The fraction rounds half up to 100 us.
      {49, time, "00:00:00.0000", "below half a unit"},
      {50, time, "00:00:00.0001", "half a unit rounds up"},
      {149, time, "00:00:00.0001", ""},
      {150, time, "00:00:00.0002", ""},
      {100, time, "00:00:00.0001", ""},
      {123'449, time, "00:00:00.1234", ""},
      {123'450, time, "00:00:00.1235", ""},
      {999'949, time, "00:00:00.9999", "last value that stays in the second"},
      {999'950, time, "00:00:01.0000", "rounds into the next second"},
      {999'999, time, "00:00:01.0000", ""},
      {1'000'000, time, "00:00:01.0000", ""},
      // The carry goes on into the minute, hour, day, month and year.
      {at(0, 0, 0, 59, 999'950), full, "1989/01/01 00:01:00.0000", "carry into the minute"},
      {at(0, 0, 59, 59, 999'960), full, "1989/01/01 01:00:00.0000", "carry into the hour"},
      {at(0, 23, 59, 59, 999'949), full, "1989/01/01 23:59:59.9999", "no carry"},
      {at(0, 23, 59, 59, 999'950), full, "1989/01/02 00:00:00.0000", "carry into the day"},
      {at(1) - 50, full, "1989/01/02 00:00:00.0000", "carry into the day"},
      {at(1) - 51, full, "1989/01/01 23:59:59.9999", "no carry"},
      {at(30, 23, 59, 59, 999'999), full, "1989/02/01 00:00:00.0000", "carry into the month"},
      {at(364, 23, 59, 59, 999'960), full, "1990/01/01 00:00:00.0000", "12/31 23:59:59.99996: carry into the year"},
      {at(364, 23, 59, 59, 999'960), date, "1990/01/01", "the date carries too"},
      {at(364, 23, 59, 59, 999'960), time, "00:00:00.0000", "the time of day wraps"},
      {at(364, 23, 59, 59, 999'940), full, "1989/12/31 23:59:59.9999", "no carry"},
      // Hand-computed dates.
      {at(31), full, "1989/02/01 00:00:00.0000", ""},
      {at(365), full, "1990/01/01 00:00:00.0000", ""},
      {at(365 * 3), full, "1992/01/01 00:00:00.0000", ""},
      {at(365 * 3 + 31 + 28), full, "1992/02/29 00:00:00.0000", "1992 is leap"},
      {at(365 * 3 + 366), full, "1993/01/01 00:00:00.0000", ""},
      {at(0, 14, 7, 9, 123'400), full, "1989/01/01 14:07:09.1234", ""},
      {at(0, 23, 59, 59), full, "1989/01/01 23:59:59.0000", ""},
      // Leap days: 2000 is leap, 2100 is not.
      {at(y2000), full, "2000/01/01 00:00:00.0000", ""},
      {at(y2000 + 31 + 27), full, "2000/02/28 00:00:00.0000", ""},
      {at(y2000 + 31 + 28, 12, 34, 56, 789'000), full, "2000/02/29 12:34:56.7890", "2000 is leap"},
      {at(y2000 + 31 + 29), full, "2000/03/01 00:00:00.0000", ""},
      {at(y2000 + 31 + 28, 23, 59, 59, 999'950), full, "2000/03/01 00:00:00.0000", "carry out of the leap day"},
      {at(y2000 + 365), full, "2000/12/31 00:00:00.0000", "day 366 of a leap year"},
      {at(y2000 + 366), full, "2001/01/01 00:00:00.0000", ""},
      {at(y2024), full, "2024/01/01 00:00:00.0000", ""},
      {at(y2024 + 31 + 28), full, "2024/02/29 00:00:00.0000", ""},
      {at(y2024 + 31 + 29), full, "2024/03/01 00:00:00.0000", ""},
      {at(y2024 + 31 + 29 + 4, 14, 7, 9, 123'400), full, "2024/03/05 14:07:09.1234", ""},
      {at(y2100), full, "2100/01/01 00:00:00.0000", ""},
      {at(y2100 + 31 + 27), full, "2100/02/28 00:00:00.0000", ""},
      {at(y2100 + 31 + 28), full, "2100/03/01 00:00:00.0000", "2100 is not leap"},
      {at(y2100 + 31 + 27, 23, 59, 59, 999'950), full, "2100/03/01 00:00:00.0000", "carry past 02/28 of 2100"},
      {at(y2100 + 365), full, "2101/01/01 00:00:00.0000", ""},
      // The last second in range.
      {last, full, "3001/01/01 20:59:59.0000", "the last second in range"},
      {last + 123'456, full, "3001/01/01 20:59:59.1235", ""},
      {last + 999'949, full, "3001/01/01 20:59:59.9999", ""},
      {last + 999'950, full, "3001/01/01 21:00:00.0000", "a carry past the limit is accepted"},
      {last + 999'999, full, "3001/01/01 21:00:00.0000", "a carry past the limit is accepted"},
      {last, date, "3001/01/01", ""},
      {last, time, "20:59:59.0000", ""},
      {last - 86'400 * us_per_s, full, "3000/12/31 20:59:59.0000", ""},
      {end_of_3000, full, "3000/12/31 23:59:59.0000", ""},
      {end_of_3000 + 999'950, full, "3001/01/01 00:00:00.0000", ""},
      // Past the limit: the marker, whatever the form.
      {first, full, "?TS:00717553-e7ccd400", "31,935,675,600,000,000 = 0x00717553e7ccd400"},
      {first, date, "?TS:00717553-e7ccd400", "the marker is written whatever the form"},
      {first, time, "?TS:00717553-e7ccd400", "the marker is written whatever the form"},
      {first + 1, full, "?TS:00717553-e7ccd401", ""},
      {first - 1, full, "3001/01/01 21:00:00.0000", "truncated seconds still at the limit"},
      {u64_max, full, "?TS:ffffffff-ffffffff", ""},
      {u64_max, time, "?TS:ffffffff-ffffffff", ""},
      {0x0123456789abcdefULL, full, "?TS:01234567-89abcdef", ""},
      {0x8000000000000000ULL, full, "?TS:80000000-00000000", ""},
  };
  for (const row& r : rows) {
    EXPECT_EQ(ts(r.value, r.form), r.expected) << "value " << r.value << " form " << int(r.form) << " " << r.note;
  }
  // The marker's digits are printf's "%08x-%08x" of the high and low halves.
  char marker[64];
  std::snprintf(marker, sizeof marker, "?TS:%08x-%08x", static_cast<unsigned>(first >> 32),
                static_cast<unsigned>(first & 0xFFFFFFFFu));
  EXPECT_EQ(ts(first), marker);
}

// Every day from 1989-01-01 to 3000-12-31 against a calendar counted one day at a time.
TEST(TimeFormatTimestamp, EveryDayMatchesDayByDayCounting) {
  auto leap = [](unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  const unsigned month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned y = 1989, m = 1, d = 1;
  std::uint64_t day = 0;
  // A varying time of day, so the cached date is also exercised against changing times.
  std::uint64_t tod = 0;
  char expect_date[32];
  char expect_full[64];
  for (; y <= 3000; ++day) {
    std::snprintf(expect_date, sizeof expect_date, "%u/%02u/%02u", y, m, d);
    tod = (tod * 6364136223846793005ULL + 1442695040888963407ULL);
    std::uint64_t us = (tod >> 20) % us_per_day;
    std::uint64_t units = us / 100 + (us % 100 >= 50);
    if (units / 10000 >= 86'400) { us = 0; units = 0; }  // keep within the day for this check
    std::uint64_t s = units / 10000;
    std::snprintf(expect_full, sizeof expect_full, "%s %02u:%02u:%02u.%04u", expect_date,
                  static_cast<unsigned>(s / 3600), static_cast<unsigned>(s / 60 % 60),
                  static_cast<unsigned>(s % 60), static_cast<unsigned>(units % 10000));
    ASSERT_EQ(ts(at(day), time_form::date_only), expect_date) << "day " << day;
    ASSERT_EQ(ts(at(day) + us), expect_full) << "day " << day;
    unsigned length = month_days[m - 1] + (m == 2 && leap(y) ? 1 : 0);
    if (++d > length) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
  }
  EXPECT_EQ(day, 369'625u);  // days from 1989-01-01 to 3001-01-01
}

// Random raw values across the whole range (and around it) against snprintf + gmtime_r.
TEST(TimeFormatTimestamp, RandomValuesMatchGmtimeReference) {
  if (sizeof(std::time_t) < 8) GTEST_SKIP() << "time_t too small for the reference";
  constexpr std::uint64_t limit = (32'535'291'600ULL - 599'616'000ULL) * us_per_s;
  std::mt19937_64 rng(20240305);
  std::uniform_int_distribution<std::uint64_t> in_range(0, limit - 1);
  std::uniform_int_distribution<std::uint64_t> near_limit(limit - 3 * us_per_day, limit + 3 * us_per_day);
  std::uniform_int_distribution<std::uint64_t> any(0, u64_max);
  const time_form forms[] = {time_form::full, time_form::date_only, time_form::time_only};
  for (int i = 0; i < 200'000; ++i) {
    std::uint64_t v = in_range(rng);
    if (i % 10 == 1) v = near_limit(rng);
    if (i % 10 == 2) v = any(rng);
    if (i % 10 == 3) v = v / us_per_s * us_per_s + 999'950 + v % 50;  // always carries
    if (i % 10 == 4) v = (v / us_per_day + 1) * us_per_day - 1 - v % 50;  // carries into the next day
    time_form f = forms[i % 3];
    ASSERT_EQ(ts(v, f), reference_timestamp(v, f)) << "value " << v;
  }
}

// ---- the date cache ----

TEST(TimeFormatDateCache, OneCacheFollowsRepeatedAndAlternatingDays) {
  // Consecutive calls with the same or alternating days must not mix up their dates.
  date_cache dates;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ts(at(0, 1), time_form::full, dates), "1989/01/01 01:00:00.0000");
    EXPECT_EQ(ts(at(0, 2), time_form::date_only, dates), "1989/01/01");
    EXPECT_EQ(ts(at(1, 3), time_form::full, dates), "1989/01/02 03:00:00.0000");
    EXPECT_EQ(ts(at(365), time_form::full, dates), "1990/01/01 00:00:00.0000");
    EXPECT_EQ(ts(u64_max, time_form::full, dates), "?TS:ffffffff-ffffffff");
    EXPECT_EQ(ts(at(365), time_form::time_only, dates), "00:00:00.0000");
    EXPECT_EQ(ts(at(365), time_form::date_only, dates), "1990/01/01");
  }
}

TEST(TimeFormatDateCache, TwoCachesUsedAlternatelyKeepTheirOwnDates) {
  // As the text printer keeps them: one cache for the records' timestamps, one per channel.
  // Each stays on its day for a few calls while the other moves on, so a cache that lost its
  // text to the other one would show the other's date.
  date_cache record_dates, channel_dates;
  auto fresh = [](std::uint64_t v) {
    date_cache once;
    return ts(v, time_form::full, once);
  };
  for (std::uint64_t i = 0; i < 2'000; ++i) {
    const std::uint64_t record = at(i / 3, 8, 0, 0, i);                 // a new day every third record
    const std::uint64_t channel = at(100'000 - i / 2, 17, 30, 0, 250);  // another day every second one
    ASSERT_EQ(ts(record, time_form::full, record_dates), fresh(record)) << "record " << i;
    ASSERT_EQ(ts(channel, time_form::full, channel_dates), fresh(channel)) << "channel " << i;
    ASSERT_EQ(ts(channel, time_form::date_only, channel_dates), fresh(channel).substr(0, 10)) << "channel " << i;
  }
  EXPECT_EQ(ts(at(0), time_form::full, record_dates), "1989/01/01 00:00:00.0000");
  EXPECT_EQ(ts(at(365), time_form::full, channel_dates), "1990/01/01 00:00:00.0000");
  EXPECT_EQ(ts(at(0, 1), time_form::full, record_dates), "1989/01/01 01:00:00.0000");
}

// ---- durations ----

TEST(TimeFormatDuration, Table) {
  struct row {
    std::uint64_t value;
    const char* expected;
    const char* note;
  };
  const row rows[] = {
      {0, "0:00:00.0000", ""},
      {49, "0:00:00.0000", "below half a unit"},
      {50, "0:00:00.0001", "half a unit rounds up"},
      {149, "0:00:00.0001", ""},
      {150, "0:00:00.0002", ""},
      {2'500'000, "0:00:02.5000", ""},
      {999'950, "0:00:01.0000", "carry into the seconds"},
      {3'723 * us_per_s, "1:02:03.0000", "1h2m3s"},
      {(86'400 + 3'661) * us_per_s, "25:01:01.0000", "1d1h1m1s: no day field"},
      {400 * us_per_day, "9600:00:00.0000", "400 days"},
      {3'600 * us_per_s - 50, "1:00:00.0000", "carry into the hour"},
      {3'600 * us_per_s - 51, "0:59:59.9999", ""},
      {36'000 * us_per_s - 1, "10:00:00.0000", "carry into a second hour digit"},
      // 2^64-1 us = 18,446,744,073,709.551615 s = 5,124,095,576 h + 109.55 s.
      {u64_max, "5124095576:01:49.5516", "the largest value"},
      {u64_max - 65, "5124095576:01:49.5516", "...551,550 us rounds up"},
      {u64_max - 66, "5124095576:01:49.5515", "...551,549 us rounds down"},
  };
  for (const row& r : rows) EXPECT_EQ(dur(r.value), r.expected) << "value " << r.value << " " << r.note;
}

TEST(TimeFormatDuration, RandomValuesMatchSnprintf) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200'000; ++i) {
    std::uint64_t v = rng();
    v >>= (i % 64);  // every magnitude
    ASSERT_EQ(dur(v), reference_duration(v)) << "value " << v;
  }
}

// ---- time offsets ----

TEST(TimeFormatOffset, Table) {
  struct row {
    std::uint32_t value;
    const char* expected;
    const char* note;
  };
  const row rows[] = {
      {0, "T+0.0000,", ""},
      {49, "T+0.0000,", "below half a unit"},
      {50, "T+0.0001,", "half a unit rounds up"},
      {149, "T+0.0001,", ""},
      {150, "T+0.0002,", ""},
      {2'500'000, "T+2.5000,", ""},
      {999'949, "T+0.9999,", ""},
      {999'950, "T+1.0000,", "carry into the seconds"},
      {12'345'678, "T+12.3457,", ""},
      {4'294'967'295u, "T+4294.9673,", "the largest offset"},
      {4'294'967'249u, "T+4294.9672,", ""},
  };
  for (const row& r : rows) EXPECT_EQ(off(r.value), r.expected) << "value " << r.value << " " << r.note;
}

TEST(TimeFormatOffset, RandomValuesMatchSnprintf) {
  std::mt19937 rng(11);
  char expect[32];
  for (int i = 0; i < 200'000; ++i) {
    std::uint32_t v = static_cast<std::uint32_t>(rng()) >> (i % 32);
    std::uint64_t units = std::uint64_t{v} / 100 + (v % 100 >= 50);
    std::snprintf(expect, sizeof expect, "T+%u.%04u,", static_cast<unsigned>(units / 10000),
                  static_cast<unsigned>(units % 10000));
    ASSERT_EQ(off(v), expect) << "value " << v;
  }
}

}  // namespace
}  // namespace kwz
