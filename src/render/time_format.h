// Text forms of the three time values a log file stores: absolute timestamps (microseconds since
// 1989-01-01 00:00:00, no zone), durations (microseconds) and per-datapoint time offsets (32-bit
// microseconds). Every form shows the sub-second part in units of 100 microseconds, rounded to
// the nearest unit with the carry going into the seconds (999,950 us show as 1.0000 s).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kwz {

// Room a caller must leave for any one text written below (the longest, a duration of 2^64-1 us,
// is 5124095576:01:49.5516 = 21 characters; a full timestamp is 24).
inline constexpr std::size_t time_text_max = 32;

// Which form a format spec selects, decided by its first character (and for 'a' its fourth byte).
enum class time_form : std::uint8_t {
  full,       // 2024/03/05 14:07:09.1234
  date_only,  // 2024/03/05
  time_only,  // 14:07:09.1234
};

// spec: the raw bytes of a format spec field (may hold NUL bytes, need not be NUL-terminated).
// 'T' or 'i' -> time only; 'D' -> date only; 'a' with a zero fourth byte (or fewer than four
// bytes) -> date only; anything else, the empty spec included -> full.
time_form choose_time_form(std::string_view spec);

// Timestamps from this raw value up have no calendar breakdown: their seconds since 1970 exceed
// 32,535,291,599 (3001-01-01 20:59:59).
inline constexpr std::uint64_t timestamp_limit = (32'535'291'599 - 599'616'000 + 1) * std::uint64_t{1'000'000};
inline bool timestamp_in_range(std::uint64_t value) { return value < timestamp_limit; }
// The days from 1970-01-01 to 1989-01-01, where timestamps count from.
inline constexpr std::uint64_t days_1970_to_1989 = 6940;

// The text of the latest date written, kept by whoever writes timestamps: records come in time
// order, so most timestamps share the day of the one before. One per writer (and thread).
class date_cache {
 public:
  // Dates as "YYYY/MM/DD", or with another separator ("YYYY-MM-DD").
  explicit date_cache(char separator = '/') : separator_(separator) {}

  // The date of a day counted from 1970-01-01 (before 3002), 10 bytes.
  char* put(char* p, std::uint64_t days_since_1970) {
    if (day_ != days_since_1970) set_day(days_since_1970);
    std::memcpy(p, text_, sizeof text_);
    return p + sizeof text_;
  }

 private:
  void set_day(std::uint64_t days_since_1970);

  std::uint64_t day_ = ~std::uint64_t{0};
  char text_[10] = {};
  char separator_;
};

// Each writer puts its text at p (at most time_text_max bytes, no terminator) and returns the end.

// "%u/%02d/%02d %02d:%02d:%02d.%04d" or the shorter forms; a timestamp whose seconds since
// 1970 exceed 32,535,291,599 is written as "?TS:%08x-%08x" (high then low 32 bits of value).
char* write_timestamp(char* p, std::uint64_t value, time_form form, date_cache& dates);

// Hours (unbounded, whole seconds / 3600), then ":%02u:%02u.%04u".
char* write_duration(char* p, std::uint64_t value);

// "HH:MM:SS" of a second of the day (below 86400), 8 bytes.
char* write_clock(char* p, std::uint32_t second_of_day);

// "T+%u.%04u," with whole seconds and the fraction, trailing comma included.
char* write_time_offset(char* p, std::uint32_t value);

}  // namespace kwz
