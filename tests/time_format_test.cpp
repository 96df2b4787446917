// Tests of the time forms: hand-computed texts, plus cross-checks against snprintf and against
// independent calendars (day-by-day counting, and gmtime_r in this test only).
#include "render/time_format.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <random>
#include <string>
#include <thread>

namespace kwz {
namespace {

using namespace std::string_literals;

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

std::string ts(std::uint64_t value, time_form form = time_form::full) {
  thread_local date_cache dates;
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
  EXPECT_NE(gmtime_r(&t, &tm), nullptr);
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

TEST(TimeFormatChoose, FirstCharacter) {
  EXPECT_EQ(choose_time_form(""), time_form::full);
  EXPECT_EQ(choose_time_form("datetime"), time_form::full);
  EXPECT_EQ(choose_time_form("T"), time_form::time_only);
  EXPECT_EQ(choose_time_form("Time"), time_form::time_only);
  EXPECT_EQ(choose_time_form("i"), time_form::time_only);
  EXPECT_EQ(choose_time_form("i\0\0\0x"s), time_form::time_only);
  EXPECT_EQ(choose_time_form("D"), time_form::date_only);
  EXPECT_EQ(choose_time_form("Dxyz"), time_form::date_only);
  EXPECT_EQ(choose_time_form("t"), time_form::full);
  EXPECT_EQ(choose_time_form("d"), time_form::full);
  EXPECT_EQ(choose_time_form("I"), time_form::full);
  EXPECT_EQ(choose_time_form("\0T"s), time_form::full);
  EXPECT_EQ(choose_time_form(" T"), time_form::full);
}

TEST(TimeFormatChoose, LetterAUsesFourthByte) {
  EXPECT_EQ(choose_time_form("a"), time_form::date_only);
  EXPECT_EQ(choose_time_form("ab"), time_form::date_only);
  EXPECT_EQ(choose_time_form("abc"), time_form::date_only);
  EXPECT_EQ(choose_time_form("abc\0"s), time_form::date_only);
  EXPECT_EQ(choose_time_form("abc\0zzz"s), time_form::date_only);
  EXPECT_EQ(choose_time_form("a\0\0\0"s), time_form::date_only);
  EXPECT_EQ(choose_time_form("aTD\0"s), time_form::date_only);
  EXPECT_EQ(choose_time_form("abcd"), time_form::full);
  EXPECT_EQ(choose_time_form("a\0\0x"s), time_form::full);
  EXPECT_EQ(choose_time_form("a\0\0x\0\0\0"s), time_form::full);
  EXPECT_EQ(choose_time_form("A"), time_form::full);
}

TEST(TimeFormatChoose, SpecNeedNotBeTerminated) {
  const char bytes[] = {'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(choose_time_form(std::string_view(bytes, 3)), time_form::date_only);
  EXPECT_EQ(choose_time_form(std::string_view(bytes, 4)), time_form::full);
  EXPECT_EQ(choose_time_form(std::string_view(bytes, 0)), time_form::full);
}

// ---- timestamps ----

TEST(TimeFormatTimestamp, Epoch) {
  EXPECT_EQ(ts(0), "1989/01/01 00:00:00.0000");
  EXPECT_EQ(ts(0, time_form::date_only), "1989/01/01");
  EXPECT_EQ(ts(0, time_form::time_only), "00:00:00.0000");
}

TEST(TimeFormatTimestamp, FormsFromSpec) {
  EXPECT_EQ(ts(0, choose_time_form("datetime")), "1989/01/01 00:00:00.0000");
  EXPECT_EQ(ts(1'234'567, choose_time_form("Time")), "00:00:01.2346");
  EXPECT_EQ(ts(1'234'567, choose_time_form("D")), "1989/01/01");
  EXPECT_EQ(ts(1'234'567, choose_time_form("i")), "00:00:01.2346");
  EXPECT_EQ(ts(1'234'567, choose_time_form("abc\0"s)), "1989/01/01");
  EXPECT_EQ(ts(1'234'567, choose_time_form("a\0\0x"s)), "1989/01/01 00:00:01.2346");
  EXPECT_EQ(ts(1'234'567, choose_time_form("")), "1989/01/01 00:00:01.2346");
}

TEST(TimeFormatTimestamp, FractionRoundsHalfUp) {
  EXPECT_EQ(ts(49, time_form::time_only), "00:00:00.0000");
  EXPECT_EQ(ts(50, time_form::time_only), "00:00:00.0001");
  EXPECT_EQ(ts(149, time_form::time_only), "00:00:00.0001");
  EXPECT_EQ(ts(150, time_form::time_only), "00:00:00.0002");
  EXPECT_EQ(ts(100, time_form::time_only), "00:00:00.0001");
  EXPECT_EQ(ts(123'449, time_form::time_only), "00:00:00.1234");
  EXPECT_EQ(ts(123'450, time_form::time_only), "00:00:00.1235");
  EXPECT_EQ(ts(999'949, time_form::time_only), "00:00:00.9999");
  EXPECT_EQ(ts(999'950, time_form::time_only), "00:00:01.0000");
  EXPECT_EQ(ts(999'999, time_form::time_only), "00:00:01.0000");
  EXPECT_EQ(ts(1'000'000, time_form::time_only), "00:00:01.0000");
}

TEST(TimeFormatTimestamp, CarryAcrossMinuteHourDayMonthYear) {
  EXPECT_EQ(ts(at(0, 0, 0, 59, 999'950)), "1989/01/01 00:01:00.0000");
  EXPECT_EQ(ts(at(0, 0, 59, 59, 999'960)), "1989/01/01 01:00:00.0000");
  EXPECT_EQ(ts(at(0, 23, 59, 59, 999'949)), "1989/01/01 23:59:59.9999");
  EXPECT_EQ(ts(at(0, 23, 59, 59, 999'950)), "1989/01/02 00:00:00.0000");
  EXPECT_EQ(ts(at(1) - 50), "1989/01/02 00:00:00.0000");
  EXPECT_EQ(ts(at(1) - 51), "1989/01/01 23:59:59.9999");
  EXPECT_EQ(ts(at(30, 23, 59, 59, 999'999)), "1989/02/01 00:00:00.0000");
  // 1989/12/31 23:59:59.99996
  EXPECT_EQ(ts(at(364, 23, 59, 59, 999'960)), "1990/01/01 00:00:00.0000");
  EXPECT_EQ(ts(at(364, 23, 59, 59, 999'960), time_form::date_only), "1990/01/01");
  EXPECT_EQ(ts(at(364, 23, 59, 59, 999'960), time_form::time_only), "00:00:00.0000");
  EXPECT_EQ(ts(at(364, 23, 59, 59, 999'940)), "1989/12/31 23:59:59.9999");
}

TEST(TimeFormatTimestamp, HandComputedDates) {
  EXPECT_EQ(ts(at(31)), "1989/02/01 00:00:00.0000");
  EXPECT_EQ(ts(at(365)), "1990/01/01 00:00:00.0000");
  EXPECT_EQ(ts(at(365 * 3)), "1992/01/01 00:00:00.0000");
  EXPECT_EQ(ts(at(365 * 3 + 31 + 28)), "1992/02/29 00:00:00.0000");  // 1992 is leap
  EXPECT_EQ(ts(at(365 * 3 + 366)), "1993/01/01 00:00:00.0000");
  EXPECT_EQ(ts(at(0, 14, 7, 9, 123'400)), "1989/01/01 14:07:09.1234");
  EXPECT_EQ(ts(at(0, 23, 59, 59)), "1989/01/01 23:59:59.0000");
}

TEST(TimeFormatTimestamp, LeapDays) {
  // 1989..1999: 11 years with 2 leap days -> 2000-01-01 is day 4017.
  constexpr std::uint64_t y2000 = 11 * 365 + 2;
  EXPECT_EQ(ts(at(y2000)), "2000/01/01 00:00:00.0000");
  EXPECT_EQ(ts(at(y2000 + 31 + 27)), "2000/02/28 00:00:00.0000");
  EXPECT_EQ(ts(at(y2000 + 31 + 28, 12, 34, 56, 789'000)), "2000/02/29 12:34:56.7890");  // 2000 is leap
  EXPECT_EQ(ts(at(y2000 + 31 + 29)), "2000/03/01 00:00:00.0000");
  EXPECT_EQ(ts(at(y2000 + 31 + 28, 23, 59, 59, 999'950)), "2000/03/01 00:00:00.0000");
  EXPECT_EQ(ts(at(y2000 + 365)), "2000/12/31 00:00:00.0000");
  EXPECT_EQ(ts(at(y2000 + 366)), "2001/01/01 00:00:00.0000");

  // 1989..2023: 35 years with 8 leap days.
  constexpr std::uint64_t y2024 = 35 * 365 + 8;
  EXPECT_EQ(ts(at(y2024)), "2024/01/01 00:00:00.0000");
  EXPECT_EQ(ts(at(y2024 + 31 + 28)), "2024/02/29 00:00:00.0000");
  EXPECT_EQ(ts(at(y2024 + 31 + 29)), "2024/03/01 00:00:00.0000");
  EXPECT_EQ(ts(at(y2024 + 31 + 29 + 4, 14, 7, 9, 123'400)), "2024/03/05 14:07:09.1234");

  // 1989..2099: 111 years with 27 leap days (1992..2096). 2100 is not leap.
  constexpr std::uint64_t y2100 = 111 * 365 + 27;
  EXPECT_EQ(ts(at(y2100)), "2100/01/01 00:00:00.0000");
  EXPECT_EQ(ts(at(y2100 + 31 + 27)), "2100/02/28 00:00:00.0000");
  EXPECT_EQ(ts(at(y2100 + 31 + 28)), "2100/03/01 00:00:00.0000");
  EXPECT_EQ(ts(at(y2100 + 31 + 27, 23, 59, 59, 999'950)), "2100/03/01 00:00:00.0000");
  EXPECT_EQ(ts(at(y2100 + 365)), "2101/01/01 00:00:00.0000");
}

TEST(TimeFormatTimestamp, LastInRangeSecond) {
  // The limit is 32,535,291,599 s since 1970, which is 3001-01-01 20:59:59 (not 3000-12-31
  // 23:59:59, which is 32,535,215,999 s: 21 hours less).
  constexpr std::uint64_t last = (32'535'291'599ULL - 599'616'000ULL) * us_per_s;
  static_assert(last == 31'935'675'599'000'000ULL);
  EXPECT_EQ(ts(last), "3001/01/01 20:59:59.0000");
  EXPECT_EQ(ts(last + 123'456), "3001/01/01 20:59:59.1235");
  EXPECT_EQ(ts(last + 999'949), "3001/01/01 20:59:59.9999");
  EXPECT_EQ(ts(last + 999'950), "3001/01/01 21:00:00.0000");  // carry past the limit is accepted
  EXPECT_EQ(ts(last + 999'999), "3001/01/01 21:00:00.0000");
  EXPECT_EQ(ts(last, time_form::date_only), "3001/01/01");
  EXPECT_EQ(ts(last, time_form::time_only), "20:59:59.0000");
  EXPECT_EQ(ts(last - 86'400 * us_per_s), "3000/12/31 20:59:59.0000");

  constexpr std::uint64_t end_of_3000 = (32'535'215'999ULL - 599'616'000ULL) * us_per_s;
  EXPECT_EQ(ts(end_of_3000), "3000/12/31 23:59:59.0000");
  EXPECT_EQ(ts(end_of_3000 + 999'950), "3001/01/01 00:00:00.0000");
}

TEST(TimeFormatTimestamp, OutOfRangeMarker) {
  constexpr std::uint64_t first = (32'535'291'600ULL - 599'616'000ULL) * us_per_s;
  char expect[64];
  std::snprintf(expect, sizeof expect, "?TS:%08x-%08x", static_cast<unsigned>(first >> 32),
                static_cast<unsigned>(first & 0xFFFFFFFFu));
  EXPECT_EQ(ts(first), expect);
  EXPECT_EQ(ts(first), "?TS:00717553-e7ccd400");  // 31,935,675,600,000,000 = 0x00717553e7ccd400
  // The marker is written whatever the form.
  EXPECT_EQ(ts(first, time_form::date_only), expect);
  EXPECT_EQ(ts(first, time_form::time_only), expect);
  EXPECT_EQ(ts(first + 1), "?TS:00717553-e7ccd401");
  EXPECT_EQ(ts(first - 1), "3001/01/01 21:00:00.0000");  // truncated seconds still at the limit

  EXPECT_EQ(ts(u64_max), "?TS:ffffffff-ffffffff");
  EXPECT_EQ(ts(u64_max, time_form::time_only), "?TS:ffffffff-ffffffff");
  EXPECT_EQ(ts(0x0123456789abcdefULL), "?TS:01234567-89abcdef");
  EXPECT_EQ(ts(0x8000000000000000ULL), "?TS:80000000-00000000");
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

TEST(TimeFormatTimestamp, RepeatedAndAlternatingDays) {
  // Consecutive calls with the same or alternating days must not mix up their dates.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(ts(at(0, 1)), "1989/01/01 01:00:00.0000");
    EXPECT_EQ(ts(at(0, 2), time_form::date_only), "1989/01/01");
    EXPECT_EQ(ts(at(1, 3)), "1989/01/02 03:00:00.0000");
    EXPECT_EQ(ts(at(365)), "1990/01/01 00:00:00.0000");
    EXPECT_EQ(ts(u64_max), "?TS:ffffffff-ffffffff");
    EXPECT_EQ(ts(at(365), time_form::time_only), "00:00:00.0000");
    EXPECT_EQ(ts(at(365), time_form::date_only), "1990/01/01");
  }
}

TEST(TimeFormatTimestamp, ThreadsDoNotShareDates) {
  auto run = [](std::uint64_t day_offset, bool* ok) {
    *ok = true;
    for (std::uint64_t i = 0; i < 20'000; ++i) {
      std::uint64_t v = at(day_offset + i % 7, 12);
      if (ts(v) != reference_timestamp(v, time_form::full)) *ok = false;
    }
  };
  bool ok1 = false, ok2 = false;
  std::thread t1(run, 0, &ok1);
  std::thread t2(run, 100'000, &ok2);
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

// ---- durations ----

TEST(TimeFormatDuration, HandComputed) {
  EXPECT_EQ(dur(0), "0:00:00.0000");
  EXPECT_EQ(dur(49), "0:00:00.0000");
  EXPECT_EQ(dur(50), "0:00:00.0001");
  EXPECT_EQ(dur(149), "0:00:00.0001");
  EXPECT_EQ(dur(150), "0:00:00.0002");
  EXPECT_EQ(dur(2'500'000), "0:00:02.5000");
  EXPECT_EQ(dur(999'950), "0:00:01.0000");
  EXPECT_EQ(dur(3'723 * us_per_s), "1:02:03.0000");                      // 1h2m3s
  EXPECT_EQ(dur((86'400 + 3'661) * us_per_s), "25:01:01.0000");          // 1d1h1m1s
  EXPECT_EQ(dur(400 * us_per_day), "9600:00:00.0000");                   // 400 days
  EXPECT_EQ(dur(3'600 * us_per_s - 50), "1:00:00.0000");                 // carry into the hour
  EXPECT_EQ(dur(3'600 * us_per_s - 51), "0:59:59.9999");
  EXPECT_EQ(dur(36'000 * us_per_s - 1), "10:00:00.0000");
  // 2^64-1 us = 18,446,744,073,709.551615 s = 5,124,095,576 h + 109.55 s.
  EXPECT_EQ(dur(u64_max), "5124095576:01:49.5516");
  EXPECT_EQ(dur(u64_max - 65), "5124095576:01:49.5516");  // ...551,550 us rounds up
  EXPECT_EQ(dur(u64_max - 66), "5124095576:01:49.5515");  // ...551,549 us rounds down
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

TEST(TimeFormatOffset, HandComputed) {
  EXPECT_EQ(off(0), "T+0.0000,");
  EXPECT_EQ(off(49), "T+0.0000,");
  EXPECT_EQ(off(50), "T+0.0001,");
  EXPECT_EQ(off(149), "T+0.0001,");
  EXPECT_EQ(off(150), "T+0.0002,");
  EXPECT_EQ(off(2'500'000), "T+2.5000,");
  EXPECT_EQ(off(999'949), "T+0.9999,");
  EXPECT_EQ(off(999'950), "T+1.0000,");
  EXPECT_EQ(off(12'345'678), "T+12.3457,");
  EXPECT_EQ(off(4'294'967'295u), "T+4294.9673,");
  EXPECT_EQ(off(4'294'967'249u), "T+4294.9672,");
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
