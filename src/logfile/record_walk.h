// DATA and ALRM areas: rings of fixed-size records, walked from the oldest record to the newest,
// wrapping from the last slot to slot 0.
#pragma once

#include <cstdint>

#include "logfile/byte_source.h"
#include "logfile/log_events.h"
#include "logfile/log_format.h"
#include "logfile/parallel_walk.h"

namespace kwz {

// The header a record area is walked against: the geometry, and for DATA areas the channel
// table. Null when the area has no usable header.
struct area_header {
  const record_geometry* geometry = nullptr;
  const data_header* data = nullptr;
};

// What the walk of one file keeps across its record areas: how the medium has fared.
struct medium_state {
  static constexpr std::uint32_t failures_allowed = 8;  // record reads in a row that may fail
  std::uint32_t failures_in_a_row = 0;
  bool read_error = false;    // a read of this file failed
  bool told_end = false;      // a cannot-read line has said that the file ends early
  bool given_up = false;      // too many read errors: the rest of the file is skipped
};

// Walks one selected area whose body starts at `start` (the source stands there) and leaves the
// source at the body's end, whatever the records held. After too many read errors in a row it
// says so and sets medium.given_up: the file's run ends.
// Areas that qualify (see can_walk_in_parallel) are formatted on several threads as far as their
// reads go well; the walk in order takes over where a read fails, with the same output.
void walk_area(byte_source& source, log_events& events, medium_state& medium, const parallel_options& parallel,
               area_kind kind, area_header header, std::uint64_t start, std::uint32_t length);

}  // namespace kwz
