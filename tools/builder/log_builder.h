// Builds log files for tests from a readable description: sections, containers, header bodies
// and records, each a few lines, instead of hex blobs.
//
//   blob file = container({
//       job_header({.name = "JOB1", .timezone = 330}),
//       data_header({.bytes_per_record = 16, .oldest = 0, .newest = 1}, {channel{.name = "Temp", .prefix = 0x0401}}),
//       data_area(32, {data_record(8, 0, {float_point(12.5f)}, 16), ...}),
//       section("EOF!", {})});
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kwz::test {

using blob = std::vector<std::uint8_t>;

// Writes `content` to the file `path` (the name as the system's fopen takes it), replacing it;
// false when it cannot, with errno telling why.
bool write_file(const std::string& path, const blob& content);

// Concatenates byte strings.
blob cat(std::initializer_list<blob> parts);
blob cat(const std::vector<blob>& parts);

// Big-endian integers and fixed-width texts (padded with NUL bytes, cut at the width).
blob be16(std::uint16_t v);
blob be32(std::uint32_t v);
blob be64(std::uint64_t v);
blob text(std::string_view s, std::size_t width);
blob bytes(std::initializer_list<int> values);
blob repeat(std::uint8_t value, std::size_t count);

// A section: 4-byte tag, length, body. The length may be given apart from the body, to build
// sections whose length lies.
blob section(std::string_view tag, const blob& body);
blob section_header(std::string_view tag, std::uint32_t length);

// A QZQZ container whose length covers exactly the sections given.
blob container(std::initializer_list<blob> sections);
blob container(const std::vector<blob>& sections);

struct job_fields {
  std::string name = "JOB1";
  blob digest = blob(20, 0xab);
  std::uint32_t schedule = 'C';
  std::int32_t timezone = -1;
  std::string schedule_text = "every 10s";
  std::string serial = "SN-0042";
  std::size_t length = 72;  // body length; bytes past 72 are zero
};
blob job_body(const job_fields& f);
inline blob job_header(const job_fields& f) { return section("HDR1", job_body(f)); }

struct channel {
  std::string name = "Temp";
  std::string identifier = "CH1";
  std::string units;
  std::string format;        // the format spec, from byte 49 of the entry (7 bytes)
  std::uint8_t format_lead = 0;  // byte 48 of the entry
  std::string extension;
  std::uint16_t reserved = 0;  // the 16-bit field at offset 64
  std::uint16_t prefix = 0x0401;  // high byte: payload length of the channel's datapoints
};
blob channel_entry(const channel& c);

struct geometry {
  std::uint32_t bytes_per_record = 0;
  std::uint32_t oldest = 0;
  std::uint32_t newest = 0;
};
// A DHDR body: geometry, channel count (that of the table unless given), the table, and
// optional padding up to `length` bytes (at least 96 unless given smaller).
blob data_header_body(const geometry& g, const std::vector<channel>& channels, std::int64_t count = -1,
                      std::size_t length = 96);
inline blob data_header(const geometry& g, const std::vector<channel>& channels, std::int64_t count = -1,
                        std::size_t length = 96) {
  return section("DHDR", data_header_body(g, channels, count, length));
}
blob alarm_header_body(const geometry& g, std::size_t length = 12);
inline blob alarm_header(const geometry& g, std::size_t length = 12) {
  return section("AHDR", alarm_header_body(g, length));
}

// A datapoint: payload length L, type (high 4 bits), status (low 4 bits), then the payload
// (time offset first in kind-6 records).
struct datapoint {
  std::uint8_t length = 4;
  std::uint8_t type = 1;
  std::uint8_t status = 1;
  blob payload;
};
datapoint float_point(float v, std::uint8_t status = 1);
datapoint int_point(std::int32_t v, std::uint8_t status = 1);
datapoint text_point(std::string_view s, std::uint8_t length);
datapoint timestamp_point(std::uint64_t v);
datapoint duration_point(std::uint64_t v);
// The kind-6 form of a datapoint: the time offset before its value, L grown by 4.
datapoint with_offset(datapoint p, std::uint32_t offset);
blob datapoint_bytes(const datapoint& p);

// A data record: byte 0 (not interpreted), kind in the high 4 bits of byte 1, timestamp, then the
// datapoints; padded with zeros to `size` bytes when that is larger.
blob data_record(std::uint8_t kind, std::uint64_t timestamp, const std::vector<datapoint>& points,
                 std::size_t size = 0, std::uint8_t first_byte = 0x08);
// An alarm record of `size` bytes: length byte size - 2, kind 7, timestamp, number, transition, text.
blob alarm_record(std::size_t size, std::uint64_t timestamp, std::uint8_t number, std::uint8_t transition,
                  std::string_view text);

// A record area: the records one after another, padded with zeros to `length` bytes.
blob area(std::string_view tag, const std::vector<blob>& records, std::size_t length);

// Microseconds from 1989-01-01 00:00:00 to the given UTC date and time.
std::uint64_t at_time(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                      std::uint32_t micros = 0);

}  // namespace kwz::test
