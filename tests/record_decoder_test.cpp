// The record decoder's straight loop for tables of four-byte payloads: every record, whole or
// cut, plain floats or not, comes out as the general reading gives it, with every channel and
// with chosen ones.
#include "logfile/record_decoder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "builder/log_builder.h"
#include "logfile/headers.h"

namespace kwz::test {
namespace {

// A data header of the table as decoded, its body just long enough for it.
kwz::data_header header_of(std::uint32_t size, const std::vector<channel>& channels) {
  // The body takes 16 bytes and 80 more for each channel, so four channels give 336 and an empty
  // table 16.
  return decode_data_header(data_header_body({size, 0, 0}, channels, -1, 16 + 80 * channels.size()));
}

// Every call the decoder makes, as text.
struct recording_visitor {
  // Each call appends one line, so comparing two of these strings checks the order and number of
  // calls as well as their values.
  std::string calls;
  void diagnostic(const problem& p) { calls += "diagnostic " + std::to_string(static_cast<int>(p.kind)) + "\n"; }
  void data_record_begin(const data_record_head& h) {
    calls += "begin " + std::to_string(h.prefix) + " " + std::to_string(h.timestamp) + "\n";
  }
  void datapoint_value(const kwz::datapoint& d) {
    char line[160];
    // A payload is shown by its size and its first and last bytes: -2.25f is c0 10 00 00 in the
    // record and prints as c000. The size test keeps the last index from wrapping round when the
    // size is zero.
    std::snprintf(line, sizeof line, "point %u prefix %04x type %u status %u kind %d offset %u size %zu value %02x%02x\n",
                  d.channel, d.prefix, d.type, d.status, static_cast<int>(d.kind), d.offset_us, d.value_size,
                  d.value[0], d.value[d.value_size > 0 ? d.value_size - 1 : 0]);
    calls += line;
  }
  void data_record_end(record_fault fault, std::uint16_t value) {
    calls += "end " + std::to_string(static_cast<int>(fault)) + " " + std::to_string(value) + "\n";
  }
  void alarm(const kwz::alarm_record&) { calls += "alarm\n"; }
};
static_assert(record_visitor<recording_visitor>);

// A new visitor for each call keeps the text to one record, and the fixed place gives both
// readings the same position.
std::string decoded(const blob& record, const kwz::data_header& h) {
  recording_visitor v;
  decode_data_record(record, h, record_place{0, 0}, v);
  return v.calls;
}

TEST(RecordDecoder, FloatTableLoopGivesWhatTheGeneralReadingGives) {
  const std::vector<channel> channels(4, channel{.prefix = 0x0411});
  // Ten bytes come before the first datapoint, then a two-byte prefix and four bytes of payload
  // for each channel: 34 in all.
  const std::uint32_t size = 10 + 4 * 6;
  kwz::data_header plan = header_of(size, channels);
  // Were the flag not set here, both headers would take the same path and the comparisons below
  // would prove nothing.
  ASSERT_TRUE(plan.four_byte_payloads);
  kwz::data_header general = plan;
  general.four_byte_payloads = false;

  const datapoint f1 = float_point(1.5f), f2 = float_point(-2.25f), f3 = float_point(3e10f), f4 = float_point(4e-3f);
  // Cut to 25 bytes, the record keeps two whole datapoints and three of the third's six bytes.
  blob cut = data_record(8, 1000, {f1, f2, f3, f4});
  cut.resize(10 + 12 + 3);
  struct row {
    const char* what;
    blob record;
  };
  // The plain record must stay first, as the check after the loops takes it by index.
  const row rows[] = {
      {"plain floats", data_record(8, 1000, {f1, f2, f3, f4}, size)},
      {"plain floats and spare bytes", data_record(8, 1000, {f1, f2, f3, f4}, size + 7)},
      {"a status in the middle", data_record(8, 1000, {f1, float_point(0, 3), f3, f4}, size)},
      {"an unlisted status last", data_record(8, 1000, {f1, f2, f3, float_point(0, 9)}, size)},
      {"an integer in the middle", data_record(8, 1000, {f1, int_point(-7), f3, f4}, size)},
      {"a text of four bytes first", data_record(8, 1000, {text_point("ABCD", 4), f2, f3, f4}, size)},
      {"a bad payload length", data_record(8, 1000, {f1, f2, datapoint{5, 1, 1, {1, 2, 3, 4, 5}}, f4})},
      {"cut inside the third datapoint", cut},
      {"only the timestamp", data_record(8, 1000, {})},
      {"kind 6 with offsets", data_record(6, 1000, {with_offset(f1, 5), with_offset(f2, 6)})},
      {"a bad record kind", data_record(8, 1000, {f1, f2, f3, f4}, size, 0x38)},
  };
  // All channels go first, because the second pass changes both headers in place and the last
  // check relies on the choice it leaves behind.
  for (const bool every : {true, false}) {
    if (!every) {
      for (kwz::data_header* h : {&plan, &general}) {
        // Chosen out of table order on purpose: channel 3 must be reported before channel 1.
        h->chosen = {3, 1};
        h->every_channel = false;
      }
    }
    for (const row& r : rows) {
      EXPECT_EQ(decoded(r.record, plan), decoded(r.record, general)) << r.what << (every ? "" : ", chosen channels");
    }
  }
  // The loop's own output, spelled out once: the chosen channels of a plain record.
  EXPECT_EQ(decoded(rows[0].record, plan),
            "begin 2176 1000\n"
            "point 3 prefix 0411 type 1 status 1 kind 0 offset 0 size 4 value 3b6f\n"
            "point 1 prefix 0411 type 1 status 1 kind 0 offset 0 size 4 value c000\n"
            "end 0 0\n");
}

TEST(RecordDecoder, OnlyTablesOfFourBytePayloadsGetTheLoop) {
  EXPECT_TRUE(header_of(34, std::vector<channel>(4, channel{.prefix = 0x0421})).four_byte_payloads);
  // One channel with another prefix is enough to rule out the whole table.
  EXPECT_FALSE(header_of(34, {channel{.prefix = 0x0411}, channel{.prefix = 0x0811}}).four_byte_payloads);
  // An empty table has no channel that breaks the rule, yet it must not get the loop either.
  EXPECT_FALSE(header_of(10, {}).four_byte_payloads);
}

}  // namespace
}  // namespace kwz::test
