/*
 * Puts the clock of a run or an area into words: the option's name, the suffix of a heading and
 * the -h line. The last two take the offset from one helper, so both spell it alike.
 */
#include "report/clock_text.h"

namespace kwz {

std::string_view clock_word(time_clock clock) {
  switch (clock) {
    case time_clock::logger: return "logger";
    case time_clock::offset: return "offset";
    case time_clock::utc: return "utc";
  }
  return "logger";
}

namespace {

std::string utc_and_offset(std::int32_t minutes) {
  char zone[6];
  return "UTC" + std::string(zone, write_zone(zone, minutes));
}

}  // namespace

std::string clock_heading(const area_clock& c) {
  switch (c.clock()) {
    case time_clock::logger: return {};
    case time_clock::offset: return " (" + utc_and_offset(c.minutes()) + ")";
    case time_clock::utc: return " (UTC)";
  }
  return {};
}

std::string clock_job_line(time_clock run, std::optional<std::int32_t> zone, bool from_zone_option) {
  if (run == time_clock::logger) return {};
  std::string line = "Times shown: ";
  // Tested before the UTC case, so a UTC run without a known offset is also described as showing
  // the logger's clock.
  if (!zone) return line + "logger's clock (no time zone)";
  const std::string offset = utc_and_offset(*zone) + (from_zone_option ? ", from --zone" : "");
  if (run == time_clock::utc) return line + "UTC (logger's clock at " + offset + ")";
  return line + "logger's clock, " + offset;
}

}  // namespace kwz
