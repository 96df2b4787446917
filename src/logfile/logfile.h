// The log file model: section headers, the per-file state the section walker owns, the header
// layouts decoded into plain values, and the handlers that the walker calls section by section.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "logfile/byte_source.h"
#include "render/number_format.h"
#include "render/output.h"
#include "render/time_format.h"

namespace kwz {

// The six flags of the command line; fixed once the options are parsed.
struct run_options {
  bool verbose = false;
  bool show_headers = false;
  bool show_data = false;
  bool show_alarms = false;
  bool show_names = false;
  bool ignore_format = false;
};

// Section tags, compared as one big-endian 32-bit number.
constexpr std::uint32_t make_tag(const char (&s)[5]) {
  return (std::uint32_t{static_cast<unsigned char>(s[0])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(s[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(s[2])} << 8) | std::uint32_t{static_cast<unsigned char>(s[3])};
}
inline constexpr std::uint32_t tag_qzqz = make_tag("QZQZ");
inline constexpr std::uint32_t tag_hdr1 = make_tag("HDR1");
inline constexpr std::uint32_t tag_dhdr = make_tag("DHDR");
inline constexpr std::uint32_t tag_ahdr = make_tag("AHDR");
inline constexpr std::uint32_t tag_data = make_tag("DATA");
inline constexpr std::uint32_t tag_alrm = make_tag("ALRM");
inline constexpr std::uint32_t tag_eof = make_tag("EOF!");

// An 8-byte section header: tag, then the body length.
struct section_header {
  std::uint32_t tag = 0;
  std::uint32_t length = 0;
};

enum class section_result { continue_walk, end_file };

// Body lengths a header section may have.
inline constexpr std::uint32_t header_length_max = 1048576;
inline constexpr std::uint32_t job_header_min = 72;
inline constexpr std::uint32_t data_header_min = 96;
inline constexpr std::uint32_t alarm_header_min = 12;
inline constexpr std::uint32_t channel_entry_size = 80;
inline constexpr std::uint32_t channel_table_offset = 16;

// Where a record area's ring stands: the first three fields of a DHDR or AHDR body.
struct record_geometry {
  std::uint32_t bytes_per_record = 0;
  std::uint32_t oldest = 0;  // negative as a signed number: the area holds no records
  std::uint32_t newest = 0;
};

// One entry of the channel table, with what the record decoder needs worked out once.
struct channel_entry {
  std::string_view name;       // up to 16 bytes
  std::string_view identifier; // up to 16 bytes
  std::string_view units;      // up to 16 bytes, empty when its first byte is zero
  std::string_view format_field;  // as the channel line shows it: from byte 48 (8) or 49 (7)
  std::string_view name_extension;  // up to 8 bytes
  std::string_view format_spec;  // the raw 7 bytes from byte 49, or empty under -i
  std::uint16_t datapoint_prefix = 0;
  std::uint8_t payload_length = 0;  // high byte of the datapoint prefix
  float_form float_conversion;
  time_form timestamp_form = time_form::full;
};

// The body of the latest DHDR read whole in this file, decoded.
struct data_header {
  std::vector<std::uint8_t> body;
  record_geometry geometry;
  std::uint32_t channel_count = 0;
  bool channels_fit = false;  // the channel table fits the body: records can be decoded
  std::vector<channel_entry> channels;  // views into body
};

// Per-file state, owned by the section walker; nothing of it carries over to the next file.
struct file_state {
  file_state(byte_source& source, output& text, const run_options& options)
      : stream(source), out(text), opt(options) {}

  byte_source& stream;
  output& out;
  const run_options& opt;

  bool first_section = true;
  std::uint32_t container_count = 0;
  std::int64_t container_end = -1;  // just past the latest container's body; -1: none

  std::vector<std::uint8_t> job_header;
  bool have_data_header = false;
  data_header data;
  bool have_alarm_header = false;
  std::vector<std::uint8_t> alarm_header;
  record_geometry alarm_geometry;
  std::vector<std::uint8_t> data_record;
  std::vector<std::uint8_t> alarm_record;
  std::string heading_line;  // column heading of the data records, ends with '\n'
};

// Reads the next 8-byte section header. False at the end of the file (no message) or after a
// read error (reported on standard error).
bool read_section_header(file_state& fs, section_header& header);

// Reads size bytes into buffer (resized to what arrived). False when they did not all arrive:
// a read error is reported on standard error, an early end of the file on standard output with
// the position, the bytes read and the bytes expected.
bool read_block(file_state& fs, std::uint64_t size, std::vector<std::uint8_t>& buffer);

// The walk over all sections of one file, from its first byte until the file's run ends.
void walk_sections(file_state& fs);

// Header sections: HDR1, then DHDR and AHDR.
section_result load_job_header(file_state& fs, std::uint32_t length, std::uint64_t start);
section_result load_record_header(file_state& fs, std::uint32_t tag, std::uint32_t length, std::uint64_t start);
void build_channel_map(file_state& fs);

// DATA and ALRM record areas, walked as rings from the oldest record to the newest.
section_result walk_records(file_state& fs, std::uint32_t tag, std::uint32_t length, std::uint64_t start);

// The section line the handlers print under -h: "\n%s start: 0x%lx size: 0x%lx\n".
void print_section_line(file_state& fs, std::string_view name, std::uint64_t start, std::uint32_t length);

// Text of a fixed-width field: up to its first NUL or its full width.
inline std::string_view fixed_text(const std::uint8_t* field, std::size_t width) {
  std::size_t n = 0;
  while (n < width && field[n] != 0) ++n;
  return {reinterpret_cast<const char*>(field), n};
}

}  // namespace kwz
