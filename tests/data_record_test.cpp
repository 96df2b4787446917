// Data records: values by type and format spec, statuses, the verbose forms, and records whose
// datapoints do not fit.
#include <gtest/gtest.h>

#include "support/harness.h"

namespace kwz::test {
namespace {

// The line printed for one record (kind 8 unless given) over the given channels.
std::string record_line(const std::vector<channel>& channels, const blob& record,
                        const std::vector<std::string>& options = {"-d"}) {
  // The last argument to data_header is 16 plus 80 per channel, with an empty list counted as one
  // channel. None and one therefore both give 96, while three give 256, so offsets printed in
  // messages depend on the channel count.
  blob file = container({data_header({static_cast<std::uint32_t>(record.size()), 0, 0}, channels, -1,
                                     16 + 80 * (channels.empty() ? 1 : channels.size())),
                         area("DATA", {record}, record.size())});
  std::string out = dump(file, options).out;
  // substr throws when the output is empty, so a dump that prints nothing ends the test as a
  // failure instead of yielding an empty line.
  return out.substr(1);  // after the file's blank line
}

// Wraps one datapoint in a kind-8 record stamped 0, which prints as the start of 1989, and cuts
// that 24-character timestamp off. What remains starts with the ", " separator and ends with the
// newline. It suits only options without -v, since the verbose form puts an index and prefix
// before the timestamp.
std::string value_of(const channel& c, const datapoint& p, const std::vector<std::string>& options = {"-d"}) {
  std::string line = record_line({c}, data_record(8, 0, {p}), options);
  const std::string head = "1989/01/01 00:00:00.0000";
  // A message in place of the timestamp, or a line shorter than it, comes back whole, so the
  // failed comparison shows what was printed.
  if (line.compare(0, head.size(), head) != 0) return "unexpected: " + line;
  return line.substr(head.size());
}

// The high byte of the prefix is the datapoint's length and has to match the datapoint under test:
// 0x0401 suits 4-byte values, and timestamps or durations need 0x0801. The low byte is not
// compared, so one channel serves every type of that length.
channel with_spec(const std::string& spec, std::uint16_t prefix = 0x0401) {
  return channel{.format = spec, .prefix = prefix};
}

TEST(DataRecord, FloatByFormatSpec) {
  struct row {
    std::string spec;
    float value;
    const char* shown;
  };
  // Exponents have three digits, as in E+001. F0 turns 2.5 into 2 because the tie goes to the even
  // digit, and negative zero keeps its sign. Specs such as M4 and junk give the same text as an
  // empty one. The ".5" row passes an explicit length of 3 so that the NUL stays inside the
  // string.
  const row rows[] = {
      {"F2", 12.5f, ", 12.50\n"},
      {"", 12.5f, ", 12.5\n"},
      {"E3", 12.5f, ", 1.250E+001\n"},
      {"M4", 12.5f, ", 12.5\n"},
      {".1f", 12.5f, ", 12.5\n"},
      {".2E", 12.5f, ", 1.25E+001\n"},
      {".4G", 0.0000345f, ", 3.45E-005\n"},
      {std::string(".5\0", 3), 12.5f, ", 12.5\n"},
      {"", 1e10f, ", 1e+010\n"},
      {"F0", 2.5f, ", 2\n"},
      {"junk", -0.0f, ", -0\n"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(value_of(with_spec(r.spec), float_point(r.value)), r.shown) << r.spec;
  }
}

TEST(DataRecord, IgnoreFormatUsesTheDefaultConversion) {
  EXPECT_EQ(value_of(with_spec("F2"), float_point(12.5f), {"-d", "-i"}), ", 12.5\n");
  // With the D spec ignored, the time of day is printed after the date.
  EXPECT_EQ(value_of(with_spec("D", 0x0801), timestamp_point(at_time(2024, 3, 5, 14, 7, 9)), {"-d", "-i"}),
            ", 2024/03/05 14:07:09.0000\n");
}

TEST(DataRecord, ValuesByType) {
  struct row {
    const char* what;
    channel c;
    datapoint p;
    const char* shown;
  };
  // Integers are stored high byte first, so ff ff ff fe is -2, while the raw form prints its four
  // bytes reversed: 12 34 56 78 becomes ?78563412. Text stops at its first NUL or at the payload's
  // end, and tab, 0x1f, 0x80 and 0xe9 each become a space while 0x7f is kept. Times are in
  // microseconds rounded to four decimals: 1234567 gives 1.2346, and 999949 is the largest
  // fraction that still shows .9999. Durations have no day field, so 400 days print as 9600 hours.
  const row rows[] = {
      {"integer", with_spec(""), int_point(-2), ", -2\n"},
      {"integer bytes", with_spec(""), datapoint{4, 2, 1, bytes({0xff, 0xff, 0xff, 0xfe})}, ", -2\n"},
      {"text with a tab", with_spec("", 0x0801), datapoint{8, 3, 1, bytes({'A', 'B', 9, 'C', 0, 0, 0, 0})},
       ", \"AB C\"\n"},
      {"text without NUL", with_spec("", 0x0401), text_point("WXYZ", 4), ", \"WXYZ\"\n"},
      {"text bytes", with_spec("", 0x0401), datapoint{4, 3, 1, bytes({0x7f, 0x80, 0xe9, 0x1f})}, ", \"\x7f   \"\n"},
      {"timestamp full", with_spec("", 0x0801), timestamp_point(at_time(2024, 2, 29, 23, 59, 59, 999949)),
       ", 2024/02/29 23:59:59.9999\n"},
      {"timestamp time only", with_spec("T", 0x0801), timestamp_point(1234567), ", 00:00:01.2346\n"},
      {"timestamp date only", with_spec("abc", 0x0801), timestamp_point(1234567), ", 1989/01/01\n"},
      {"duration", with_spec("", 0x0801), duration_point(3723000000ull), ", 1:02:03.0000\n"},
      {"duration of 400 days", with_spec("", 0x0801), duration_point(400ull * 86400 * 1000000), ", 9600:00:00.0000\n"},
      {"unlisted type", with_spec(""), datapoint{4, 7, 1, bytes({0x12, 0x34, 0x56, 0x78})}, ", ?78563412\n"},
      {"type 0", with_spec(""), datapoint{4, 0, 1, bytes({1, 0, 0, 0})}, ", ?00000001\n"},
  };
  for (const row& r : rows) EXPECT_EQ(value_of(r.c, r.p), r.shown) << r.what;
}

TEST(DataRecord, Statuses) {
  struct row {
    std::uint8_t status;
    const char* shown;
  };
  // Five statuses print a name and the others listed here print the raw payload. Status 1, the one
  // that lets a value be formatted by its type, is left to the value tests.
  const row rows[] = {
      {2, "NotYetSet"}, {3, "Overrange"},   {4, "Underrange"}, {7, "RefError"},   {11, "Discontinuity"},
      {0, "?78563412"}, {5, "?78563412"},   {6, "?78563412"},  {8, "?78563412"},  {9, "?78563412"},
      {10, "?78563412"}, {12, "?78563412"}, {15, "?78563412"},
  };
  for (const row& r : rows) {
    // The type does not matter for these.
    for (std::uint8_t type : {1, 3, 4}) {
      // The payload is 4 bytes even for type 4, whose values take 8. The status is therefore acted
      // on before the type's width matters; with status 1 the same length is reported as too
      // short.
      datapoint p{4, type, r.status, bytes({0x12, 0x34, 0x56, 0x78})};
      EXPECT_EQ(value_of(with_spec(""), p), std::string(", ") + r.shown + "\n") << int(r.status) << " " << int(type);
    }
  }
}

TEST(DataRecord, VerboseKindSixRecord) {
  channel c{.prefix = 0x0821};
  // The datapoint is 8 bytes long, 4 for the offset and 4 for the integer, hence the channel
  // prefix 0x0821. The offset of 1500000 microseconds prints as T+1.5000, and only in the verbose
  // form. The final 0x06 becomes the record's first byte, giving the prefix 0660.
  blob record = data_record(6, at_time(2020, 1, 2, 3, 4, 5), {with_offset(int_point(7), 1500000)}, 0, 0x06);
  EXPECT_EQ(record_line({c}, record, {"-v", "-d"}), "1 records\n    0: 0660,2020/01/02 03:04:05.0000, 0821,T+1.5000,7\n");
  EXPECT_EQ(record_line({c}, record, {"-d"}), "2020/01/02 03:04:05.0000, 7\n");
}

TEST(DataRecord, VerboseKindEightRecordHasNoOffset) {
  // The verbose prefixes come from the datapoints: 0411 is length 4, type 1, status 1, and 0421
  // differs only in its type.
  blob record = data_record(8, 0, {float_point(1.5f), int_point(3)});
  EXPECT_EQ(record_line({channel{}, channel{.identifier = "CH2"}}, record, {"-v", "-d"}),
            "1 records\n    0: 0880,1989/01/01 00:00:00.0000, 0411,1.5, 0421,3\n");
}

TEST(DataRecord, NoChannelsGivesTheTimestampOnly) {
  // Ten bytes are exactly the 2-byte prefix and the 8-byte timestamp.
  EXPECT_EQ(record_line({}, data_record(8, 0, {}, 10)), "1989/01/01 00:00:00.0000\n");
}

TEST(DataRecord, BadRecordPrefix) {
  // Kind 7 sits in the upper half of the second prefix byte, so with 0x12 as the first byte the
  // message shows 1270. No timestamp or value follows it.
  blob record = data_record(7, 0, {int_point(1)}, 0, 0x12);
  // The area's body starts at 0x78 in this file.
  EXPECT_EQ(record_line({channel{}}, record), "?1270 Bad record prefix (at 0x78)\n");
  EXPECT_EQ(record_line({channel{}}, record, {"-v", "-d"}), "1 records\n    0: ?1270 Bad record prefix (at 0x78)\n");
}

TEST(DataRecord, BadDatapointPrefixEndsTheLine) {
  // The second datapoint is 8 bytes long where its channel says 4. The message follows the first
  // value with no separator, and the third value is dropped because its position can no longer be
  // relied on. The record has 32 bytes against the 28 its channels call for, and being longer
  // brings no CMAP message.
  blob record = data_record(8, 0, {int_point(1), datapoint{8, 2, 1, be64(5)}, int_point(3)});
  std::vector<channel> three = {channel{}, channel{}, channel{}};
  EXPECT_EQ(record_line(three, record), "1989/01/01 00:00:00.0000, 1?0821 Bad datapoint prefix\n");
  // The low byte of the channel's prefix is not compared.
  blob other_low = data_record(8, 0, {datapoint{4, 2, 9, be32(1)}});
  // Status 9 gives the datapoint the prefix 0x0429, accepted against 0x04ff because the lengths
  // agree. The value then appears in raw form, with its bytes reversed.
  EXPECT_EQ(record_line({channel{.prefix = 0x04ff}}, other_low), "1989/01/01 00:00:00.0000, ?01000000\n");
}

TEST(DataRecord, DatapointsThatDoNotFitTheRecord) {
  struct row {
    const char* what;
    std::vector<channel> channels;
    blob record;
    const char* expected;
  };
  // The CMAP message needs a record shorter than its channels call for: 10 bytes of prefix and
  // timestamp, then 2 plus the length for each channel. The first row has 14 bytes against 18, the
  // second 18 against 20. In the later rows the sizes agree and only the value is too narrow, so
  // the datapoint's own prefix is reported instead.
  const row rows[] = {
      // Bytes per record 14: the second channel's datapoint header is missing.
      {"prefix past the end", {channel{.prefix = 0x0201}, channel{.prefix = 0x0201}},
       data_record(8, 0, {datapoint{2, 2, 2, bytes({0, 0})}}),
       "? CMAP length not consistent with bytes/rec value\n"
       "1989/01/01 00:00:00.0000, NotYetSet? Datapoint past end of record\n"},
      // The channel table promises 8 payload bytes, the record has room for 6.
      {"payload past the end", {channel{.prefix = 0x0801}}, cat({data_record(8, 0, {}), bytes({8, 0x21, 0, 0, 0, 0, 0, 0})}),
       "? CMAP length not consistent with bytes/rec value\n1989/01/01 00:00:00.0000? Datapoint past end of record\n"},
      // A kind-6 datapoint with L below 4 has no room for its offset.
      {"kind 6 without offset room", {channel{.prefix = 0x0201}}, data_record(6, 0, {datapoint{2, 2, 1, bytes({0, 7})}}),
       "1989/01/01 00:00:00.0000?0221 Datapoint too short\n"},
      // Values narrower than their type.
      {"float of 2 bytes", {channel{.prefix = 0x0201}}, data_record(8, 0, {datapoint{2, 1, 1, bytes({0x41, 0x48})}}),
       "1989/01/01 00:00:00.0000?0211 Datapoint too short\n"},
      {"timestamp of 4 bytes", {channel{.prefix = 0x0401}}, data_record(8, 0, {datapoint{4, 4, 1, be32(1)}}),
       "1989/01/01 00:00:00.0000?0441 Datapoint too short\n"},
      {"raw form of 3 bytes", {channel{.prefix = 0x0301}}, data_record(8, 0, {datapoint{3, 2, 5, bytes({1, 2, 3})}}),
       "1989/01/01 00:00:00.0000?0325 Datapoint too short\n"},
      // A status without a value needs no value bytes; an empty text is fine too.
      {"status of 0 bytes", {channel{.prefix = 0x0001}}, data_record(8, 0, {datapoint{0, 1, 3, {}}}),
       "1989/01/01 00:00:00.0000, Overrange\n"},
      {"empty text", {channel{.prefix = 0x0001}}, data_record(8, 0, {datapoint{0, 3, 1, {}}}),
       "1989/01/01 00:00:00.0000, \"\"\n"},
      {"kind 6 empty text", {channel{.prefix = 0x0401}}, data_record(6, 0, {datapoint{4, 3, 1, be32(0)}}),
       "1989/01/01 00:00:00.0000, \"\"\n"},
  };
  for (const row& r : rows) EXPECT_EQ(record_line(r.channels, r.record), r.expected) << r.what;
}

TEST(DataRecord, RecordsShorterThanTheirTimestamp) {
  struct row {
    blob record;
    const char* expected;
  };
  // The number in the too-short message is the record's size in hex, 1 and 9 here, not its prefix.
  // Nine bytes are one short of prefix plus timestamp. The last row is short as well, but its kind
  // is checked first.
  const row rows[] = {
      {bytes({0x08}), "?00000001 Record too short (at 0x78)\n"},
      {bytes({0x08, 0x80, 0, 0, 0, 0, 0, 0, 0}), "?00000009 Record too short (at 0x78)\n"},
      {bytes({0x08, 0x70, 0, 0}), "?0870 Bad record prefix (at 0x78)\n"},
  };
  for (const row& r : rows) {
    blob file = container({data_header({static_cast<std::uint32_t>(r.record.size()), 0, 0}, {}),
                           area("DATA", {r.record}, r.record.size())});
    std::string out = dump(file, {"-d"}).out;
    // The CMAP message comes first: a record this short cannot hold its timestamp.
    EXPECT_EQ(out, std::string("\n? CMAP length not consistent with bytes/rec value\n") + r.expected);
  }
}

TEST(DataRecord, ValueOneByteShortOfItsTypeBeforeAnotherDatapoint) {
  // The short value is the first of two datapoints, so the record's bytes go on after it and a
  // value read to its type's full width would take the next datapoint's first byte.
  struct row {
    const char* what;
    datapoint first;
    const char* expected;
  };
  // In the first row, reading four bytes would take the 04 that opens the next datapoint and print
  // 1796 instead of the message.
  const row rows[] = {
      {"integer of 3 bytes", datapoint{3, 2, 1, bytes({0, 0, 7})},
       "1989/01/01 00:00:00.0000?0321 Datapoint too short\n"},
      {"float of 3 bytes", datapoint{3, 1, 1, bytes({0x41, 0x48, 0})},
       "1989/01/01 00:00:00.0000?0311 Datapoint too short\n"},
      {"raw form of 3 bytes", datapoint{3, 7, 1, bytes({1, 2, 3})},
       "1989/01/01 00:00:00.0000?0371 Datapoint too short\n"},
      {"timestamp of 7 bytes", datapoint{7, 4, 1, repeat(0, 7)},
       "1989/01/01 00:00:00.0000?0741 Datapoint too short\n"},
      {"duration of 7 bytes", datapoint{7, 5, 1, repeat(0, 7)},
       "1989/01/01 00:00:00.0000?0751 Datapoint too short\n"},
  };
  for (const row& r : rows) {
    // The high byte is taken from the datapoint's own length, so the prefix check passes and the
    // width check is what gets exercised.
    const std::vector<channel> channels = {channel{.prefix = static_cast<std::uint16_t>(r.first.length << 8)},
                                           channel{.identifier = "CH2", .prefix = 0x0421}};
    // The 5 in the second datapoint must not appear, since the message ends the line.
    EXPECT_EQ(record_line(channels, data_record(8, 0, {r.first, int_point(5)})), r.expected) << r.what;
  }
  // In a kind-6 record the offset's 4 bytes come first: 7 bytes leave 3 for an integer.
  const std::vector<channel> channels = {channel{.prefix = 0x0721}, channel{.identifier = "CH2", .prefix = 0x0821}};
  // with_offset brings the second integer to 8 bytes, matching its channel's 0x0821.
  const blob kind_six = data_record(6, 0, {datapoint{7, 2, 1, repeat(0, 7)}, with_offset(int_point(5), 0)});
  EXPECT_EQ(record_line(channels, kind_six), "1989/01/01 00:00:00.0000?0721 Datapoint too short\n");
}

TEST(DataRecord, TwoByteRecords) {
  // Two bytes hold the prefix and nothing more: a bad kind is still reported as such.
  struct row {
    blob record;
    const char* expected;
  };
  // Kinds 8 and 6 are accepted, so those rows go on to the length check and report the size, 2,
  // while kind 7 stops at the prefix.
  const row rows[] = {
      {bytes({0x08, 0x70}), "?0870 Bad record prefix (at 0x78)\n"},
      {bytes({0x08, 0x80}), "?00000002 Record too short (at 0x78)\n"},
      {bytes({0x06, 0x60}), "?00000002 Record too short (at 0x78)\n"},
  };
  for (const row& r : rows) {
    blob file = container({data_header({2, 0, 0}, {}), area("DATA", {r.record}, 2)});
    EXPECT_EQ(dump(file, {"-d"}).out, std::string("\n? CMAP length not consistent with bytes/rec value\n") + r.expected)
        << r.expected;
  }
}

}  // namespace
}  // namespace kwz::test
