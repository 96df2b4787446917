// The grammar of data and alarm records, in one place: a record's bytes in, its parts out, in
// order, to a visitor. Nothing is read outside the record's bytes and no byte is changed.
//
// The decoders are templates over the visitor, so that a consumer's calls per datapoint are
// direct ones (record_visitor below says what a visitor has).
#pragma once

#include <concepts>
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

inline bool is_named_status(std::uint8_t status) {
  return status == 2 || status == 3 || status == 4 || status == 7 || status == 11;
}

// What a datapoint's type and status hold, and how many value bytes that reads (a text reads as
// many as the value has).
struct value_shape {
  value_kind kind;
  std::size_t width;
};

inline value_shape shape_of(std::uint8_t type, std::uint8_t status) {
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

// A data record decoded against a channel table: either a diagnostic (a bad record prefix, a
// record too short for its timestamp), or the record's head, its datapoints and its end.
template <record_visitor Visitor>
void decode_data_record(std::span<const std::uint8_t> record, const data_header& header, record_place place,
                        Visitor& visitor) {
  using namespace record_layout;
  const std::uint8_t* r = record.data();
  const std::size_t size = record.size();
  if (size < datapoints_at) {
    // Too short for its prefix and timestamp (a bad kind is still reported as such).
    if (size >= 2 && (r[1] >> 4) != kind_with_offsets && (r[1] >> 4) != kind_without_offsets) {
      visitor.diagnostic(problem::bad_record_prefix(load_be16(r), place.slot, place.position));
    } else {
      visitor.diagnostic(problem::record_too_short(size, place.slot, place.position));
    }
    return;
  }
  const std::uint8_t kind = r[1] >> 4;
  if (kind != kind_with_offsets && kind != kind_without_offsets) {
    visitor.diagnostic(problem::bad_record_prefix(load_be16(r), place.slot, place.position));
    return;
  }
  const bool has_offsets = kind == kind_with_offsets;
  visitor.data_record_begin({place.slot, place.position, load_be16(r), has_offsets, load_be64(r + timestamp_at)});

  std::size_t at = datapoints_at;
  record_fault fault = record_fault::none;
  std::uint16_t fault_value = 0;
  datapoint d;
  d.has_offset = has_offsets;
  // Locals, so that the visitor's writes through char pointers do not force them to be reloaded.
  const channel_entry* const table = header.channels.data();
  const std::size_t channels = header.channels.size();
  for (std::size_t channel = 0; channel < channels; ++channel) {
    if (size - at < 2) {
      fault = record_fault::datapoint_past_end;
      break;
    }
    const std::uint16_t dp_prefix = load_be16(r + at);
    const std::uint8_t payload = r[at];
    if (payload != table[channel].payload_length) {
      fault = record_fault::bad_datapoint_prefix;
      fault_value = dp_prefix;
      break;
    }
    if (size - at - 2 < payload) {
      fault = record_fault::datapoint_past_end;
      break;
    }
    d.channel = static_cast<std::uint32_t>(channel);
    d.prefix = dp_prefix;
    d.type = r[at + 1] >> 4;
    d.status = r[at + 1] & 0x0f;
    const std::uint8_t* value = r + at + 2;
    std::size_t value_size = payload;
    if (has_offsets) {
      if (payload < 4) {
        fault = record_fault::datapoint_too_short;
        fault_value = dp_prefix;
        break;
      }
      d.offset_us = load_be32(value);
      value += 4;
      value_size -= 4;
    }
    const value_shape shape = shape_of(d.type, d.status);
    // A value shorter than its type reads would reach into the next datapoint; the last one
    // may read on into the record's spare bytes, as far as the record goes.
    if (value_size < shape.width &&
        (channel + 1 < channels || shape.width > size - static_cast<std::size_t>(value - r))) {
      fault = record_fault::datapoint_too_short;
      fault_value = dp_prefix;
      break;
    }
    d.kind = shape.kind;
    d.value = value;
    d.value_size = value_size;
    visitor.datapoint_value(d);
    at += 2 + std::size_t{payload};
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
  // The length byte must match the record's size, so the text below lies inside the record.
  if (size < alarm_text_at || (r[1] >> 4) != alarm_kind || std::size_t{r[0]} + 2 != size) {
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
