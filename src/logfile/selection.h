// What the walk visits: the record areas it walks (the others are skipped unread), of their
// records those it hands out (a window of time), and of a data record's channels those whose
// values go out. Decided here once for every consumer of the walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "logfile/log_format.h"
#include "logfile/time_text.h"

namespace kwz {

// Records whose stored time t (microseconds since 1989-01-01) has from <= t < to.
struct time_window {
  std::uint64_t from = 0;
  bool has_to = false;
  std::uint64_t to = 0;

  bool everything() const { return from == 0 && !has_to; }
  bool contains(std::uint64_t t) const { return t >= from && (!has_to || t < to); }
};

// --from and --to as typed, before a file's offset is known: each bound is either a reading in
// the clock the output shows, or (typed with a zone) an instant compared with each record's UTC
// time. Used only where the window is not simply the stored one (a zone, or the UTC clock).
struct clock_bounds {
  std::optional<typed_time> from, to;

  bool zoned() const { return (from && from->zone_minutes) || (to && to->zone_minutes); }
};

struct selection {
  bool data_areas = true;
  bool alarm_areas = true;
  // Only the oldest and the newest record of each area, for a summary: the walk reads no other.
  bool ends_only = false;
  time_window window;
  // The clock times are shown in and the offset of files whose job header states none (--zone).
  // Under the UTC clock or with a zoned bound the window of each area is window_for(offset).
  time_clock clock = time_clock::logger;
  std::optional<std::int32_t> zone;
  clock_bounds bounds;
  bool clock_window = false;  // the window depends on each area's offset
  // Channel keys (data_header::keys, or "#<index>" for any channel), in the order their values
  // go out; empty: every channel in table order.
  std::vector<std::string> channels;

  bool walks(area_kind kind) const { return kind == area_kind::data ? data_areas : alarm_areas; }

  // The window in the stored clock of an area whose offset is `offset` (empty: none known). A
  // zoned bound and no offset: nothing (the walk says so). Under the UTC clock a plain bound is
  // UTC where the offset is known and the logger's clock where it is not (as its times show).
  time_window window_for(std::optional<std::int32_t> offset) const;
  // Whether an area of this offset can be compared with the bounds at all.
  bool window_needs_zone(std::optional<std::int32_t> offset) const { return clock_window && !offset && bounds.zoned(); }
};

// A channel key as text, as every output names it (the JSON's strings, the CSV header, the page,
// the package's columns): its bytes taken as Latin-1, in UTF-8, which is what the JSON string
// the text writers make of a key (write_json_latin1) reads back as. The texts of two keys differ
// where their bytes do.
std::string key_text(std::string_view key);

// The channels of a data header that `keys` name, in the keys' order, each channel once (at the
// first key that names it), and the positions in `keys` of those the header lacks. A key names
// the channel whose key bytes equal it, else the channel whose key's text (key_text) equals it,
// else, as "#<index>", the channel of that index. No two keys of a table share a text, so a key
// names at most one channel each way.
struct channel_choice {
  std::vector<std::uint32_t> channels;
  std::vector<std::uint32_t> keys;  // per chosen channel, the position of the key that named it
  std::vector<std::size_t> missing;
};
channel_choice choose_channels(const data_header& h, const std::vector<std::string>& keys);

}  // namespace kwz
