// What the walk over a log file finds, handed out as events through one interface: structure,
// headers, record areas, records with their datapoints, and every diagnostic as a plain value.
// The walk calls the events in file order; an implementation (a printer) decides what to show
// and how. Views handed out live until the call returns.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "logfile/byte_order.h"
#include "logfile/log_format.h"

namespace kwz {

// Every diagnostic the walk can raise. The comment gives what each one carries.
enum class problem_kind : std::uint8_t {
  no_container,              // the file does not open with a container section
  unknown_tag,               // value: the tag; at
  invalid_header_length,     // tag: HDR1, DHDR or AHDR; value: the length
  data_header_inconsistent,  // the DHDR is shorter than its channel count asks
  channel_map_inconsistent,  // the channel table asks for more bytes than a record has
  no_usable_header,          // tag: DATA or ALRM; at
  invalid_bytes_per_record,  // tag; value: bytes per record; at
  indexes_beyond_capacity,   // tag; oldest, newest, capacity; at
  cannot_allocate,           // tag; value: bytes per record; at
  cannot_read,               // the file ends inside a block: at, read, expected
  read_error,                // the medium failed: error (an errno value)
  bad_record_prefix,         // value: the record prefix; at; slot
  record_too_short,          // value: the record's size; at; slot
  too_many_read_errors,      // record reads kept failing: the rest of the file is skipped; at
  records_past_end,          // value: how many more records lie wholly past the end; at
  file_ends_early,           // the file ends inside a container: container, at (the file's size), missing
};

// A diagnostic as a value; which members count depends on the kind (see above).
struct problem {
  problem_kind kind{};
  std::uint32_t tag = 0;                      // the section the diagnostic names
  std::uint64_t value = 0;                    // the number shown after '?'
  std::uint64_t at = 0;                       // where in the file
  std::uint64_t read = 0, expected = 0;       // bytes of a block cut off by the end of the file
  std::uint32_t oldest = 0, newest = 0, capacity = 0;  // a ring's indexes and its capacity
  std::uint32_t slot = 0;                     // the record's slot
  std::uint32_t container = 0;                // a container's number
  std::uint64_t missing = 0;                  // bytes missing at the end of the file
  int error = 0;                              // errno of a read error
};

// A record area about to be walked. count 0: the area holds no records.
struct area_info {
  area_kind kind{};
  std::uint64_t start = 0;
  std::uint32_t length = 0;
  record_geometry geometry;
  std::uint32_t capacity = 0;
  std::uint32_t count = 0;

  // The slot of a ring index (0: the oldest record), wrapping to slot 0 after the last slot.
  std::uint32_t slot_of(std::uint32_t ring_index) const {
    const std::uint64_t slot = std::uint64_t{geometry.oldest} + ring_index;
    return static_cast<std::uint32_t>(slot < capacity ? slot : slot - capacity);
  }
  std::uint64_t position_of(std::uint32_t slot) const { return start + std::uint64_t{slot} * geometry.bytes_per_record; }
};

// Where a record was found: its slot in the ring and its file position.
struct record_place {
  std::uint32_t slot = 0;
  std::uint64_t position = 0;
};

// The head of a data record whose prefix is good.
struct data_record_head {
  std::uint32_t slot = 0;
  std::uint64_t position = 0;
  std::uint16_t prefix = 0;
  bool has_offsets = false;  // kind 6: every datapoint carries a time offset
  std::uint64_t timestamp = 0;
};

// What a datapoint holds, decided by its status and type.
enum class value_kind : std::uint8_t {
  real,          // status 1, type 1: a 32-bit float
  integer,       // status 1, type 2: a signed 32-bit integer
  text,          // status 1, type 3: bytes up to the first NUL or the value's end
  timestamp,     // status 1, type 4: microseconds since 1989-01-01
  duration,      // status 1, type 5: microseconds
  named_status,  // a status that carries no value (2, 3, 4, 7, 11)
  raw,           // an unlisted status or type: the first four value bytes
};

// A datapoint as found: its prefix, type and status, and a view of its value's bytes that the
// accessors read by the kind.
struct datapoint {
  std::uint32_t channel = 0;  // index into the channel table
  std::uint16_t prefix = 0;
  std::uint8_t type = 0;
  std::uint8_t status = 0;
  bool has_offset = false;      // kind-6 records: every datapoint carries a time offset
  std::uint32_t offset_us = 0;
  value_kind kind{};
  const std::uint8_t* value = nullptr;  // at least as many bytes as the kind reads
  std::size_t value_size = 0;

