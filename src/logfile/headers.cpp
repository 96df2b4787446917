/*
 * Turns the bodies of HDR1, DHDR and AHDR sections into structs, reading big-endian numbers and
 * fixed-width texts at set offsets. Texts and the job digest point into the body, so it must
 * outlive the result; only channel keys and names are strings of their own. The fixed fields are
 * read without a length check, so the body must already have its minimum size; only the channel
 * table is measured against it.
 */
#include "logfile/headers.h"

#include <string>
#include <unordered_set>

#include "logfile/byte_order.h"

namespace kwz {

namespace {

// Job header layout.
constexpr std::size_t job_name_at = 0, job_name_width = 16;
constexpr std::size_t digest_at = 16;
constexpr std::size_t schedule_at = 36;
constexpr std::size_t timezone_at = 40;
constexpr std::size_t schedule_text_at = 44, schedule_text_width = 16;
constexpr std::size_t serial_at = 60, serial_width = 12;

// Data header layout.
constexpr std::size_t channel_count_at = 12;

// Channel entry layout.
constexpr std::size_t name_at = 0, name_width = 16;
constexpr std::size_t identifier_at = 16, identifier_width = 16;
constexpr std::size_t units_at = 32, units_width = 16;
constexpr std::size_t format_at = 48, format_width = 8;
constexpr std::size_t extension_at = 56, extension_width = 8;
constexpr std::size_t datapoint_prefix_at = 66;

channel_entry decode_channel(const std::uint8_t* e) {
  channel_entry c;
  c.name = fixed_text(e + name_at, name_width);
  c.identifier = fixed_text(e + identifier_at, identifier_width);
  c.units = fixed_text(e + units_at, units_width);
  // The channel line shows the format field from byte 48 when that byte is set; the field's
  // own 8 bytes bound it either way.
  c.format_field = e[format_at] != 0 ? fixed_text(e + format_at, format_width)
                                     : fixed_text(e + format_at + 1, format_width - 1);
  c.format_spec = {reinterpret_cast<const char*>(e + format_at + 1), format_width - 1};
  c.name_extension = fixed_text(e + extension_at, extension_width);
  c.datapoint_prefix = load_be16(e + datapoint_prefix_at);
  // A prefix of 0x0408 gives a payload length of 4.
  c.payload_length = static_cast<std::uint8_t>(c.datapoint_prefix >> 8);
  return c;
}

// A "#" followed by digits only. A lone "#" does not count, and cannot clash with a generated key,
// which has at least one digit.
bool has_index_form(std::string_view identifier) {
  if (identifier.size() < 2 || identifier[0] != '#') return false;
  return identifier.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

// Refusing identifiers of the index form keeps them from clashing with a generated key.
// Identifiers "T1", "T1", "" and "#0" give "T1", "#1", "#2" and "#3". The set holds views into the
// body, so growth of the key list does not disturb it.
std::vector<std::string> channel_keys(const std::vector<channel_entry>& channels) {
  std::vector<std::string> keys;
  keys.reserve(channels.size());
  std::unordered_set<std::string_view> seen;
  for (std::size_t j = 0; j < channels.size(); ++j) {
    const std::string_view identifier = channels[j].identifier;
    if (!identifier.empty() && !has_index_form(identifier) && seen.insert(identifier).second) {
      keys.emplace_back(identifier);
    } else {
      std::string& key = keys.emplace_back(1, '#');
      key += std::to_string(j);
    }
  }
  return keys;
}

}  // namespace

job_header decode_job_header(std::span<const std::uint8_t> body) {
  const std::uint8_t* h = body.data();
  job_header j;
  j.name = fixed_text(h + job_name_at, job_name_width);
  j.digest = h + digest_at;
  j.schedule = load_be32(h + schedule_at);
  // 0xFFFFFFFF becomes -1 here, which timezone_state_of takes as no zone.
  j.timezone_minutes = static_cast<std::int32_t>(load_be32(h + timezone_at));
  j.timezone = timezone_state_of(j.timezone_minutes);
  j.schedule_text = fixed_text(h + schedule_text_at, schedule_text_width);
  j.serial = fixed_text(h + serial_at, serial_width);
  return j;
}

// Values pass through unchecked: an oldest of 0xFFFFFFFF stays so, and holds_records then reads it
// as negative.
record_geometry decode_geometry(std::span<const std::uint8_t> body) {
  const std::uint8_t* b = body.data();
  return {load_be32(b), load_be32(b + 4), load_be32(b + 8)};
}

data_header decode_data_header(std::span<const std::uint8_t> body) {
  data_header h;
  h.geometry = decode_geometry(body);
  h.channel_count = load_be32(body.data() + channel_count_at);
  // In 64 bits, so that no count can wrap into a table that seems to fit.
  h.channels_fit = body.size() >= channel_table_offset + std::uint64_t{channel_entry_size} * h.channel_count;
  // Leaving before the reserves keeps a damaged count from asking for huge memory. Geometry and
  // count stay set, the lists empty and table_record_size 0.
  if (!h.channels_fit) return h;
  h.channels.reserve(h.channel_count);
  h.datapoint_at.reserve(h.channel_count);
  h.chosen.reserve(h.channel_count);
  h.table_record_size = 10;  // record prefix and timestamp
  for (std::uint32_t j = 0; j < h.channel_count; ++j) {
    const channel_entry& c =
        h.channels.emplace_back(decode_channel(body.data() + channel_table_offset + std::size_t{channel_entry_size} * j));
    // At most 13,107 channels of 257 bytes each: no position overflows.
    h.datapoint_at.push_back(static_cast<std::uint32_t>(h.table_record_size));
    h.chosen.push_back(j);
    // The 2 is the datapoint's prefix: payloads of 4 and 8 bytes put datapoints at 10 and 16, and
    // the size at 26.
    h.table_record_size += std::uint64_t{c.payload_length} + 2;
  }
  // An empty table must start as false, since the loop would leave true standing.
  h.four_byte_payloads = h.channel_count > 0;
  for (const channel_entry& c : h.channels) h.four_byte_payloads = h.four_byte_payloads && c.payload_length == 4;
  h.keys = channel_keys(h.channels);
  h.names.reserve(h.channels.size());
  for (const channel_entry& c : h.channels) h.names.emplace_back(c.name).append(c.name_extension);
  return h;
}

}  // namespace kwz
