// What the walk over a log file finds, handed out as events through one interface: structure,
// headers, record areas, records, and every diagnostic as a plain value (problem.h). The walk
// calls the events in file order; an implementation (a printer) decides how it looks. Views
// handed out live until the call returns.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "logfile/byte_order.h"
#include "logfile/log_format.h"
#include "logfile/problem.h"

namespace kwz {

// A record area about to be walked. count 0: the area holds no records.
struct area_info {
  area_kind kind{};
  std::uint64_t start = 0;
  std::uint32_t length = 0;
  record_geometry geometry;
  std::uint32_t capacity = 0;
  std::uint32_t count = 0;
  // The offset from UTC that governs the area's times, in minutes east: the latest job header's
  // before it in walk order, or --zone's where that states none; empty when none is known.
  std::optional<std::int32_t> zone;

  // The slot of a ring index (0: the oldest record), wrapping to slot 0 after the last slot.
  std::uint32_t slot_of(std::uint32_t ring_index) const {
    const std::uint64_t slot = std::uint64_t{geometry.oldest} + ring_index;
    return static_cast<std::uint32_t>(slot < capacity ? slot : slot - capacity);
  }
  std::uint64_t position_of(std::uint32_t slot) const { return start + std::uint64_t{slot} * geometry.bytes_per_record; }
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

struct alarm_record {
  std::uint32_t slot = 0;
  std::uint64_t position = 0;
  std::uint16_t prefix = 0;
  std::uint64_t timestamp = 0;
  std::uint8_t number = 0;
  std::uint8_t transition = 0;
  std::string_view text;  // raw bytes up to the first NUL or the record's end
};

// The records of an area, as the walk hands them out: each one's bytes as read whole from its
// slot; decode_data_record and decode_alarm_record (record_decoder.h) turn them into parts. A
// data record is decoded against the channel table of `header`, the latest data header whose
// table fits. Views handed out live until the call returns. A consumer writes only the events it
// uses: the others do nothing.
class record_events {
 public:
  virtual ~record_events() = default;
  // (Defined in log_events.cpp, out of the walk's sight: the compiler would otherwise test for
  // them before every record it hands out.)
  virtual void data_record_read(std::span<const std::uint8_t> record, const data_header& header, record_place place);
  virtual void alarm_record_read(std::span<const std::uint8_t> record, record_place place);
};

class log_events : public record_events {
 public:
  virtual void container(std::uint32_t /*number*/, std::uint64_t /*start*/, std::uint32_t /*length*/) {}
  // A known section other than a container, before its content: HDR1, DHDR, AHDR, DATA, ALRM, EOF!.
  virtual void section(std::uint32_t /*tag*/, std::uint64_t /*start*/, std::uint32_t /*length*/) {}
  virtual void job(const job_header& /*h*/) {}
  // A DHDR read whole (its channel table decoded when it fits), and an AHDR read whole.
  virtual void data_header_read(const data_header& /*h*/) {}
  virtual void alarm_header_read(const record_geometry& /*g*/) {}
  // At the end of a file: a channel key the selection names that no channel table of the file
  // has, with the keys the file's tables have, each once.
  virtual void channel_missing(std::string_view /*key*/, std::span<const std::string> /*file_keys*/) {}

  // Once per file, before its first area, where the run shows times in a clock of their own (the
  // offset or UTC) or --from/--to names a zone, and no offset is known for an area: its job
  // header states none (`state` none, also when the file has no job header before it) or a bad
  // one, and --zone gives none. `hidden`: a zoned bound, so none of the file's records are shown.
  virtual void zone_unknown(timezone_state /*state*/, bool /*hidden*/) {}

  virtual void area_begin(const area_info& /*a*/) {}
  virtual void area_end(const area_info& /*a*/) {}

  virtual void diagnostic(const problem& /*p*/) {}

  // True once the events' consumer wants no more (its output failed): the walk stops. Asked
  // before every record: by default never (in log_events.cpp, as the record events).
  virtual bool stopped() const;
};

// Every event passed on to another consumer: the base of a consumer that stands between the walk
// and another and changes only some of the events (it overrides those), so that an event added
// later still reaches the other.
class log_events_relay : public log_events {
 public:
  explicit log_events_relay(log_events& to) : to_(to) {}

  void data_record_read(std::span<const std::uint8_t> record, const data_header& header, record_place place) override {
    to_.data_record_read(record, header, place);
  }
  void alarm_record_read(std::span<const std::uint8_t> record, record_place place) override {
    to_.alarm_record_read(record, place);
  }
  void container(std::uint32_t number, std::uint64_t start, std::uint32_t length) override {
    to_.container(number, start, length);
  }
  void section(std::uint32_t tag, std::uint64_t start, std::uint32_t length) override {
    to_.section(tag, start, length);
  }
  void job(const job_header& h) override { to_.job(h); }
  void data_header_read(const data_header& h) override { to_.data_header_read(h); }
  void alarm_header_read(const record_geometry& g) override { to_.alarm_header_read(g); }
  void channel_missing(std::string_view key, std::span<const std::string> file_keys) override {
    to_.channel_missing(key, file_keys);
  }
  void zone_unknown(timezone_state state, bool hidden) override { to_.zone_unknown(state, hidden); }
  void area_begin(const area_info& a) override { to_.area_begin(a); }
  void area_end(const area_info& a) override { to_.area_end(a); }
  void diagnostic(const problem& p) override { to_.diagnostic(p); }
  bool stopped() const override { return to_.stopped(); }

 protected:
  log_events& to_;
};

}  // namespace kwz
