// DATA and ALRM areas: rings of fixed-size records, walked from the oldest record to the newest,
// wrapping from the last slot to slot 0.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "logfile/byte_source.h"
#include "logfile/log_events.h"
#include "logfile/log_format.h"
#include "logfile/record_decoder.h"
#include "logfile/selection.h"

namespace kwz {

// The header a record area is walked against: the geometry, and for DATA areas the channel
// table. Null when the area has no usable header.
struct area_header {
  const record_geometry* geometry = nullptr;
  const data_header* data = nullptr;
  std::optional<std::int32_t> zone;  // the offset that governs it, if known
};

// The records of one walkable area as they are handed out: the one place that decides which
// records go out and whether each is a data or an alarm record, for the walk in order and for
// whoever reads the area's records elsewhere.
class area_records {
 public:
  area_records(const area_info& area, const data_header* data, const time_window& window)
      : area_(area), data_(data), window_(window.everything() ? nullptr : &window) {}

  const area_info& area() const { return area_; }

  // Hands a record read whole from `slot` on to `to`, unless its time lies outside the window.
  // A record whose time cannot be read (a bad prefix, too short) always goes out, to be reported.
  void deliver(std::span<const std::uint8_t> record, std::uint32_t slot, record_events& to) const {
    if (window_ != nullptr) {
      std::uint64_t time = 0;
      if (record_time(record, area_.kind, time) && !window_->contains(time)) return;
    }
    const record_place place{slot, area_.position_of(slot)};
    if (area_.kind == area_kind::data) {
      to.data_record_read(record, *data_, place);
    } else {
      to.alarm_record_read(record, place);
    }
  }

 private:
  area_info area_;
  const data_header* data_;
  const time_window* window_;  // null: every record
};

// Hands the records of a walkable area to the consumer elsewhere (on other threads, by another
// library).
class record_hand_off {
 public:
  virtual ~record_hand_off() = default;
  // Hands ring indexes [0, n) of the area's records to the consumer and returns n, from which the
  // walk in order goes on: 0 when it hands none, the area's count when it handed all. It stops at
  // the first record it could not read whole, and soon after its consumer has stopped.
  virtual std::uint32_t hand_off_records(const byte_source& source, const area_records& records) = 0;
};

// How the medium of one file has fared, across its record areas.
struct medium_state {
  static constexpr std::uint32_t failures_allowed = 8;  // record reads in a row that may fail
  std::uint32_t failures_in_a_row = 0;
  bool read_error = false;  // a read of this file failed
  bool told_end = false;    // a cannot-read line has said that the file ends early
  bool given_up = false;    // too many read errors: the rest of the file is skipped
};

// The walk of the record areas of one file.
class area_walker {
 public:
  area_walker(byte_source& source, log_events& events, const selection& chosen, record_hand_off* hand_off,
              medium_state& medium)
      : source_(source), events_(events), chosen_(chosen), hand_off_(hand_off), medium_(medium) {}

  // Walks one selected area whose body starts at `start` (the source stands there) and leaves the
  // source at the body's end, whatever the records held. After too many read errors in a row it
  // says so and sets the medium's given_up: the file's run ends.
  void walk(area_kind kind, area_header header, std::uint64_t start, std::uint32_t length);

 private:
  bool ring_is_walkable(const area_info& area);
  bool reserve_record_buffer(const area_info& area);
  void read_in_order(const area_records& records, std::uint32_t first, std::uint32_t end);
  bool failed_read(record_place place);
  std::uint32_t past_the_end(const area_info& area, std::uint32_t later, record_place place);

  byte_source& source_;
  log_events& events_;
  const selection& chosen_;
  record_hand_off* hand_off_;
  medium_state& medium_;
  std::vector<std::uint8_t> buffer_;  // one record
  time_window window_;                // of the area being walked, in its stored clock
};

}  // namespace kwz
