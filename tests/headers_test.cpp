// Header sections: the job lines, the record geometry, the channel map and its checks.
#include <gtest/gtest.h>

#include "support/harness.h"

namespace kwz::test {
namespace {

// What a file of one container holding the given sections prints after its container line.
std::string after_container(const std::vector<blob>& sections, const std::vector<std::string>& options = {"-h"}) {
  // The file holds nothing but the given sections, so the first section's body starts at 0x10: 8
  // bytes of container header, then 8 of section header. The expected texts below count on that.
  blob file = container(sections);
  std::string out = dump(file, options).out;
  const std::string head = "\nFile name: t.kwz\n";
  // The options must include -h, since without it the file name line is not printed. The mismatch
  // text carries the whole output, so a failed comparison shows what came instead.
  if (out.compare(0, head.size(), head) != 0) return "unexpected start: " + out;
  // The search starts one character late so that a newline opening the container line is not taken
  // for its end. If there is no newline further on, npos + 1 wraps to 0 and the whole output is
  // returned.
  std::size_t line_end = out.find('\n', head.size() + 1);  // the container line
  return out.substr(line_end + 1);
}

// The builder's default digest: twenty bytes 0xab.
const std::string digest_line = "SHA-1:       abababababababababababababababababababab\n";

// Compares the complete block, so a line added, lost or moved fails too. The size 0x48 is 72
// bytes, the shortest HDR1 accepted.
TEST(Headers, JobLines) {
  job_fields f;
  // Bytes below 0x10 must keep their leading zero, and those from 0x80 up must print as two digits
  // without sign extension.
  f.digest = bytes({0x00, 0x01, 0x0f, 0x10, 0x7f, 0x80, 0xfe, 0xff, 0xde, 0xad, 0xbe, 0xef, 0x12, 0x34, 0x56, 0x78,
                    0x9a, 0xbc, 0xde, 0xf0});
  // 330 minutes are 5 * 60 + 30, shown as +5:30.
  f.timezone = 330;
  EXPECT_EQ(after_container({job_header(f)}),
            "\nHDR1 start: 0x10 size: 0x48\n"
            "Job:         JOB1\n"
            "Schedule:    C  \"every 10s\"\n"
            "Serial num:  SN-0042\n"
            "Timezone:    +5:30\n"
            "SHA-1:       00010f107f80feffdeadbeef123456789abcdef0\n");
}

// Each text is longer than its field, so no NUL inside the field ends it and the width alone must
// stop the reader.
TEST(Headers, JobTextsAreReadToTheirFullWidthAndNoFurther) {
  job_fields f;
  f.name = "ABCDEFGHIJKLMNOPextra";            // 16 bytes shown
  f.schedule_text = "0123456789abcdefXYZ";     // 16 bytes shown
  f.serial = "SERIAL-NUMBER-TOO-LONG";         // 12 bytes shown
  f.schedule = 0x12345678;                     // low 8 bits: 'x'
  std::string out = after_container({job_header(f)});
  // The newline or quote straight after the last expected character is part of the match: one
  // character too many would fail it.
  EXPECT_NE(out.find("Job:         ABCDEFGHIJKLMNOP\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Schedule:    x  \"0123456789abcdef\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Serial num:  SERIAL-NUMBE\n"), std::string::npos) << out;
}

// -1 stands for no timezone, while its neighbour -2 is a real offset. Accepted offsets stay below
// 24 hours either way: 1439 is 23 * 60 + 59, and 1440 (0x5a0) is refused with its raw value in
// hex.
TEST(Headers, TimezoneForms) {
  struct row {
    std::int32_t minutes;
    const char* shown;
  };
  // For -30 the hours are 0, so the minus sign cannot come from printing the hours as a signed
  // number. INT32_MIN has no positive counterpart in 32 bits, so taking its absolute value before
  // the range check would overflow.
  const row rows[] = {
      {-1, "none"},           {0, "+0:00"},        {330, "+5:30"},       {-30, "-0:30"},
      {-90, "-1:30"},         {-660, "-11:00"},    {1439, "+23:59"},     {-1439, "-23:59"},
      {1440, "?000005a0 Bad timezone"},            {-1440, "?fffffa60 Bad timezone"},
      {-2, "-0:02"},              {INT32_MIN, "?80000000 Bad timezone"},
  };
  for (const row& r : rows) {
    job_fields f;
    f.timezone = r.minutes;
    std::string out = after_container({job_header(f)});
    // The match runs from the serial number line to the digest line, which shows that a bad
    // timezone takes the place of the value and the job lines after it still follow.
    EXPECT_NE(out.find(std::string("Serial num:  SN-0042\nTimezone:    ") + r.shown + "\n" + digest_line),
              std::string::npos)
        << r.minutes << "\n" << out;
  }
}

// Tries both sides of each limit. The minimum differs by tag (72, 96 and 12 bytes), while the
// maximum is 2^20 bytes for all three.
TEST(Headers, HeaderLengthBoundaries) {
  struct row {
    const char* tag;
    std::size_t length;
    bool valid;
  };
  const row rows[] = {
      {"HDR1", 71, false}, {"HDR1", 72, true}, {"HDR1", 1048576, true}, {"HDR1", 1048577, false},
      {"DHDR", 95, false}, {"DHDR", 96, true}, {"DHDR", 1048576, true}, {"DHDR", 1048577, false},
      {"AHDR", 11, false}, {"AHDR", 12, true}, {"AHDR", 1048576, true}, {"AHDR", 1048577, false},
  };
  for (const row& r : rows) {
    blob body(r.length, 0);
    // The walk goes on at the next section either way.
    std::string out = after_container({section(r.tag, body), section("EOF!", {})}, {"-v", "-h"});
    char invalid[64];
    // The message gives the refused length as eight hex digits: 71 becomes ?00000047.
    std::snprintf(invalid, sizeof invalid, "?%08zx Invalid %s length\n", r.length, r.tag);
    EXPECT_EQ(out.find(invalid) != std::string::npos, !r.valid) << r.tag << " " << r.length << "\n" << out;
    // Reaching the EOF! section shows that the walk steps over the body by its stated length even
    // when that length is refused.
    EXPECT_NE(out.find("\nEOF! start: "), std::string::npos) << r.tag << " " << r.length;
  }
}

// With a count of 0 the channel map heading is still printed, with no entries under it. The AHDR
// start follows from the DHDR: 0x10 + 0x60 bytes of body + 8 of section header = 0x78. The oldest
// record 0xffffffff must show as unsigned.
TEST(Headers, RecordGeometryLines) {
  std::string out = after_container({data_header({0x20, 0xffffffff, 7}, {}), alarm_header({0x28, 3, 2})});
  EXPECT_EQ(out,
            "\nDHDR start: 0x10 size: 0x60\n"
            "Oldest record:      0xffffffff\n"
            "Newest record:      0x7\n"
            "Bytes/record:       0x20\n"
            "DataPoints/record:  0x0\n"
            "Channel map:\n"
            "\nAHDR start: 0x78 size: 0xc\n"
            "Oldest record:      0x3\n"
            "Newest record:      0x2\n"
            "Bytes/record:       0x28\n");
}

TEST(Headers, ChannelLines) {
  // An ordinary entry, to set against the two that fill their fields.
  channel temp{.name = "Temp", .identifier = "CH1", .units = "degC", .format = "F2", .prefix = 0x0401};
  // Full-width texts: each shown to its width; the fmt field from byte 48 (set) shows 8 bytes
  // and stops before the name extension.
  channel wide{.name = "NNNNNNNNNNNNNNNN",
               .identifier = "IIIIIIIIIIIIIIII",
               .units = "UUUUUUUUUUUUUUUU",
               .format = "BCDEFGH",
               .format_lead = 'A',
               .extension = "XXXXXXXX",
               .prefix = 0x0821};
  // Byte 48 zero: the field is shown from byte 49, at most 7 bytes.
  channel seven{.name = "P", .identifier = "CH3", .format = "1234567", .prefix = 0x08ff};
  // The length is 16 + 3 * 80 = 256, the 0x100 shown. The three channels need 10 + 6 + 10 + 10 =
  // 36 bytes per record, well within 200, so no consistency message mixes into the expected text.
  std::string out = after_container({data_header({200, 0, 0}, {temp, wide, seven}, -1, 16 + 3 * 80)});
  EXPECT_EQ(out,
            "\nDHDR start: 0x10 size: 0x100\n"
            "Oldest record:      0x0\n"
            "Newest record:      0x0\n"
            "Bytes/record:       0xc8\n"
            "DataPoints/record:  0x3\n"
            "Channel map:\n"
            "   0: CH1  name:\"Temp\"  units:\"degC\"  fmt:\"F2\"  prefix:0x0401\n"
            "   1: IIIIIIIIIIIIIIII  name:\"NNNNNNNNNNNNNNNNXXXXXXXX\"  units:\"UUUUUUUUUUUUUUUU\"  fmt:\"ABCDEFGH\""
            "  prefix:0x0821\n"
            "   2: CH3  name:\"P\"  units:\"\"  fmt:\"1234567\"  prefix:0x08ff\n");
}

// Varies the lead byte and the text separately, because the lead byte decides both where the field
// starts and how many bytes it may show.
TEST(Headers, FormatFieldStaysInsideItsEightBytes) {
  // The name extension right behind the field (byte 56) is set in every row, so a field read
  // one byte too far shows it.
  struct row {
    std::uint8_t lead;   // byte 48
    const char* format;  // bytes 49..55
    const char* shown;
    const char* note;
  };
  const row rows[] = {
      {0, "1234567", "1234567", "byte 48 zero: from byte 49, at most 7 bytes"},
      {'A', "1234567", "A1234567", "byte 48 set: from byte 48, at most 8 bytes"},
      {0, "12", "12", "up to the first NUL"},
      {'A', "", "A", "byte 48 alone"},
      {0, "", "", "nothing set"},
  };
  for (const row& r : rows) {
    channel c{.format = r.format, .format_lead = r.lead, .extension = "EXT"};
    std::string out = after_container({data_header({16, 0, 0}, {c})});
    // EXT must appear once, joined to the name. The closing quote right after the expected format
    // text catches any of it leaking into the fmt field.
    const std::string line =
        std::string("   0: CH1  name:\"TempEXT\"  units:\"\"  fmt:\"") + r.shown + "\"  prefix:0x0401\n";
    EXPECT_NE(out.find(line), std::string::npos) << r.note << "\n" << out;
  }
}

// A table of n entries needs 16 + 80 * n bytes, so 96 bytes hold exactly one.
TEST(Headers, ChannelTableMustFitTheLength) {
  channel c;
  // 96 bytes hold one channel entry.
  std::string one = after_container({data_header({16, 0, 0}, {c}, 1, 96)});
  EXPECT_NE(one.find("Channel map:\n   0: CH1"), std::string::npos) << one;
  EXPECT_EQ(one.find("not consistent"), std::string::npos) << one;
  // The same 96 bytes claiming two: the DHDR message, no channel lines.
  std::string two = after_container({data_header({16, 0, 0}, {c}, 2, 96)});
  // The two lines are matched together: the message comes directly after the count, where the
  // channel map would otherwise begin.
  EXPECT_NE(two.find("DataPoints/record:  0x2\n? DHDR length not consistent with datapts/rec value\n"),
            std::string::npos)
      << two;
  EXPECT_EQ(two.find("Channel map"), std::string::npos) << two;
  // Counts whose table size passes 2^32: no wrap makes them fit.
  for (std::uint32_t n : {0x3333334u, 0xffffffffu, 0x80000000u}) {
    std::string huge = after_container({data_header({16, 0, 0}, {c}, n, 96)});
    EXPECT_NE(huge.find("? DHDR length not consistent with datapts/rec value\n"), std::string::npos) << n;
    EXPECT_EQ(huge.find("Channel map"), std::string::npos) << n;
  }
}

// Each channel adds 2 bytes to its payload, on top of 10 for the record's prefix and timestamp.
// The sum is a lower bound: an equal or larger record size passes, and one byte less brings the
// message.
TEST(Headers, ChannelMapTotalAgainstBytesPerRecord) {
  // Two channels of 4 and 8 payload bytes: 10 + 6 + 10 = 26 bytes per record at least.
  std::vector<channel> two = {channel{.prefix = 0x0401}, channel{.identifier = "CH2", .prefix = 0x0801}};
  const std::string cmap = "? CMAP length not consistent with bytes/rec value\n";
  EXPECT_EQ(after_container({data_header({26, 0, 0}, two, -1, 176)}).find(cmap), std::string::npos);
  EXPECT_NE(after_container({data_header({25, 0, 0}, two, -1, 176)}).find(cmap), std::string::npos);
  // No channels: the record must still hold its prefix and timestamp.
  EXPECT_EQ(after_container({data_header({10, 0, 0}, {})}).find(cmap), std::string::npos);
  EXPECT_NE(after_container({data_header({9, 0, 0}, {})}).find(cmap), std::string::npos);
}

// -d leaves out the header lines, and the bad timezone goes with them, as it is part of such a
// line. Messages about lengths and sizes stay, in file order, and each faulty header lets the walk
// go on to the next.
TEST(Headers, DataOnlyKeepsTheConsistencyMessages) {
  job_fields bad_zone;
  bad_zone.timezone = 5000;
  blob file = container({job_header(bad_zone), section("HDR1", blob(71, 0)), data_header({16, 0, 0}, {channel{}}, 2),
                         data_header({5, 0, 0}, {channel{}}, 1), section("AHDR", blob(11, 0))});
  EXPECT_EQ(dump(file, {"-d"}).out,
            "\n"
            "?00000047 Invalid HDR1 length\n"
            "? DHDR length not consistent with datapts/rec value\n"
            "? CMAP length not consistent with bytes/rec value\n"
            "?0000000b Invalid AHDR length\n");
  // With -a the same messages appear, so they do not depend on which kind of record was asked for.
  EXPECT_EQ(dump(file, {"-a"}).out, dump(file, {"-d"}).out);
}

// Name and extension are joined without a space, and units follow in parentheses. Empty units
// leave no parentheses behind, as in FlowRate, and the identifier is not used.
TEST(Headers, HeadingLineFromTheChannelTable) {
  std::vector<channel> channels = {
      channel{.name = "Temp", .units = "degC", .prefix = 0x0401},
      channel{.name = "Flow", .identifier = "CH2", .extension = "Rate", .prefix = 0x0401},
      channel{.name = "NNNNNNNNNNNNNNNN", .identifier = "CH3", .units = "UUUUUUUUUUUUUUUU", .extension = "XXXXXXXX",
              .prefix = 0x0401},
  };
  // The record's own size goes into both the header and the area below, so the three must be
  // changed together.
  blob record = data_record(8, 0, {float_point(1), float_point(2), float_point(3)});
  blob file = container({data_header({static_cast<std::uint32_t>(record.size()), 0, 0}, channels, -1, 16 + 3 * 80),
                         area("DATA", {record}, record.size())});
  EXPECT_EQ(dump(file, {"-d", "-n"}).out,
            "\n\"Timestamp\",\"Temp (degC)\",\"FlowRate\",\"NNNNNNNNNNNNNNNNXXXXXXXX (UUUUUUUUUUUUUUUU)\"\n"
            "1989/01/01 00:00:00.0000, 1, 2, 3\n");
}

TEST(Headers, LongHeadingLineIsKeptWhole) {
  // 1000 channels with full-width texts: far more than 32 KiB of heading, all of it printed.
  std::vector<channel> channels(1000, channel{.name = "NNNNNNNNNNNNNNNN", .units = "UUUUUUUUUUUUUUUU",
                                              .extension = "XXXXXXXX", .prefix = 0x0001});
  // Datapoints without payload keep the record small, at 10 + 1000 * 2 = 2010 bytes, while the
  // heading grows long.
  std::vector<datapoint> points(1000, datapoint{0, 2, 2, {}});
  blob record = data_record(8, 0, points);
  blob file = container({data_header({static_cast<std::uint32_t>(record.size()), 0, 0}, channels, -1, 16 + 80 * 1000),
                         area("DATA", {record}, record.size())});
  std::string out = dump(file, {"-d", "-n"}).out;
  // One entry is 46 characters, so 1000 of them with the timestamp column and the newlines make
  // 46013.
  std::string entry = ",\"NNNNNNNNNNNNNNNNXXXXXXXX (UUUUUUUUUUUUUUUU)\"";
  std::string heading = "\n\"Timestamp\"";
  for (int i = 0; i < 1000; ++i) heading += entry;
  heading += "\n";
  // Guards the test itself: with shorter texts or fewer channels the heading could drop to 32 KiB
  // or less and the comparison would prove little.
  ASSERT_GT(heading.size(), 32768u);
  EXPECT_EQ(out.substr(0, heading.size()), heading);
}

TEST(Headers, LaterDataHeaderAndTheRecordsAfterIt) {
  // A DHDR read whole replaces the one before it, even when its channel table does not fit;
  // one skipped for its length leaves the one before it in effect.
  const blob record = data_record(8, 0, {int_point(7)});
  const blob good = data_header({16, 0, 0}, {channel{.prefix = 0x0401}});
  const blob not_fitting = data_header({16, 0, 0}, {channel{.prefix = 0x0401}}, 2);
  struct row {
    const char* what;
    blob file;
    const char* expected;
  };
  // The address 0xe0 is the DATA body's position: two headers of 8 + 96 bytes and the DATA section
  // header of 8, after the container's 8. The last row shows that a table that does not fit has no
  // lasting effect once a good DHDR follows.
  const row rows[] = {
      {"skipped for its length after a good one",
       container({good, section("DHDR", blob(95, 0)), area("DATA", {record}, 16)}),
       "\n?0000005f Invalid DHDR length\n1989/01/01 00:00:00.0000, 7\n"},
      {"read whole but not fitting after a good one", container({good, not_fitting, area("DATA", {record}, 16)}),
       "\n? DHDR length not consistent with datapts/rec value\n? No usable DHDR for DATA section (at 0xe0)\n"},
      {"a good one after one not fitting", container({not_fitting, good, area("DATA", {record}, 16)}),
       "\n? DHDR length not consistent with datapts/rec value\n1989/01/01 00:00:00.0000, 7\n"},
  };
  for (const row& r : rows) EXPECT_EQ(dump(r.file, {"-d"}).out, r.expected) << r.what;
}

}  // namespace
}  // namespace kwz::test
