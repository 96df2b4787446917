// One DATA record as one line: the record's timestamp, then per channel ", " and the value or
// status of its datapoint. Everything is read from the record buffer, bounded by its length.
#include <bit>
#include <cstring>

#include "logfile/byte_order.h"
#include "render/emit.h"
#include "render/records.h"

namespace kwz {

namespace {

constexpr std::uint8_t kind_with_offsets = 6;
constexpr std::uint8_t kind_without_offsets = 8;
constexpr std::size_t timestamp_at = 2;
constexpr std::size_t datapoints_at = 10;

// The name of a status that carries no value, or empty.
std::string_view status_text(std::uint8_t status) {
  switch (status) {
    case 2: return "NotYetSet";
    case 3: return "Overrange";
    case 4: return "Underrange";
    case 7: return "RefError";
    case 11: return "Discontinuity";
    default: return {};
  }
}

// How many value bytes a datapoint's type and status read.
std::size_t value_width(std::uint8_t type, std::uint8_t status) {
  if (status != 1) return status_text(status).empty() ? 4 : 0;
  switch (type) {
    case 3: return 0;  // text: as long as the value is
    case 4:
    case 5: return 8;
    default: return 4;
  }
}

// "?%08x": the first four value bytes, least significant first.
char* write_raw(char* p, const std::uint8_t* v) {
  *p++ = '?';
  std::uint32_t raw = std::uint32_t{v[0]} | (std::uint32_t{v[1]} << 8) | (std::uint32_t{v[2]} << 16) |
                      (std::uint32_t{v[3]} << 24);
  return write_hex(p, raw, 8);
}

// A text value between double quotes, up to its first NUL; control and non-ASCII bytes become
// spaces. At most size + 2 bytes.
char* write_text(char* p, const std::uint8_t* v, std::size_t size) {
  *p++ = '"';
  for (std::size_t i = 0; i < size && v[i] != 0; ++i) {
    const std::uint8_t b = v[i];
    *p++ = (b < 0x20 || b >= 0x80) ? ' ' : static_cast<char>(b);
  }
  *p++ = '"';
  return p;
}

// Room for one datapoint's text: ", ", the verbose prefix and time offset, and the longest
// value (a text of 255 bytes between quotes).
constexpr std::size_t datapoint_text_max = 2 + 5 + time_text_max + 257;
static_assert(datapoint_text_max <= output::reserve_max);
static_assert(float_text_max <= 257 && time_text_max <= 257);

char* write_value(char* p, const channel_entry& c, std::uint8_t type, std::uint8_t status, const std::uint8_t* v,
                  std::size_t size) {
  if (status != 1) {
    const std::string_view text = status_text(status);
    if (text.empty()) return write_raw(p, v);
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
  }
  switch (type) {
    case 1: return write_float(p, std::bit_cast<float>(reverse4(v)), c.float_conversion);
    case 2: return write_i32(p, static_cast<std::int32_t>(reverse4(v)));
    case 3: return write_text(p, v, size);
    case 4: return write_timestamp(p, reverse8(v), c.timestamp_form);
    case 5: return write_duration(p, reverse8(v));
    default: return write_raw(p, v);
  }
}

void emit_index(output& out, std::uint32_t index) {
  emit_u32_padded(out, index, 5);
  emit(out, ": ");
}

void emit_record_problem(output& out, std::uint32_t value, int width, std::string_view text, std::uint64_t at) {
  out.put('?');
  emit_hex(out, value, width);
  emit(out, text);
  emit(out, " (at 0x");
  emit_hex(out, static_cast<std::uint32_t>(at));
  emit(out, ")\n");
}

void emit_datapoint_problem(output& out, std::uint16_t prefix, std::string_view text) {
  out.put('?');
  emit_hex(out, prefix, 4);
  emit(out, text);
}

}  // namespace

bool dump_data_record(file_state& fs, std::uint32_t index) {
  const std::uint64_t position = fs.stream.tell();
  const data_header& dh = fs.data;
  if (!read_block(fs, dh.geometry.bytes_per_record, fs.data_record)) return false;
  const std::uint8_t* r = fs.data_record.data();
  const std::size_t size = fs.data_record.size();
  const bool verbose = fs.opt.verbose;
  output& out = fs.out;

  if (size < datapoints_at) {
    // Too short for its prefix and timestamp (a bad kind is still reported as such).
    if (verbose) emit_index(out, index);
    if (size >= 2 && (r[1] >> 4) != kind_with_offsets && (r[1] >> 4) != kind_without_offsets) {
      emit_record_problem(out, reverse2(r), 4, " Bad record prefix", position);
    } else {
      emit_record_problem(out, static_cast<std::uint32_t>(size), 8, " Record too short", position);
    }
    return true;
  }
  const std::uint16_t prefix = reverse2(r);
  const std::uint8_t kind = r[1] >> 4;
  if (kind != kind_with_offsets && kind != kind_without_offsets) {
    if (verbose) emit_index(out, index);
    emit_record_problem(out, prefix, 4, " Bad record prefix", position);
    return true;
  }
  if (verbose) {
    emit_index(out, index);
    char* q = write_hex4(out.reserve(8), prefix);
    *q++ = ',';
    out.commit(q);
  }
  out.commit(write_timestamp(out.reserve(time_text_max), reverse8(r + timestamp_at), time_form::full));

  const bool has_offsets = kind == kind_with_offsets;
  std::size_t at = datapoints_at;
  for (const channel_entry& c : dh.channels) {
    if (size - at < 2) {
      emit(out, "? Datapoint past end of record");
      break;
    }
    const std::uint16_t dp_prefix = reverse2(r + at);
    const std::uint8_t payload = r[at];
    if (payload != c.payload_length) {
      emit_datapoint_problem(out, dp_prefix, " Bad datapoint prefix");
      break;
    }
    if (size - at - 2 < payload) {
      emit(out, "? Datapoint past end of record");
      break;
    }
    const std::uint8_t type = r[at + 1] >> 4;
    const std::uint8_t status = r[at + 1] & 0x0f;
    const std::uint8_t* value = r + at + 2;
    std::size_t value_size = payload;
    std::uint32_t offset = 0;
    if (has_offsets) {
      if (payload < 4) {
        emit_datapoint_problem(out, dp_prefix, " Datapoint too short");
        break;
      }
      offset = reverse4(value);
      value += 4;
      value_size -= 4;
    }
    if (value_size < value_width(type, status)) {
      emit_datapoint_problem(out, dp_prefix, " Datapoint too short");
      break;
    }
    char* p = out.reserve(datapoint_text_max);
    *p++ = ',';
    *p++ = ' ';
    if (verbose) {
      p = write_hex4(p, dp_prefix);
      *p++ = ',';
      if (has_offsets) p = write_time_offset(p, offset);
    }
    out.commit(write_value(p, c, type, status, value, value_size));
    at += 2 + std::size_t{payload};
  }
  out.put('\n');
  return true;
}

}  // namespace kwz
