// DATA and ALRM areas: rings of fixed-size records, walked from the oldest record to the newest,
// wrapping from the last slot to slot 0.
#pragma once

#include <cstdint>

#include "logfile/byte_source.h"
#include "logfile/log_events.h"
#include "logfile/log_format.h"

namespace kwz {

// The header a record area is walked against: the geometry, and for DATA areas the channel
// table. Null when the area has no usable header.
struct area_header {
  const record_geometry* geometry = nullptr;
  const data_header* data = nullptr;
};

// Walks one selected area whose body starts at `start` (the source stands there) and leaves the
// source at the body's end, whatever the records held.
void walk_area(byte_source& source, log_events& events, area_kind kind, area_header header, std::uint64_t start,
               std::uint32_t length);

}  // namespace kwz
