// Times as people type them, and the clocks a stored time can be read in. Stored times count
// microseconds since 1989-01-01 00:00:00 in the logger's clock, no zone applied; the job header
// may state the logger's fixed offset from UTC. The one grammar of the tool's --from, --to and
// other time or duration values and of the Python package: each form is a row of a table in
// time_text.cpp, so a new form is a new row.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "logfile/log_format.h"

namespace kwz {

inline constexpr std::uint64_t us_per_minute = 60'000'000;

// A time as typed: its reading in microseconds since 1989-01-01 00:00:00 and, when the text ends
// in a zone ("Z", "+HH:MM", "-HH:MM"), that zone's offset in minutes east of UTC.
struct typed_time {
  std::uint64_t us = 0;
  std::optional<std::int32_t> zone_minutes;

  // The instant a zoned time names, in microseconds since 1989-01-01 00:00:00 UTC: negative for
  // an instant before then.
  std::int64_t utc_us() const { return static_cast<std::int64_t>(us) - std::int64_t{zone_minutes.value_or(0)} * 60'000'000; }
};

// The forms, each optionally followed by a fraction of one to six digits after the seconds
// (".5", ".000250"):
//   2026-12-01T08:00:00   2026-12-01 08:00:00   2026/12/01 08:00:00 (the text's own form)
//   2026-12-01T08:00      2026-12-01 08:00      (minutes, no seconds: no fraction)
//   2026-12-01            2026/12/01            (a date alone: its midnight)
// The ISO forms with a time of day may end in a zone: Z, +HH:MM or -HH:MM (up to 23:59 either
// way). Years 1989 to 9999; nothing else around it. Empty when the text is not such a time or
// names a date that does not exist.
std::optional<typed_time> parse_typed_time(std::string_view text);

// A time without a zone, as parse_typed_time reads it; empty for a zoned text too.
std::optional<std::uint64_t> parse_time(std::string_view text);

// The forms in a line, for messages ("2026-12-01T08:00:00[.ffffff][Z|+HH:MM], ...").
extern const std::string_view time_forms_text;

// An offset from UTC as --zone takes it: "+HH:MM" or "-HH:MM" (hours to 23, minutes to 59), or
// "Z" for UTC; in minutes east of UTC. Empty for anything else.
std::optional<std::int32_t> parse_zone(std::string_view text);

// A DURATION: a whole number and a unit, us, ms, s, min, h or d ("250ms", "10s", "5min", "2h",
// "1d"), in microseconds. Empty when the text is not one or the count does not fit 64 bits; then
// *why (when given) says what is wrong in words that follow the value in a message, e.g.
// "is not a duration: a whole number and a unit, us, ms, s, min, h or d (250ms, 10s, 5min, 2h, 1d)".
std::optional<std::uint64_t> parse_duration(std::string_view text, std::string* why = nullptr);

// The clock a run shows its times in: the logger's as stored (no zone), the logger's with its
// offset stated, or UTC.
enum class time_clock : std::uint8_t { logger, offset, utc };

// The offset that governs a file's areas: that of the latest job header before the area in walk
// order (a file of several containers may carry several), or the fill-in (--zone) where that
// header states none or a bad one, or where no job header came yet. One per file walked.
class zone_tracker {
 public:
  explicit zone_tracker(std::optional<std::int32_t> fill_in = std::nullopt) : fill_in_(fill_in), offset_(fill_in) {}
  // At each job header, in walk order.
  void job(const job_header& h) {
    stated_ = h.timezone == timezone_state::valid;
    offset_ = stated_ ? std::optional<std::int32_t>(h.timezone_minutes) : fill_in_;
  }
  // The offset in minutes east of UTC, empty when none is known.
  std::optional<std::int32_t> offset() const { return offset_; }
  // Whether the offset is the job header's own (not the fill-in).
  bool stated() const { return stated_; }

 private:
  std::optional<std::int32_t> fill_in_;
  std::optional<std::int32_t> offset_;
  bool stated_ = false;
};

// A stored time in the logger's clock as UTC: stored minus the offset, in microseconds since
// 1989-01-01 00:00:00 UTC (negative before then).
inline std::int64_t stored_to_utc(std::uint64_t stored, std::int32_t offset_minutes) {
  // Stored times below 2^63 (every one with a calendar date) subtract exactly; larger ones stay
  // far beyond the calendar either way.
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  const std::int64_t s = stored > static_cast<std::uint64_t>(most) ? most : static_cast<std::int64_t>(stored);
  const std::int64_t shift = std::int64_t{offset_minutes} * 60'000'000;
  return shift < 0 && s > most + shift ? most : s - shift;
}

// How one area's times are shown in a run's clock: as stored, or (UTC, its offset known) shifted;
// the suffix its ISO texts carry ("", "Z", "+01:00"). An area whose offset is not known keeps
// the logger's clock, without a suffix.
class area_clock {
 public:
  area_clock() = default;
  area_clock(time_clock run, std::optional<std::int32_t> zone);

  // The clock the area's times are shown in, and the offset used (with offset and utc).
  time_clock clock() const { return clock_; }
  std::int32_t minutes() const { return minutes_; }
  bool converts() const { return clock_ == time_clock::utc; }
  std::string_view suffix() const { return {suffix_, suffix_size_}; }

  // The shown time of a stored one, into t; false where it has none in the forms' range (a
  // conversion that leaves 1989-01-01 .. the no-date limit): then t is the stored value. A
  // stored value past the limit stays itself, as in the logger's clock.
  bool shift(std::uint64_t& t) const {
    if (clock_ != time_clock::utc || t >= no_date_from) return true;
    const std::int64_t utc = stored_to_utc(t, minutes_);
    if (utc < 0 || static_cast<std::uint64_t>(utc) >= no_date_from) return false;
    t = static_cast<std::uint64_t>(utc);
    return true;
  }

  // Stored times from this value up have no calendar date in any form (3001-01-01 21:00:00, as
  // the render layer's timestamp_limit).
  static constexpr std::uint64_t no_date_from = (32'535'291'599 - 599'616'000 + 1) * std::uint64_t{1'000'000};

 private:
  time_clock clock_ = time_clock::logger;
  std::int32_t minutes_ = 0;
  char suffix_[6] = {};
  std::uint8_t suffix_size_ = 0;
};

// "+HH:MM" or "-HH:MM" of an offset within a day either way (0 is "+00:00"), 6 bytes at p;
// returns the end.
char* write_zone(char* p, std::int32_t offset_minutes);

}  // namespace kwz