  float real() const { return std::bit_cast<float>(load_be32(value)); }
  std::int32_t integer() const { return static_cast<std::int32_t>(load_be32(value)); }
  std::uint64_t time_us() const { return load_be64(value); }  // timestamp or duration
  std::uint32_t raw() const { return load_le32(value); }      // the four bytes least significant first
  // The text's bytes up to its first NUL, any value.
  std::string_view text() const { return fixed_text(value, value_size); }
};

// Where a data record's line is cut off.
enum class record_fault : std::uint8_t {
  none,
  bad_datapoint_prefix,  // value: the datapoint prefix
  datapoint_too_short,   // value: the datapoint prefix
  datapoint_past_end,    // a datapoint runs past the record's end
};

struct alarm_record {
  std::uint32_t slot = 0;
  std::uint64_t position = 0;
  std::uint16_t prefix = 0;
  std::uint64_t timestamp = 0;
  std::uint8_t number = 0;
  std::uint8_t transition = 0;
  std::string_view text;  // raw bytes up to the first NUL or the record's end
};

class log_events;

// Records formatted on another thread: a batch takes records as its owner would and formats them
// into a buffer of its own, until its owner writes them out, in the walk's order.
class record_batch {
 public:
  virtual ~record_batch() = default;
  // Takes data_record_read and alarm_record_read only.
  virtual log_events& records() = 0;
  // Bytes formatted since the batch was last written.
  virtual std::uint64_t size() = 0;
  // Drops what was formatted after the first `bytes` (a record cut off by a failure).
  virtual void truncate(std::uint64_t bytes) = 0;
};

class log_events {
 public:
  virtual ~log_events() = default;

  virtual void container(std::uint32_t number, std::uint64_t start, std::uint32_t length) = 0;
  // A known section other than a container, before its content: HDR1, DHDR, AHDR, DATA, ALRM, EOF!.
  virtual void section(std::uint32_t tag, std::uint64_t start, std::uint32_t length) = 0;
  virtual void job(const job_header& h) = 0;
  // A DHDR read whole (its channel table decoded when it fits), and an AHDR read whole.
  virtual void data_header_read(const data_header& h) = 0;
  virtual void alarm_header_read(const record_geometry& g) = 0;

  virtual void area_begin(const area_info& a) = 0;
  virtual void area_end(const area_info& a) = 0;

  // A record's bytes as read whole from its slot; decode_data_record and decode_alarm_record
  // (record_decoder.h) turn them into parts. A data record is decoded against the channel table
  // of `header`, the latest data header whose table fits.
  virtual void data_record_read(std::span<const std::uint8_t> record, const data_header& header, record_place place) = 0;
  virtual void alarm_record_read(std::span<const std::uint8_t> record, record_place place) = 0;

  virtual void diagnostic(const problem& p) = 0;

  // True once the events' consumer wants no more (its output failed): the walk stops.
  virtual bool stopped() const = 0;

  // Formatting on several threads: a new batch that formats records exactly as this consumer
  // would with its headers as they are now, or null when it formats records only in order.
  virtual std::unique_ptr<record_batch> make_batch() { return nullptr; }
  // Writes a batch of this consumer's out, after everything before it, and empties it.
  virtual void write_batch(record_batch&) {}
};

}  // namespace kwz
