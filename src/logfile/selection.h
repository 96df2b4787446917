// What the walk visits: the record areas it walks (the others are skipped unread), of their
// records those it hands out (a window of time), and of a data record's channels those whose
// values go out. Decided here once for every consumer of the walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "logfile/log_format.h"

namespace kwz {

// Records whose stored time t (microseconds since 1989-01-01) has from <= t < to.
struct time_window {
  std::uint64_t from = 0;
  bool has_to = false;
  std::uint64_t to = 0;

  bool everything() const { return from == 0 && !has_to; }
  bool contains(std::uint64_t t) const { return t >= from && (!has_to || t < to); }
};

struct selection {
  bool data_areas = true;
  bool alarm_areas = true;
  // Only the oldest and the newest record of each area, for a summary: the walk reads no other.
  bool ends_only = false;
  time_window window;
  // Channel keys (data_header::keys, or "#<index>" for any channel), in the order their values
  // go out; empty: every channel in table order.
  std::vector<std::string> channels;

  bool walks(area_kind kind) const { return kind == area_kind::data ? data_areas : alarm_areas; }
};

// The channels of a data header that `keys` name, in the keys' order, each channel once (at the
// first key that names it), and the positions in `keys` of those the header lacks.
struct channel_choice {
  std::vector<std::uint32_t> channels;
  std::vector<std::uint32_t> keys;  // per chosen channel, the position of the key that named it
  std::vector<std::size_t> missing;
};
channel_choice choose_channels(const data_header& h, const std::vector<std::string>& keys);

}  // namespace kwz
