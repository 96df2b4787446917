// The calendar of a count of seconds since 1970, for checking the tool's own calendar against:
// the C library's gmtime_r, or on Windows, whose gmtime stops at the end of the year 3000, the C++
// library's calendar.
#pragma once

#include <chrono>
#include <ctime>

namespace kwz::test {

inline bool utc_calendar(std::time_t t, std::tm& tm) {
#ifdef _WIN32
  using namespace std::chrono;
  const sys_seconds at{seconds{t}};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<seconds> of_day{at - day};
  tm.tm_year = static_cast<int>(date.year()) - 1900;
  tm.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  tm.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  tm.tm_hour = static_cast<int>(of_day.hours().count());
  tm.tm_min = static_cast<int>(of_day.minutes().count());
  tm.tm_sec = static_cast<int>(of_day.seconds().count());
  return true;
#else
  return gmtime_r(&t, &tm) != nullptr;
#endif
}

}  // namespace kwz::test
