// Times written in the run's clock (--time): the stored value, or under UTC the value its area's
// offset gives, with the suffix that names the clock in ISO texts ("Z", "+01:00"). The values are
// shifted here, before they reach the render layer's writers, which write them as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "logfile/time_text.h"
#include "render/json_text.h"
#include "render/number_format.h"
#include "render/put.h"
#include "render/time_format.h"

namespace kwz {

static_assert(area_clock::no_date_from == timestamp_limit);

// Room for any one text written below: an ISO time between quotes and its longest suffix.
inline constexpr std::size_t clock_time_max = json_time_max + 6;

// The text's marker of a time without a date: "?TS:%08x-%08x" of the stored value, as the
// logger's clock shows a stored value past the calendar.
inline char* write_no_date(char* p, std::uint64_t stored) {
  p = put(p, "?TS:");
  p = write_hex(p, stored >> 32, 8);
  *p++ = '-';
  return write_hex(p, stored & 0xffff'ffffu, 8);
}

// The text's form of a stored time in the area's clock (no suffix: the heading names it).
inline char* write_clock_timestamp(char* p, std::uint64_t stored, time_form form, date_cache& dates, const area_clock& c) {
  std::uint64_t t = stored;
  if (!c.shift(t)) return write_no_date(p, stored);
  return write_timestamp(p, t, form, dates);
}

// The JSON string of a stored time in the area's clock, its suffix inside; null without a date.
inline char* write_clock_json_timestamp(char* p, std::uint64_t stored, date_cache& dates, const area_clock& c) {
  std::uint64_t t = stored;
  if (!c.shift(t)) return put(p, "null");
  char* end = write_json_timestamp(p, t, dates);
  if (c.suffix().empty() || end[-1] != '"') return end;
  end = put(end - 1, c.suffix());
  *end++ = '"';
  return end;
}

// The ISO text (no quotes) of a stored time in the area's clock with its suffix; nothing without a date.
inline char* write_clock_iso(char* p, std::uint64_t stored, date_cache& dates, const area_clock& c) {
  std::uint64_t t = stored;
  if (!c.shift(t) || !timestamp_in_range(t)) return p;
  return put(write_iso_timestamp(p, t, dates), c.suffix());
}

// The clock's word in --time and the JSON: "logger", "offset", "utc".
std::string_view clock_word(time_clock clock);

// What the text's headings add to "Timestamp": " (UTC)", " (UTC+01:00)", or nothing in the
// logger's clock.
std::string clock_heading(const area_clock& c);

// The -h line that says the clock of a job's times, without its end of line; empty in the
// logger's clock of the run. `zone`: the offset that governs (the header's, or --zone's).
std::string clock_job_line(time_clock run, std::optional<std::int32_t> zone, bool from_zone_option);

}  // namespace kwz
