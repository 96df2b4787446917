// The header sections: HDR1 (the job header), DHDR (data record geometry and the channel table)
// and AHDR (alarm record geometry).
#include "logfile/byte_order.h"
#include "logfile/logfile.h"
#include "render/emit.h"

namespace kwz {

namespace {

// Job header layout.
constexpr std::size_t job_name_at = 0, job_name_width = 16;
constexpr std::size_t digest_at = 16, digest_size = 20;
constexpr std::size_t schedule_at = 36;
constexpr std::size_t timezone_at = 40;
constexpr std::size_t schedule_text_at = 44, schedule_text_width = 16;
constexpr std::size_t serial_at = 60, serial_width = 12;

// Channel entry layout.
constexpr std::size_t name_at = 0, name_width = 16;
constexpr std::size_t identifier_at = 16, identifier_width = 16;
constexpr std::size_t units_at = 32, units_width = 16;
constexpr std::size_t format_at = 48, format_width = 8;
constexpr std::size_t extension_at = 56, extension_width = 8;
constexpr std::size_t datapoint_prefix_at = 66;

// A header section's length is checked before anything is read; a bad one is skipped whole.
bool length_in_range(file_state& fs, std::string_view name, std::uint32_t length, std::uint32_t minimum) {
  if (length >= minimum && length <= header_length_max) return true;
  output& out = fs.out;
  emit(out, "?");
  emit_hex(out, length, 8);
  emit(out, " Invalid ");
  emit(out, name);
  emit(out, " length\n");
  fs.stream.skip(length);
  return false;
}

void print_timezone(output& out, std::int32_t minutes) {
  emit(out, "Timezone:    ");
  if (minutes == -1) {
    emit(out, "none\n");
    return;
  }
  if (minutes < -1439 || minutes > 1439) {
    emit(out, "?");
    emit_hex(out, static_cast<std::uint32_t>(minutes), 8);
    emit(out, " Bad timezone\n");
    return;
  }
  std::uint32_t magnitude = static_cast<std::uint32_t>(minutes < 0 ? -minutes : minutes);
  out.put(minutes < 0 ? '-' : '+');
  emit_u32(out, magnitude / 60);
  out.put(':');
  emit_u32_padded(out, magnitude % 60, 2, '0');
  out.put('\n');
}

void print_job_lines(output& out, const std::uint8_t* h) {
  emit(out, "Job:         ");
  emit(out, fixed_text(h + job_name_at, job_name_width));
  emit(out, "\nSchedule:    ");
  out.put(static_cast<char>(reverse4(h + schedule_at) & 0xff));
  emit(out, "  \"");
  emit(out, fixed_text(h + schedule_text_at, schedule_text_width));
  emit(out, "\"\nSerial num:  ");
  emit(out, fixed_text(h + serial_at, serial_width));
  emit(out, "\n");
  print_timezone(out, static_cast<std::int32_t>(reverse4(h + timezone_at)));
  emit(out, "SHA-1:       ");
  for (std::size_t i = 0; i < digest_size; ++i) emit_hex(out, h[digest_at + i], 2);
  emit(out, "\n");
}

void print_geometry(output& out, const record_geometry& g) {
  emit(out, "Oldest record:      0x");
  emit_hex(out, g.oldest);
  emit(out, "\nNewest record:      0x");
  emit_hex(out, g.newest);
  emit(out, "\nBytes/record:       0x");
  emit_hex(out, g.bytes_per_record);
  emit(out, "\n");
}

record_geometry decode_geometry(const std::uint8_t* body) {
  return {reverse4(body), reverse4(body + 4), reverse4(body + 8)};
}

channel_entry decode_channel(const std::uint8_t* e, bool ignore_format) {
  channel_entry c;
  c.name = fixed_text(e + name_at, name_width);
  c.identifier = fixed_text(e + identifier_at, identifier_width);
  c.units = fixed_text(e + units_at, units_width);
  // The channel line shows the format field from byte 48 when that byte is set; the field's
  // own 8 bytes bound it either way.
  c.format_field = e[format_at] != 0 ? fixed_text(e + format_at, format_width)
                                     : fixed_text(e + format_at + 1, format_width - 1);
  c.name_extension = fixed_text(e + extension_at, extension_width);
  if (!ignore_format) c.format_spec = {reinterpret_cast<const char*>(e + format_at + 1), format_width - 1};
  c.datapoint_prefix = reverse2(e + datapoint_prefix_at);
  c.payload_length = static_cast<std::uint8_t>(c.datapoint_prefix >> 8);
  c.float_conversion = choose_float_form(c.format_spec);
  c.timestamp_form = choose_time_form(c.format_spec);
  return c;
}

void print_channel_line(output& out, std::uint32_t index, const channel_entry& c) {
  emit(out, "  ");
  emit_u32_padded(out, index, 2);
  emit(out, ": ");
  emit(out, c.identifier);
  emit(out, "  name:\"");
  emit(out, c.name);
  emit(out, c.name_extension);
  emit(out, "\"  units:\"");
  emit(out, c.units);
  emit(out, "\"  fmt:\"");
  emit(out, c.format_field);
  emit(out, "\"  prefix:0x");
  emit_hex(out, c.datapoint_prefix, 4);
  emit(out, "\n");
}

}  // namespace

section_result load_job_header(file_state& fs, std::uint32_t length, std::uint64_t start) {
  if (fs.opt.show_headers) print_section_line(fs, "HDR1", start, length);
  if (!length_in_range(fs, "HDR1", length, job_header_min)) return section_result::continue_walk;
  if (!read_block(fs, length, fs.job_header)) return section_result::end_file;
  if (fs.opt.show_headers) print_job_lines(fs.out, fs.job_header.data());
  return section_result::continue_walk;
}

section_result load_record_header(file_state& fs, std::uint32_t tag, std::uint32_t length, std::uint64_t start) {
  const bool is_data = tag == tag_dhdr;
  const std::string_view name = is_data ? "DHDR" : "AHDR";
  if (fs.opt.show_headers) print_section_line(fs, name, start, length);
  if (!length_in_range(fs, name, length, is_data ? data_header_min : alarm_header_min)) {
    return section_result::continue_walk;
  }

  if (!is_data) {
    fs.have_alarm_header = false;
    if (!read_block(fs, length, fs.alarm_header)) return section_result::end_file;
    fs.have_alarm_header = true;
    fs.alarm_geometry = decode_geometry(fs.alarm_header.data());
    if (fs.opt.show_headers) print_geometry(fs.out, fs.alarm_geometry);
    return section_result::continue_walk;
  }

  data_header& dh = fs.data;
  fs.have_data_header = false;
  dh.channels.clear();
  dh.channels_fit = false;
  if (!read_block(fs, length, dh.body)) return section_result::end_file;
  fs.have_data_header = true;
  dh.geometry = decode_geometry(dh.body.data());
  dh.channel_count = reverse4(dh.body.data() + 12);
  if (fs.opt.show_headers) {
    print_geometry(fs.out, dh.geometry);
    emit(fs.out, "DataPoints/record:  0x");
    emit_hex(fs.out, dh.channel_count);
    emit(fs.out, "\n");
  }
  if (length < channel_table_offset + std::uint64_t{channel_entry_size} * dh.channel_count) {
    emit(fs.out, "? DHDR length not consistent with datapts/rec value\n");
    return section_result::continue_walk;
  }
  build_channel_map(fs);
  return section_result::continue_walk;
}

void build_channel_map(file_state& fs) {
  data_header& dh = fs.data;
  output& out = fs.out;
  if (fs.opt.show_headers) emit(out, "Channel map:\n");

  std::string& heading = fs.heading_line;
  heading.assign("\"Timestamp\"");
  std::uint64_t record_size = 10;  // record prefix and timestamp
  dh.channels.reserve(dh.channel_count);
  for (std::uint32_t j = 0; j < dh.channel_count; ++j) {
    const std::uint8_t* entry = dh.body.data() + channel_table_offset + std::size_t{channel_entry_size} * j;
    const channel_entry& c = dh.channels.emplace_back(decode_channel(entry, fs.opt.ignore_format));
    if (fs.opt.show_headers) print_channel_line(out, j, c);
    // The heading grows with the table; its length is bounded by the header's (at most 1 MiB of
    // channel entries, 46 bytes of heading each).
    heading.append(",\"").append(c.name).append(c.name_extension);
    if (!c.units.empty()) heading.append(" (").append(c.units).append(")");
    heading.append("\"");
    record_size += std::uint64_t{c.payload_length} + 2;
  }
  heading.append("\n");
  dh.channels_fit = true;
  if (record_size > dh.geometry.bytes_per_record) {
    emit(out, "? CMAP length not consistent with bytes/rec value\n");
  }
}

}  // namespace kwz
