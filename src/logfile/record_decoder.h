// The grammar of data and alarm records, in one place: a record's bytes in, its parts out, in
// order, to a visitor. Nothing is read outside the record's bytes and no byte is changed.
//
// The decoders are templates over the visitor, so that a consumer's calls per datapoint are
// direct ones (record_visitor below says what a visitor has).
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

#include "logfile/byte_order.h"
#include "logfile/log_events.h"
#include "logfile/log_format.h"

namespace kwz {

namespace record_layout {

// Record kinds (the high 4 bits of byte 1): data records with and without time offsets, alarms.
inline constexpr std::uint8_t kind_with_offsets = 6, kind_without_offsets = 8, alarm_kind = 7;
// Every record has its timestamp at byte 2; datapoints follow it, an alarm's text after two bytes.
inline constexpr std::size_t timestamp_at = 2, datapoints_at = 10, alarm_text_at = 12;

constexpr bool is_named_status(std::uint8_t status) {
  return status == 2 || status == 3 || status == 4 || status == 7 || status == 11;
}

// What a datapoint's type and status hold, and how many value bytes that reads (a text reads as
// many as the value has).
struct value_shape {
  value_kind kind;
  std::uint8_t width;
};

constexpr value_shape shape_of_byte(std::uint8_t type, std::uint8_t status) {
  if (status != 1) {
    return is_named_status(status) ? value_shape{value_kind::named_status, 0} : value_shape{value_kind::raw, 4};
  }
  switch (type) {
    case 1: return {value_kind::real, 4};
    case 2: return {value_kind::integer, 4};
    case 3: return {value_kind::text, 0};
    case 4: return {value_kind::timestamp, 8};
    case 5: return {value_kind::duration, 8};
    default: return {value_kind::raw, 4};
  }
}

// The shapes of every type and status, by the datapoint's second byte (type high, status low).
inline constexpr std::array<value_shape, 256> value_shapes = [] {
  std::array<value_shape, 256> shapes{};
  for (std::size_t b = 0; b < shapes.size(); ++b) {
    shapes[b] = shape_of_byte(static_cast<std::uint8_t>(b >> 4), static_cast<std::uint8_t>(b & 0x0f));
  }
  return shapes;
}();

}  // namespace record_layout

// What the decoders call, in this order: for a data record either diagnostic (a bad record
// prefix, a record too short for its timestamp) or data_record_begin, then datapoint_value per
// channel in table order until the record ends or a fault cuts it, then data_record_end with the
// fault (or none) and its value; for an alarm record diagnostic (a bad prefix) or alarm.
template <typename V>
concept record_visitor = requires(V& v, const problem& p, const data_record_head& head, const datapoint& d,
                                  record_fault fault, std::uint16_t fault_value, const alarm_record& a) {
  { v.diagnostic(p) } -> std::same_as<void>;
  { v.data_record_begin(head) } -> std::same_as<void>;
  { v.datapoint_value(d) } -> std::same_as<void>;
  { v.data_record_end(fault, fault_value) } -> std::same_as<void>;
  { v.alarm(a) } -> std::same_as<void>;
};

// Whether a record's prefix and size let it be read as a record of its kind, rather than be
// reported as a bad record prefix or a record too short.
inline bool data_prefix_ok(std::span<const std::uint8_t> record) {
  using namespace record_layout;
  if (record.size() < datapoints_at) return false;
  const std::uint8_t kind = record[1] >> 4;
  return kind == kind_with_offsets || kind == kind_without_offsets;
}
// The length byte must match the record's size, so that the text lies inside the record.
inline bool alarm_prefix_ok(std::span<const std::uint8_t> record) {
  using namespace record_layout;
  return record.size() >= alarm_text_at && (record[1] >> 4) == alarm_kind && std::size_t{record[0]} + 2 == record.size();
}

// The time of a record that reads as a record of its kind; false for one whose prefix or size
// makes it a diagnostic (its time cannot be read).
inline bool record_time(std::span<const std::uint8_t> record, area_kind kind, std::uint64_t& time) {
  if (kind == area_kind::data ? !data_prefix_ok(record) : !alarm_prefix_ok(record)) return false;
  time = load_be64(record.data() + record_layout::timestamp_at);
  return true;
}

namespace record_layout {

// The datapoint of `channel` (of `channels` in `table`) at byte `at` of a data record: true with
// `d` filled, or false with the fault that cuts the record off there.
inline bool read_datapoint(std::span<const std::uint8_t> record, std::size_t at, std::size_t channel,
                           const channel_entry* table, std::size_t channels, bool has_offsets, datapoint& d,
                           record_fault& fault, std::uint16_t& fault_value) {
  const std::uint8_t* r = record.data();
  const std::size_t size = record.size();
  if (size - at < 2) {
    fault = record_fault::datapoint_past_end;
    return false;
  }
  const std::uint16_t dp_prefix = load_be16(r + at);
  const std::uint8_t payload = r[at];
  if (payload != table[channel].payload_length) {
    fault = record_fault::bad_datapoint_prefix;
    fault_value = dp_prefix;
    return false;
  }
  if (size - at - 2 < payload) {
    fault = record_fault::datapoint_past_end;
    return false;
  }
  d.channel = static_cast<std::uint32_t>(channel);
  d.prefix = dp_prefix;
  const std::uint8_t type_status = r[at + 1];
  d.type = type_status >> 4;
  d.status = type_status & 0x0f;
  const std::uint8_t* value = r + at + 2;
  std::size_t value_size = payload;
  if (has_offsets) {
    if (payload < 4) {
      fault = record_fault::datapoint_too_short;
      fault_value = dp_prefix;
      return false;
    }
    d.offset_us = load_be32(value);
    value += 4;
    value_size -= 4;
  }
  const value_shape shape = value_shapes[type_status];
  // A value shorter than its type reads would reach into the next datapoint; the last one of the
  // table may read on into the record's spare bytes, as far as the record goes.
  if (value_size < shape.width &&
      (channel + 1 < channels || shape.width > size - static_cast<std::size_t>(value - r))) {
    fault = record_fault::datapoint_too_short;
    fault_value = dp_prefix;
    return false;
  }
  d.kind = shape.kind;
  d.value = value;
  d.value_size = value_size;
  return true;
}

}  // namespace record_layout

// A data record decoded against a channel table: either a diagnostic (a bad record prefix, a
// record too short for its timestamp), or the record's head, its datapoints and its end.
//
// The datapoints go out for the channels the header's `chosen` lists, in that order. The record
// is decoded as a whole either way: a fault cuts it off where it lies in the table, and of the
// chosen channels those before it go out, then the fault.
template <record_visitor Visitor>
void decode_data_record(std::span<const std::uint8_t> record, const data_header& header, record_place place,
                        Visitor& visitor) {
  using namespace record_layout;
  const std::uint8_t* r = record.data();
  const std::size_t size = record.size();
  if (!data_prefix_ok(record)) {
    // Too short for its prefix and timestamp (a bad kind is still reported as such).
    if (size >= datapoints_at || (size >= 2 && (r[1] >> 4) != kind_with_offsets && (r[1] >> 4) != kind_without_offsets)) {
      visitor.diagnostic(problem::bad_record_prefix(load_be16(r), place.slot, place.position));
    } else {
      visitor.diagnostic(problem::record_too_short(size, place.slot, place.position));
    }
    return;
  }
  const bool has_offsets = (r[1] >> 4) == kind_with_offsets;
  visitor.data_record_begin({place.slot, place.position, load_be16(r), has_offsets, load_be64(r + timestamp_at)});

  record_fault fault = record_fault::none;
  std::uint16_t fault_value = 0;
  datapoint d;
  d.has_offset = has_offsets;
  // Locals, so that the visitor's writes through char pointers do not force them to be reloaded.
  const channel_entry* const table = header.channels.data();
  const std::size_t channels = header.channels.size();
  const std::uint32_t* const chosen = header.chosen.data();
  const std::uint32_t* const where = header.datapoint_at.data();
  const std::size_t count = header.chosen.size();

  // The common table of floats: each datapoint 04 11 and four bytes, at 10 + 6 j. Where every
  // prefix word says so, the datapoints go out by a loop of their own, without the general
  // reading's checks; otherwise the general reading takes the record whole.
  constexpr std::uint16_t float_datapoint = 0x0411;
  bool plain = header.four_byte_payloads && !has_offsets && header.table_record_size <= size;
  for (std::size_t j = 0; plain && j < channels; ++j) plain = load_be16(r + datapoints_at + 6 * j) == float_datapoint;
  if (plain) {
    d.prefix = float_datapoint;
    d.type = 1;
    d.status = 1;
    d.kind = value_kind::real;
    d.value_size = 4;
    for (std::size_t i = 0; i < count; ++i) {
      d.channel = chosen[i];
      d.value = r + where[chosen[i]] + 2;
      visitor.datapoint_value(d);
    }
    return visitor.data_record_end(fault, fault_value);
  }
  // With chosen channels: where the record is cut off, if anywhere.
  std::size_t whole = channels;
  if (!header.every_channel) {
    std::size_t at = datapoints_at;
    for (whole = 0; whole < channels; ++whole) {
      if (!read_datapoint(record, at, whole, table, channels, has_offsets, d, fault, fault_value)) break;
      at += 2 + std::size_t{table[whole].payload_length};
    }
  }
  // Every datapoint before `whole` lies where the table puts it. Every channel in table order,
  // the loop stops at the first fault; chosen ones, those at or after it are left out.
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t channel = chosen[i];
    if (channel >= whole) continue;
    if (!read_datapoint(record, where[channel], channel, table, channels, has_offsets, d, fault, fault_value)) break;
    visitor.datapoint_value(d);
  }
  visitor.data_record_end(fault, fault_value);
}

// An alarm record: a diagnostic for a bad prefix (wrong kind, or a length byte that does not
// match the record's size), or the alarm.
template <record_visitor Visitor>
void decode_alarm_record(std::span<const std::uint8_t> record, record_place place, Visitor& visitor) {
  using namespace record_layout;
  const std::uint8_t* r = record.data();
  const std::size_t size = record.size();
  if (!alarm_prefix_ok(record)) {
    visitor.diagnostic(problem::bad_record_prefix(size >= 2 ? load_be16(r) : 0, place.slot, place.position));
    return;
  }
  alarm_record a;
  a.slot = place.slot;
  a.position = place.position;
  a.prefix = load_be16(r);
  a.timestamp = load_be64(r + timestamp_at);
  a.number = r[10];
  a.transition = r[11];
  a.text = fixed_text(r + alarm_text_at, size - alarm_text_at);
  visitor.alarm(a);
}

}  // namespace kwz
