// DATA and ALRM areas: rings of fixed-size records, walked from the oldest record to the newest,
// wrapping from the last slot to slot 0.
#include <new>

#include "logfile/logfile.h"
#include "render/emit.h"
#include "render/records.h"

namespace kwz {

namespace {

// Record buffers are reserved up to this size before the walk; larger records grow theirs as
// their bytes arrive (see read_block).
constexpr std::uint32_t reserve_limit = std::uint32_t{1} << 20;

// The end of every area-level diagnostic: the area's body start.
void print_position(output& out, std::uint64_t start) {
  emit(out, " (at 0x");
  emit_hex(out, static_cast<std::uint32_t>(start));
  emit(out, ")\n");
}

// Whether the area can be walked at all; if not, says why in one line.
bool area_is_walkable(file_state& fs, bool is_data, std::string_view name, const record_geometry& g,
                      std::uint32_t length, std::uint64_t start) {
  output& out = fs.out;
  if (g.bytes_per_record == 0 || (!is_data && g.bytes_per_record < 12)) {
    emit(out, "?");
    emit_hex(out, g.bytes_per_record, 8);
    emit(out, " Invalid bytes/rec value for ");
    emit(out, name);
    emit(out, " section");
    print_position(out, start);
    return false;
  }
  const std::uint32_t capacity = length / g.bytes_per_record;
  if (g.oldest >= capacity || g.newest >= capacity) {
    emit(out, "? ");
    emit(out, name);
    emit(out, " record indexes 0x");
    emit_hex(out, g.oldest);
    emit(out, "..0x");
    emit_hex(out, g.newest);
    emit(out, " not within capacity 0x");
    emit_hex(out, capacity);
    print_position(out, start);
    return false;
  }
  return true;
}

bool reserve_record_buffer(std::vector<std::uint8_t>& buffer, std::uint32_t bytes_per_record) {
  try {
    buffer.reserve(bytes_per_record < reserve_limit ? bytes_per_record : reserve_limit);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void print_no_buffer(output& out, std::string_view name, std::uint32_t bytes_per_record, std::uint64_t start) {
  emit(out, "?");
  emit_hex(out, bytes_per_record, 8);
  emit(out, " Cannot allocate ");
  emit(out, name);
  emit(out, " record buffer");
  print_position(out, start);
}

}  // namespace

section_result walk_records(file_state& fs, std::uint32_t tag, std::uint32_t length, std::uint64_t start) {
  const run_options& opt = fs.opt;
  output& out = fs.out;
  const bool is_data = tag == tag_data;
  const std::string_view name = is_data ? "DATA" : "ALRM";
  const std::uint64_t body_end = start + length;
  if (opt.show_headers) print_section_line(fs, name, start, length);

  if (!(is_data ? opt.show_data : opt.show_alarms)) {
    fs.stream.seek(body_end);
    return section_result::continue_walk;
  }
  const bool have_header = is_data ? fs.have_data_header && fs.data.channels_fit : fs.have_alarm_header;
  if (!have_header) {
    emit(out, is_data ? "? No usable DHDR for DATA section" : "? No usable AHDR for ALRM section");
    print_position(out, start);
    fs.stream.seek(body_end);
    return section_result::continue_walk;
  }
  const record_geometry g = is_data ? fs.data.geometry : fs.alarm_geometry;
  if (static_cast<std::int32_t>(g.oldest) < 0) {
    if (opt.verbose) emit(out, "No records\n");
    fs.stream.seek(body_end);
    return section_result::continue_walk;
  }
  std::vector<std::uint8_t>& buffer = is_data ? fs.data_record : fs.alarm_record;
  if (!area_is_walkable(fs, is_data, name, g, length, start)) {
    fs.stream.seek(body_end);
    return section_result::continue_walk;
  }
  if (!reserve_record_buffer(buffer, g.bytes_per_record)) {
    print_no_buffer(out, name, g.bytes_per_record, start);
    fs.stream.seek(body_end);
    return section_result::continue_walk;
  }

  if (opt.show_names) emit(out, is_data ? std::string_view(fs.heading_line) : alarm_heading);

  // Oldest and newest both lie inside the ring, so the count never exceeds the capacity.
  const std::uint32_t capacity = length / g.bytes_per_record;
  const std::uint32_t count =
      g.oldest <= g.newest ? g.newest - g.oldest + 1 : g.newest - g.oldest + capacity + 1;
  if (opt.verbose) {
    emit_u32(out, count);
    emit(out, " records\n");
  }

  fs.stream.seek(start + std::uint64_t{g.oldest} * g.bytes_per_record);
  std::uint32_t slot = g.oldest;
  try {
    for (std::uint32_t i = 0; i < count && !out.failed(); ++i) {
      if (is_data) {
        dump_data_record(fs, slot);
      } else {
        dump_alarm_record(fs, slot);
      }
      if (++slot == capacity) {
        fs.stream.seek(start);  // the ring wraps to slot 0 here
        slot = 0;
      }
    }
  } catch (const std::bad_alloc&) {
    print_no_buffer(out, name, g.bytes_per_record, start);
  }
  fs.stream.seek(body_end);
  return section_result::continue_walk;
}

}  // namespace kwz
