// The log file model: section tags and limits, and the header sections decoded into plain values.
// Nothing here reads a file or writes text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kwz {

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

// The text of a fixed-width field: up to its first NUL or its full width.
inline std::string_view fixed_text(const std::uint8_t* field, std::size_t width) {
  std::size_t n = 0;
  while (n < width && field[n] != 0) ++n;
  return {reinterpret_cast<const char*>(field), n};
}

// An 8-byte section header: tag, then the body length.
struct section_header {
  std::uint32_t tag = 0;
  std::uint32_t length = 0;
};

// Body lengths a header section may have.
inline constexpr std::uint32_t header_length_max = 1048576;
inline constexpr std::uint32_t job_header_min = 72;
inline constexpr std::uint32_t data_header_min = 96;
inline constexpr std::uint32_t alarm_header_min = 12;
inline constexpr std::uint32_t channel_entry_size = 80;
inline constexpr std::uint32_t channel_table_offset = 16;

// The two kinds of record area, and the header section that gives each its geometry.
enum class area_kind : std::uint8_t { data, alarm };
inline constexpr std::uint32_t area_tag(area_kind k) { return k == area_kind::data ? tag_data : tag_alrm; }
inline constexpr std::uint32_t header_tag(area_kind k) { return k == area_kind::data ? tag_dhdr : tag_ahdr; }

// A time-zone offset the job header may state: -1 (none), or within a day either way.
inline constexpr std::int32_t timezone_none = -1;
inline constexpr bool timezone_is_valid(std::int32_t minutes) { return minutes >= -1439 && minutes <= 1439; }
// What a job header's offset says: no zone, a zone, or a value that is neither (a diagnostic).
enum class timezone_state : std::uint8_t { none, valid, bad };
inline constexpr timezone_state timezone_state_of(std::int32_t minutes) {
  if (minutes == timezone_none) return timezone_state::none;
  return timezone_is_valid(minutes) ? timezone_state::valid : timezone_state::bad;
}

// The job header (HDR1), its texts as stored (up to their first NUL or full width).
struct job_header {
  std::string_view name;           // 16 bytes
  const std::uint8_t* digest = nullptr;  // 20 raw bytes of the SHA-1 digest
  std::uint32_t schedule = 0;      // its low 8 bits are a character code
  std::int32_t timezone_minutes = 0;  // -1: none
  timezone_state timezone = timezone_state::valid;  // of timezone_minutes
  std::string_view schedule_text;  // 16 bytes
  std::string_view serial;         // 12 bytes
};
inline constexpr std::size_t digest_size = 20;

// Where a record area's ring stands: the first three fields of a DHDR or AHDR body.
struct record_geometry {
  std::uint32_t bytes_per_record = 0;
  std::uint32_t oldest = 0;  // negative as a signed number: the area holds no records
  std::uint32_t newest = 0;
  bool holds_records() const { return static_cast<std::int32_t>(oldest) >= 0; }
};

// One entry of the channel table. The texts are views into the data header's body.
struct channel_entry {
  std::string_view name;            // 16 bytes
  std::string_view identifier;      // 16 bytes
  std::string_view units;           // 16 bytes, empty when its first byte is zero
  std::string_view format_field;    // as the channel line shows it: from byte 48 (8) or 49 (7)
  std::string_view format_spec;     // the raw 7 bytes from byte 49, NUL bytes included
  std::string_view name_extension;  // 8 bytes
  std::uint16_t datapoint_prefix = 0;
  std::uint8_t payload_length = 0;  // high byte of the datapoint prefix
};

// A DHDR read whole, decoded. The channel table is decoded only when it fits the body.
struct data_header {
  record_geometry geometry;
  std::uint32_t channel_count = 0;
  bool channels_fit = false;
  std::vector<channel_entry> channels;
  // 10 plus every channel's payload and prefix: the record size the table asks for.
  std::uint64_t table_record_size = 0;
  // Each channel's key, unique within the table: its identifier where that is not empty, not
  // taken by an earlier channel and not of the form "#<digits>"; otherwise "#" and its index.
  std::vector<std::string> keys;
  // Each channel's name as every form shows it: the name, then its extension.
  std::vector<std::string> names;
  // Where each channel's datapoint lies in a record whose datapoints before it are whole.
  std::vector<std::uint32_t> datapoint_at;
  // The channels whose values the walk hands out, in the order chosen (selection.h): every
  // channel in table order unless a selection names some.
  std::vector<std::uint32_t> chosen;
  // Under a selection of channels, per chosen channel the position of the key that named it.
  std::vector<std::uint32_t> chosen_keys;
  bool every_channel = true;  // chosen is every channel in table order
  // Every channel's payload is four bytes: a kind-8 record of the table is a run of 6-byte
  // datapoints, which the record decoder reads by a straight loop where they hold floats.
  bool four_byte_payloads = false;
};

}  // namespace kwz
