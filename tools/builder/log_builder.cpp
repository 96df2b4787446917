/*
 * Assembles binary log files from small byte strings, each function returning a new blob that the
 * next one wraps. Integer and text helpers feed the header bodies and records, cat joins them, and
 * section puts a tag and a big-endian length in front. Apart from the tag's size nothing is
 * validated, so tests can also build counts, sizes and lengths that disagree. Nothing is shared
 * between calls; only write_file touches the disk.
 */
#include "builder/log_builder.h"

#include <bit>
#include <cstdio>
#include <stdexcept>

namespace kwz::test {

bool write_file(const std::string& path, const blob& content) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  // fclose comes first in the condition so that the file is closed even after a short write. Its
  // result counts too, because buffered bytes may reach the disk only then.
  return std::fclose(f) == 0 && written;
}

blob cat(std::initializer_list<blob> parts) { return cat(std::vector<blob>(parts)); }

blob cat(const std::vector<blob>& parts) {
  blob out;
  for (const blob& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

blob be16(std::uint16_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }

blob be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

blob be64(std::uint64_t v) { return cat({be32(static_cast<std::uint32_t>(v >> 32)), be32(static_cast<std::uint32_t>(v))}); }

blob text(std::string_view s, std::size_t width) {
  blob out(width, 0);
  // A text that fills the width gets no closing NUL: "every" in 4 bytes becomes "ever".
  for (std::size_t i = 0; i < width && i < s.size(); ++i) out[i] = static_cast<std::uint8_t>(s[i]);
  return out;
}

blob bytes(std::initializer_list<int> values) {
  blob out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

blob repeat(std::uint8_t value, std::size_t count) { return blob(count, value); }

blob section_header(std::string_view tag, std::uint32_t length) {
  if (tag.size() != 4) throw std::invalid_argument("a tag has four bytes");
  return cat({text(tag, 4), be32(length)});
}

blob section(std::string_view tag, const blob& body) {
  // The length counts the body without the 8 bytes of tag and length, so an empty body gives 0.
  return cat({section_header(tag, static_cast<std::uint32_t>(body.size())), body});
}

blob container(std::initializer_list<blob> sections) { return container(std::vector<blob>(sections)); }

blob container(const std::vector<blob>& sections) { return section("QZQZ", cat(sections)); }

blob job_body(const job_fields& f) {
  blob body = cat({text(f.name, 16), text(std::string(f.digest.begin(), f.digest.end()), 20), be32(f.schedule),
                   be32(static_cast<std::uint32_t>(f.timezone)), text(f.schedule_text, 16), text(f.serial, 12)});
  // The fields add up to 16 + 20 + 4 + 4 + 16 + 12 = 72 bytes; a smaller length cuts them off, a
  // larger one adds zeros.
  body.resize(f.length, 0);
  return body;
}

blob channel_entry(const channel& c) {
  // The braces make a blob of one byte with this value; parentheses would make that many zeros.
  // The whole entry is 80 bytes, with the format at 48 and the prefix at 66.
  blob fmt = cat({blob{c.format_lead}, text(c.format, 7)});
  return cat({text(c.name, 16), text(c.identifier, 16), text(c.units, 16), fmt, text(c.extension, 8), be16(c.reserved),
              be16(c.prefix), blob(12, 0)});
}

blob data_header_body(const geometry& g, const std::vector<channel>& channels, std::int64_t count, std::size_t length) {
  // A negative count means the table's own size; any other value is written as given, even if the
  // table has more or fewer entries.
  std::uint32_t n = count < 0 ? static_cast<std::uint32_t>(channels.size()) : static_cast<std::uint32_t>(count);
  std::vector<blob> parts = {be32(g.bytes_per_record), be32(g.oldest), be32(g.newest), be32(n)};
  for (const channel& c : channels) parts.push_back(channel_entry(c));
  blob body = cat(parts);
  if (body.size() < length) body.resize(length, 0);
  return body;
}

blob alarm_header_body(const geometry& g, std::size_t length) {
  blob body = cat({be32(g.bytes_per_record), be32(g.oldest), be32(g.newest)});
  body.resize(length, 0);
  return body;
}

datapoint float_point(float v, std::uint8_t status) { return {4, 1, status, be32(std::bit_cast<std::uint32_t>(v))}; }

datapoint int_point(std::int32_t v, std::uint8_t status) { return {4, 2, status, be32(static_cast<std::uint32_t>(v))}; }

datapoint text_point(std::string_view s, std::uint8_t length) { return {length, 3, 1, text(s, length)}; }

datapoint timestamp_point(std::uint64_t v) { return {8, 4, 1, be64(v)}; }

datapoint duration_point(std::uint64_t v) { return {8, 5, 1, be64(v)}; }

datapoint with_offset(datapoint p, std::uint32_t offset) {
  p.payload = cat({be32(offset), p.payload});
  // The length is a single byte, so a payload above 251 bytes would wrap here: 252 + 4 becomes 0.
  p.length = static_cast<std::uint8_t>(p.length + 4);
  return p;
}

blob datapoint_bytes(const datapoint& p) {
  // Type 2 with status 1 packs into 0x21, so int_point(7) becomes 04 21 00 00 00 07.
  return cat({blob{p.length, static_cast<std::uint8_t>((p.type << 4) | (p.status & 0x0f))}, p.payload});
}

blob data_record(std::uint8_t kind, std::uint64_t timestamp, const std::vector<datapoint>& points, std::size_t size,
                 std::uint8_t first_byte) {
  std::vector<blob> parts = {blob{first_byte, static_cast<std::uint8_t>(kind << 4)}, be64(timestamp)};
  for (const datapoint& p : points) parts.push_back(datapoint_bytes(p));
  blob out = cat(parts);
  if (out.size() < size) out.resize(size, 0);
  return out;
}

blob alarm_record(std::size_t size, std::uint64_t timestamp, std::uint8_t number, std::uint8_t transition,
                  std::string_view message) {
  // The fixed part is 2 + 8 + 2 = 12 bytes, and the check on size keeps size - 12 from wrapping
  // below that. The length byte holds size - 2 only up to a size of 257.
  blob out = cat({blob{static_cast<std::uint8_t>(size - 2), 0x70}, be64(timestamp), blob{number, transition},
                  text(message, size > 12 ? size - 12 : 0)});
  out.resize(size, 0);
  return out;
}

blob area(std::string_view tag, const std::vector<blob>& records, std::size_t length) {
  blob body = cat(records);
  if (body.size() < length) body.resize(length, 0);
  return section(tag, body);
}

namespace {
// Days from 1970-01-01 to the given date in the proleptic Gregorian calendar.
std::int64_t days_from_civil(int y, int m, int d) {
  // January and February count as the end of the previous year, which puts the leap day last. For
  // 1970-01-01 that gives year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080
  // is 719468, so the result is 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
}  // namespace

std::uint64_t at_time(int year, int month, int day, int hour, int minute, int second, std::uint32_t micros) {
  // The day difference is 64-bit, which keeps the product from overflowing. Out-of-range times
  // simply carry over, and a date before 1989 turns into a huge unsigned value.
  const std::int64_t seconds =
      (days_from_civil(year, month, day) - days_from_civil(1989, 1, 1)) * 86400 + hour * 3600 + minute * 60 + second;
  return static_cast<std::uint64_t>(seconds) * 1000000u + micros;
}

}  // namespace kwz::test
