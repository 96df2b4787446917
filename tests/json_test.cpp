// The JSON output: exact lines for each kind of object over small built files, the selection
// by options, values by type and status, channel keys, cut-off records, diagnostics, positions
// past 4 GiB, and the run's own objects through the real executable.
#include <gtest/gtest.h>

#include <filesystem>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "cli/run.h"
#include "support/harness.h"

namespace kwz::test {
namespace {

using namespace std::string_literals;

// Splits on '\n' and keeps a last piece that lacks one under a marker, so "a\nb" gives "a" and
// "(no line end) b". The exact comparisons below therefore also fail when the output does not
// finish its last line. Empty output gives an empty list.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = out.find('\n', from)) != std::string::npos; from = end + 1) {
    lines.push_back(out.substr(from, end - from));
  }
  if (from != out.size()) lines.push_back("(no line end) " + out.substr(from));
  return lines;
}

// The JSON lines of one in-memory file.
std::vector<std::string> json(const blob& file, std::vector<std::string> options = {}) {
  // The vector is taken by value, so adding to it leaves the caller's row untouched. Every test
  // that goes through json() runs with --json first, followed by the options of its own row.
  options.insert(options.begin(), "--json");
  return lines_of(dump(file, options).out);
}

// The value of a member that holds a string or a number, for lines whose shape a test checks.
std::string type_of(const std::string& line) {
  const std::string head = "{\"type\":\"";
  // Relies on "type" being the first member of the object. A line that opens in another way
  // becomes "?", which shows up as a mismatch in a list of expected types instead of being
  // dropped.
  if (line.compare(0, head.size(), head) != 0) return "?";
  std::string type = line.substr(head.size(), line.find('"', head.size()) - head.size());
  // Sections carry their tag into the result, as in "section HDR1", so that a test can tell them
  // apart. The 7 is the length of the text searched for, and four characters are then taken as the
  // tag.
  if (type == "section") {
    const std::size_t at = line.find("\"tag\":\"");
    if (at != std::string::npos) type += " " + line.substr(at + 7, 4);
  }
  return type;
}

// The 20 digest bytes are 0xab each, written as 40 hex digits. It is a std::string and not a
// macro, so in the expected lines the adjacent raw literals join first and this is then appended
// with +.
const std::string sha1_default = "\"sha1\":\"abababababababababababababababababababab\"";

// One of everything: job, data and alarm headers, one record in each area, the end marker.
blob everything_file() {
  // Positions expected for this file follow from 8-byte section headers. The container's contents
  // begin at 8, HDR1's at 16, and 16 + 72 + 8 puts DHDR at 96. DHDR takes 16 + 80 bytes for one
  // channel, so AHDR starts at 200, DATA at 220, ALRM at 244 and the empty EOF! at 264. Hence the
  // container size of 264 - 8 = 256. Changing any piece moves all the numbers after it.
  return container({job_header({}), data_header({16, 0, 0}, {channel{}}), alarm_header({12, 0, 0}),
                    area("DATA", {data_record(8, 0, {int_point(7)})}, 16), area("ALRM", {alarm_record(12, 0, 5, 1, "")}, 12),
                    section("EOF!", {})});
}

TEST(Json, EveryObjectOfAWholeFile) {
  // Prefixes are printed in decimal: the record's 2176 is 0x0880, and the datapoint's 1057 is
  // 0x0421, made of size 4, type 2 and status 1. The channel's own 1025 is 0x0401, so the channel
  // and its datapoint agree in size while their low bytes differ, and the value is still shown.
  EXPECT_EQ(json(everything_file(), {"-v"}),
            (std::vector<std::string>{
                R"({"type":"file","file":"t.kwz"})",
                R"({"type":"container","file":"t.kwz","number":1,"start":8,"size":256})",
                R"({"type":"section","file":"t.kwz","tag":"HDR1","start":16,"size":72})",
                R"({"type":"job","file":"t.kwz","job":"JOB1","schedule_type":"C","schedule":"every 10s",)"
                R"("serial":"SN-0042","timezone_minutes":-1,)" + sha1_default + "}",
                R"({"type":"section","file":"t.kwz","tag":"DHDR","start":96,"size":96})",
                R"({"type":"data_header","file":"t.kwz","oldest":0,"newest":0,"bytes_per_record":16,"datapoints":1,)"
                R"("channels":[{"index":0,"key":"CH1","identifier":"CH1","name":"Temp","units":"","format":"",)"
                R"("prefix":1025}]})",
                R"({"type":"section","file":"t.kwz","tag":"AHDR","start":200,"size":12})",
                R"({"type":"alarm_header","file":"t.kwz","oldest":0,"newest":0,"bytes_per_record":12})",
                R"({"type":"section","file":"t.kwz","tag":"DATA","start":220,"size":16})",
                R"({"type":"area","file":"t.kwz","tag":"DATA","start":220,"size":16,"records":1})",
                R"({"type":"data","file":"t.kwz","slot":0,"at":220,"prefix":2176,"time":"1989-01-01T00:00:00.000000",)"
                R"("time_us":0,"values":{"CH1":7},"prefixes":{"CH1":1057}})",
                R"({"type":"section","file":"t.kwz","tag":"ALRM","start":244,"size":12})",
                R"({"type":"area","file":"t.kwz","tag":"ALRM","start":244,"size":12,"records":1})",
                R"({"type":"alarm","file":"t.kwz","slot":0,"at":244,"prefix":2672,"time":"1989-01-01T00:00:00.000000",)"
                R"("time_us":0,"alarm":5,"transition":1,"text":""})",
                R"({"type":"section","file":"t.kwz","tag":"EOF!","start":264,"size":0})",
            }));
}

TEST(Json, ObjectsFollowTheTextsSelection) {
  struct row {
    std::vector<std::string> options;
    std::vector<std::string> types;
  };
  const std::vector<std::string> headers = {"file", "container", "section HDR1", "job", "section DHDR", "data_header",
                                            "section AHDR", "alarm_header"};
  // Builds the expected list for the rows that show headers: the eight common entries, then what
  // differs from row to row. It returns a copy, so the rows do not affect each other.
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> all = headers;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  // With no options, headers and records both appear. -h leaves the DATA and ALRM section lines
  // but drops their areas and records, while -d and -a drop the container and section lines too.
  // -v brings in the EOF! section only where sections are shown, as the "-a -v" row checks. The
  // file line comes first in every row.
  const row rows[] = {
      {{}, with({"section DATA", "area", "data", "section ALRM", "area", "alarm"})},
      {{"-h"}, with({"section DATA", "section ALRM"})},
      {{"-v", "-h"}, with({"section DATA", "section ALRM", "section EOF!"})},
      {{"-d"}, {"file", "area", "data"}},
      {{"-a", "-v"}, {"file", "area", "alarm"}},
      {{"-d", "-a", "-n", "-i"}, {"file", "area", "data", "area", "alarm"}},
  };
  for (const row& r : rows) {
    std::vector<std::string> types;
    for (const std::string& line : json(everything_file(), r.options)) types.push_back(type_of(line));
    std::string shown;
    for (const std::string& o : r.options) shown += o + " ";
    EXPECT_EQ(types, r.types) << shown;
  }
  // -n and -i change nothing: keys name the columns, values are never rounded.
  EXPECT_EQ(json(everything_file(), {"-n", "-i"}), json(everything_file()));
}

TEST(Json, JobTextsAndTimeZones) {
  // The texts are chosen to need conversion: byte 0xe9 has to come out as the two UTF-8 bytes c3
  // a9, and the quote and the tab have to be escaped. The digest mixes bytes below 0x10 with high
  // ones, so a lost leading zero or a sign-extended byte would change the hex string.
  job_fields f;
  f.name = "caf\xe9 \"7\"";
  f.schedule = 0x12345678;  // low 8 bits: 'x'
  f.schedule_text = "a\tb";
  f.serial = "SERIAL-NUMBER-TOO-LONG";  // 12 bytes kept
  f.digest = bytes({0x00, 0x01, 0x0f, 0x10, 0x7f, 0x80, 0xfe, 0xff, 0xde, 0xad, 0xbe, 0xef, 0x12, 0x34, 0x56, 0x78,
                    0x9a, 0xbc, 0xde, 0xf0});
  EXPECT_EQ(json(container({job_header(f)}), {"-h"}).at(3),
            "{\"type\":\"job\",\"file\":\"t.kwz\",\"job\":\"caf\xc3\xa9 \\\"7\\\"\",\"schedule_type\":\"x\","
            "\"schedule\":\"a\\tb\",\"serial\":\"SERIAL-NUMBE\",\"timezone_minutes\":-1,"
            "\"sha1\":\"00010f107f80feffdeadbeef123456789abcdef0\"}");

  struct row {
    std::int32_t minutes;
    std::string members;  // from timezone_minutes to the end
  };
  // The rows sit on both sides of the limit of one day: -1439 is printed, while 1440 and -1440
  // give null and a problem. The problem's value is the raw field read as unsigned, so -1440
  // appears as 4294967296 - 1440 = 4294965856.
  const row rows[] = {
      {0, "\"timezone_minutes\":0," + sha1_default + "}"},
      {330, "\"timezone_minutes\":330," + sha1_default + "}"},
      {-1439, "\"timezone_minutes\":-1439," + sha1_default + "}"},
      {1440, "\"timezone_minutes\":null," + sha1_default + ",\"problem\":{\"message\":\"Bad timezone\",\"value\":1440}}"},
      {-1440, "\"timezone_minutes\":null," + sha1_default +
                  ",\"problem\":{\"message\":\"Bad timezone\",\"value\":4294965856}}"},
  };
  for (const row& r : rows) {
    job_fields zone;
    zone.timezone = r.minutes;
    const std::string line = json(container({job_header(zone)}), {"-h"}).at(3);
    // Comparing from this member to the closing brace also proves that the good zones have no
    // "problem" member, and that the bad ones put it after "sha1".
    EXPECT_EQ(line.substr(line.find("\"timezone_minutes\"")), r.members) << r.minutes;
  }
}

// The data line of one record over the given channels, from its "values" member on.
std::string values_of(const std::vector<channel>& channels, const blob& record,
                      const std::vector<std::string>& options = {"-d"}) {
  // The record size in the header is the size of the record passed in, and the area is just as
  // long, so exactly one slot exists. The table takes 16 bytes plus 80 for each channel. With no
  // channels the section still gets room for one, so its length stays at 96.
  blob file = container({data_header({static_cast<std::uint32_t>(record.size()), 0, 0}, channels, -1,
                                     16 + 80 * (channels.empty() ? 1 : channels.size())),
                         area("DATA", {record}, record.size())});
  for (const std::string& line : json(file, options)) {
    // Passes over the other objects, including problems reported before the record, so a test may
    // pair a record with channels that do not match it. The + 1 skips the comma before "values".
    // If that member were missing, npos + 1 would wrap to 0 and the whole line would be returned,
    // which makes the failure readable.
    if (type_of(line) == "data") return line.substr(line.find(",\"values\"") + 1);
  }
  return "no data line";
}

TEST(Json, ValuesAndStatusesByType) {
  struct row {
    const char* what;
    channel c;
    datapoint p;
    std::string members;
  };
  const channel c4{.format = "F2", .prefix = 0x0401};  // the format spec never rounds a value
  const channel c8{.format = "T", .prefix = 0x0801};
  // Infinity and NaN have no JSON number, so they are expected as strings with their sign. Text
  // stops at the first zero byte, which is why the 'x' after it is gone, but four characters
  // without a terminator are kept whole. The duration is in microseconds: 400 days are 34560000 s,
  // and the extra 1 becomes .000001. A status other than 1, or a type that is not listed, moves
  // the channel from "values" to "status". Where no name applies, the four bytes are shown as hex
  // in reverse order after a '?'.
  const row rows[] = {
      {"float", c4, float_point(12.5f), R"("values":{"CH1":12.5}})"},
      {"float, whole", c4, float_point(101325.0f), R"("values":{"CH1":101325.0}})"},
      {"float, shortest", c4, float_point(0.1f), R"("values":{"CH1":0.1}})"},
      {"float, negative zero", c4, float_point(-0.0f), R"("values":{"CH1":-0.0}})"},
      {"float, exponent", c4, float_point(1e30f), R"("values":{"CH1":1e+30}})"},
      {"float, infinity", c4, datapoint{4, 1, 1, be32(0xff800000)}, R"("values":{"CH1":"-Infinity"}})"},
      {"float, NaN", c4, datapoint{4, 1, 1, be32(0xffc00001)}, R"("values":{"CH1":"-NaN"}})"},
      {"integer", c4, int_point(-2147483647 - 1), R"("values":{"CH1":-2147483648}})"},
      {"text", c8, datapoint{8, 3, 1, bytes({'A', '"', 9, 'C', 0, 'x', 0, 0})}, R"("values":{"CH1":"A\"\tC"}})"},
      {"text, Latin-1 and controls", c4, datapoint{4, 3, 1, bytes({0x7f, 0x80, 0xe9, 0x1f})},
       "\"values\":{\"CH1\":\"\\u007f\xc2\x80\xc3\xa9\\u001f\"}}"},
      {"text, full width", c4, text_point("WXYZ", 4), R"("values":{"CH1":"WXYZ"}})"},
      {"timestamp, every microsecond", c8, timestamp_point(at_time(2024, 2, 29, 23, 59, 59, 999949)),
       R"("values":{"CH1":"2024-02-29T23:59:59.999949"}})"},
      {"timestamp without a date", c8, timestamp_point(~0ull), R"("values":{"CH1":null}})"},
      {"duration", c8, duration_point(400ull * 86400 * 1000000 + 1), R"("values":{"CH1":34560000.000001}})"},
      {"named status", c4, float_point(1.0f, 3), R"("values":{},"status":{"CH1":"Overrange"}})"},
      {"unlisted status", c4, datapoint{4, 1, 5, bytes({0x12, 0x34, 0x56, 0x78})},
       R"("values":{},"status":{"CH1":"?78563412"}})"},
      {"unlisted type", c4, datapoint{4, 7, 1, bytes({0x12, 0x34, 0x56, 0x78})},
       R"("values":{},"status":{"CH1":"?78563412"}})"},
  };
  for (const row& r : rows) EXPECT_EQ(values_of({r.c}, data_record(8, 0, {r.p})), r.members) << r.what;
}

TEST(Json, RecordHeadOffsetsAndPrefixes) {
  // Adding an offset widens each datapoint from 4 to 8 bytes, which is why both channels have size
  // 8 in their prefixes: 0x0811 is the 2065 and 0x0824 the 2084 expected below. CH2 has status 4,
  // so it has no value, yet its offset is still listed, even though it is 0.
  const std::vector<channel> two = {channel{.prefix = 0x0811}, channel{.identifier = "CH2", .prefix = 0x0821}};
  const blob record = data_record(6, at_time(2020, 1, 2, 3, 4, 5, 6),
                                  {with_offset(float_point(0.5f), 1500000), with_offset(datapoint{4, 2, 4, be32(0)}, 0)},
                                  0, 0x06);
  const std::string head = R"({"type":"data","file":"t.kwz","slot":0,"at":200,)";
  // "time_us" counts microseconds from 1989-01-01. 2020-01-02 is 11323 days later, or 978307200 s.
  // The time of day, 03:04:05, adds 11045 s, giving 978318245 s, and the last digit is the 6
  // microseconds. It is kept apart from the head because -v puts "prefix" between the two.
  const std::string time = R"("time":"2020-01-02T03:04:05.000006","time_us":978318245000006,)";
  blob file = container({data_header({static_cast<std::uint32_t>(record.size()), 0, 0}, two, -1, 176),
                         area("DATA", {record}, record.size())});
  EXPECT_EQ(json(file, {"-d"}).at(2),
            head + time + R"("values":{"CH1":0.5},"status":{"CH2":"Underrange"},"offsets_us":{"CH1":1500000,"CH2":0}})");
  EXPECT_EQ(json(file, {"-d", "-v"}).at(2),
            head + R"("prefix":1632,)" + time +
                R"("values":{"CH1":0.5},"status":{"CH2":"Underrange"},"offsets_us":{"CH1":1500000,"CH2":0},)"
                R"("prefixes":{"CH1":2065,"CH2":2084}})");
  // No channels: an empty values member and nothing else.
  EXPECT_EQ(values_of({}, data_record(8, 0, {}, 10), {"-d", "-v"}), R"("values":{}})");
}

TEST(Json, ChannelKeys) {
  // Kept: an identifier met for the first time that is not of the form #<digits>. Otherwise the index.
  const char* identifiers[] = {"CH1", "CH1", "", "#7", "#x", "A\"B\xe9", "#", "#07"};
  std::vector<channel> channels;
  std::vector<datapoint> points;
  // Each datapoint holds the index of its channel, so the number after a key in the output tells
  // which channel that key stands for.
  for (int i = 0; i < 8; ++i) {
    channels.push_back(channel{.identifier = identifiers[i], .prefix = 0x0421});
    points.push_back(int_point(i));
  }
  // "#7" at index 3 must give way to "#3", because channel 7 also needs an index key: its own
  // "#07" has the reserved form and turns into "#7". Keeping both would put the same key twice
  // into one object. "#x" and a bare "#" stay, as they cannot equal an index key.
  const std::string keys =
      "\"values\":{\"CH1\":0,\"#1\":1,\"#2\":2,\"#3\":3,\"#x\":4,\"A\\\"B\xc3\xa9\":5,\"#\":6,\"#7\":7}}";
  EXPECT_EQ(values_of(channels, data_record(8, 0, points)), keys);
  // The channel list of the data header names both.
  blob file = container({data_header({100, 0, 0}, channels, -1, 16 + 80 * 8)});
  const std::string header = json(file, {"-h"}).at(3);
  EXPECT_NE(header.find(R"({"index":1,"key":"#1","identifier":"CH1",)"), std::string::npos) << header;
  EXPECT_NE(header.find(R"({"index":3,"key":"#3","identifier":"#7",)"), std::string::npos) << header;
}

TEST(Json, ChannelListAsTheChannelLinesShowIt) {
  // Fields filled to their full width have no terminator to stop at. The name continues in the
  // extension, giving 16 N and 8 X, and the lead character is put before the seven others to make
  // "ABCDEFGH".
  channel wide{.name = "NNNNNNNNNNNNNNNN", .identifier = "IIIIIIIIIIIIIIII", .units = "UUUUUUUUUUUUUUUU",
               .format = "BCDEFGH", .format_lead = 'A', .extension = "XXXXXXXX", .prefix = 0x0821};
  // The degree sign and the C are separate literals because C is a hex digit: written together,
  // the escape would swallow it. The expected text splits them for the same reason. This format
  // has no lead character, and the output starts directly with "1234567".
  channel seven{.name = "P", .identifier = "CH3", .units = "\xb0" "C", .format = "1234567", .prefix = 0x08ff};
  EXPECT_EQ(json(container({data_header({200, 0, 0}, {wide, seven}, -1, 176)}), {"-h"}).at(3),
            "{\"type\":\"data_header\",\"file\":\"t.kwz\",\"oldest\":0,\"newest\":0,\"bytes_per_record\":200,"
            "\"datapoints\":2,\"channels\":["
            "{\"index\":0,\"key\":\"IIIIIIIIIIIIIIII\",\"identifier\":\"IIIIIIIIIIIIIIII\","
            "\"name\":\"NNNNNNNNNNNNNNNNXXXXXXXX\",\"units\":\"UUUUUUUUUUUUUUUU\",\"format\":\"ABCDEFGH\",\"prefix\":2081},"
            "{\"index\":1,\"key\":\"CH3\",\"identifier\":\"CH3\",\"name\":\"P\",\"units\":\"\xc2\xb0" "C\","
            "\"format\":\"1234567\",\"prefix\":2303}]}");
  // A table that does not fit its section: no channel list, and the text's diagnostic.
  EXPECT_EQ(json(container({data_header({16, 0, 0}, {channel{}}, 2, 96)}), {"-h"}),
            (std::vector<std::string>{
                R"({"type":"file","file":"t.kwz"})",
                R"({"type":"container","file":"t.kwz","number":1,"start":8,"size":104})",
                R"({"type":"section","file":"t.kwz","tag":"DHDR","start":16,"size":96})",
                R"({"type":"data_header","file":"t.kwz","oldest":0,"newest":0,"bytes_per_record":16,"datapoints":2,)"
                R"("channels":null})",
                R"({"type":"problem","file":"t.kwz","message":"DHDR length not consistent with datapts/rec value"})",
            }));
}

TEST(Json, RecordsCutOffAtAFault) {
  struct row {
    const char* what;
    std::vector<channel> channels;
    blob record;
    std::string members;
  };
  const channel c2{.prefix = 0x0201};
  // Everything before the fault is kept and nothing after it is read. In the first row the second
  // datapoint has size 8 where its channel has 4, so the third, though well formed, is missing
  // from the result. The value is the prefix of the faulty datapoint, for example 0x0821 = 2081.
  // The last row has two channels but one datapoint, so there is no prefix to report and the
  // problem has no "value".
  const row rows[] = {
      {"bad datapoint prefix", {channel{}, channel{}, channel{}},
       data_record(8, 0, {int_point(1), datapoint{8, 2, 1, be64(5)}, int_point(3)}),
       R"("values":{"CH1":1},"problem":{"message":"Bad datapoint prefix","value":2081}})"},
      {"kind 6 without offset room", {c2}, data_record(6, 0, {datapoint{2, 2, 1, bytes({0, 7})}}),
       R"("values":{},"problem":{"message":"Datapoint too short","value":545}})"},
      {"float of 2 bytes", {c2}, data_record(8, 0, {datapoint{2, 1, 1, bytes({0x41, 0x48})}}),
       R"("values":{},"problem":{"message":"Datapoint too short","value":529}})"},
      {"past the end, after a status", {c2, c2}, data_record(8, 0, {datapoint{2, 2, 2, bytes({0, 0})}}),
       R"("values":{},"status":{"CH1":"NotYetSet"},"problem":{"message":"Datapoint past end of record"}})"},
  };
  for (const row& r : rows) EXPECT_EQ(values_of(r.channels, r.record), r.members) << r.what;
}

TEST(Json, DiagnosticsAsProblemObjects) {
  struct row {
    const char* what;
    blob file;
    std::string members;  // after "file"
  };
  const channel c;
  // Each file has one fault, and "at" follows from its layout. After a DHDR of 96 bytes, DATA
  // starts at 16 + 96 + 8 = 120. After an AHDR of 12, ALRM starts at 36. The unknown tag's value
  // is its four letters read as a big-endian number, 0x41424344. In the index row, 32 bytes hold
  // two records of 16, so index 2 is just outside. In the last row the container should end at 8 +
  // 256 = 264 but the file stops at 112, which leaves 152 missing.
  const row rows[] = {
      {"no container", {}, R"("message":"Cannot read QZQZ section")"},
      {"unknown tag", container({section("ABCD", bytes({1, 2, 3}))}),
       R"("message":"Unknown section tag","value":1094861636,"at":16)"},
      {"header length", container({section("HDR1", blob(71, 0))}), R"("message":"Invalid HDR1 length","value":71)"},
      {"channel map", container({data_header({9, 0, 0}, {})}),
       R"("message":"CMAP length not consistent with bytes/rec value")"},
      {"no DHDR", container({area("DATA", {}, 32)}), R"("message":"No usable DHDR for DATA section","at":16)"},
      {"no AHDR", container({area("ALRM", {}, 32)}), R"("message":"No usable AHDR for ALRM section","at":16)"},
      {"bytes per record", container({alarm_header({11, 0, 0}), area("ALRM", {}, 33)}),
       R"("message":"Invalid bytes/rec value for ALRM section","value":11,"at":36)"},
      {"indexes", container({data_header({16, 2, 0}, {c}), area("DATA", {}, 32)}),
       R"("message":"DATA record indexes 0x2..0x0 not within capacity 0x2","at":120,"oldest":2,"newest":0,)"
       R"("capacity":2)"},
      {"record prefix", container({data_header({16, 0, 0}, {c}), area("DATA", {data_record(7, 0, {int_point(1)}, 0, 0x12)}, 16)}),
       R"("message":"Bad record prefix","value":4720,"at":120,"slot":0)"},
      {"record too short", container({data_header({1, 0, 0}, {}), area("DATA", {bytes({0x08})}, 1)}),
       R"("message":"Record too short","value":1,"at":120,"slot":0)"},
      {"alarm record prefix", container({alarm_header({20, 0, 0}), area("ALRM", {alarm_record(21, 0, 1, 1, "x")}, 20)}),
       R"("message":"Bad record prefix","value":4976,"at":36,"slot":0)"},
      {"file ends in an area", cat({section_header("QZQZ", 0x20000), data_header({16, 0, 0}, {c}), section_header("DATA", 0x10000)}),
       R"("message":"Cannot read file","at":120,"read":0,"expected":16)"},
      {"slots past the end", cat({section_header("QZQZ", 0x100), data_header({16, 0, 3}, {c}), section_header("DATA", 64)}),
       R"("message":"More records past the end of the file","value":3,"at":120)"},
      {"file ends at a section boundary", cat({section_header("QZQZ", 0x100), data_header({16, 0, 0}, {c})}),
       R"("message":"File ends before the end of QZQZ #1","at":112,"container":1,"missing":152)"},
  };
  for (const row& r : rows) {
    std::vector<std::string> problems;
    // -d and -a leave out the header objects, but faults found in headers must still be reported,
    // so the rows about HDR1 and DHDR are checked under the same options.
    for (const std::string& line : json(r.file, {"-d", "-a"})) {
      if (type_of(line) == "problem") problems.push_back(line);
    }
    // The record-size check comes first where the record is shorter than its table asks; the
    // cannot-read line comes before the count of the slots after it.
    if (std::string(r.what) == "record too short" || std::string(r.what) == "slots past the end") {
      problems.erase(problems.begin());
    }
    // An assertion that ends the test is needed here, as the next line indexes the list and it may
    // be empty.
    ASSERT_EQ(problems.size(), 1u) << r.what;
    EXPECT_EQ(problems[0], R"({"type":"problem","file":"t.kwz",)" + r.members + "}") << r.what;
  }
}

TEST(Json, ReadErrorsStayOnStandardErrorAsText) {
  // The header gives indexes 0 to 1, so both slots of the 32-byte area are read. The second
  // 16-byte record ends with the file, and failing 8 bytes before that end lands in its middle,
  // leaving the first record unharmed.
  blob file = container({data_header({16, 0, 1}, {channel{}}), area("DATA", {data_record(8, 0, {int_point(1)})}, 32)});
  const std::uint64_t fail_at = file.size() - 8;  // inside the second record
  const result text = dump(file, {"-d"}, "t.kwz", fail_at);
  const result out = dump(file, {"--json", "-d"}, "t.kwz", fail_at);
  // The failed record; the walk then goes on at the area's end, which is the file's end.
  EXPECT_EQ(out.err, "? Error reading file: Input/output error\n");
  EXPECT_EQ(out.err, text.err);
  const std::vector<std::string> lines = lines_of(out.out);
  ASSERT_EQ(lines.size(), 3u) << out.out;  // file, area, the first record
  EXPECT_EQ(type_of(lines[2]), "data");
}

// A file of `size` bytes that holds the given pieces at their offsets and zeros elsewhere.
class sparse_source final : public byte_source {
 public:
  sparse_source(std::map<std::uint64_t, blob> pieces, std::uint64_t size) : pieces_(std::move(pieces)), size_(size) {}
  std::size_t read(void* buffer, std::size_t n) override {
    eof_ = false;
    error_ = 0;
    // A position at or past the end reads nothing, and without that check the subtraction would
    // wrap. The minimum is taken in 64 bits and then narrowed, which cannot lose anything because
    // it is no larger than n.
    const std::size_t done = position_ >= size_ ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - position_));
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::memset(out, 0, done);
    for (const auto& [at, piece] : pieces_) {
      for (std::size_t i = 0; i < piece.size(); ++i) {
        // Copies only the bytes of a piece that fall inside this read, so a piece may straddle two
        // reads or lie wholly outside. The first comparison must come before the subtraction in
        // the index, which is unsigned.
        if (at + i >= position_ && at + i < position_ + done) out[at + i - position_] = piece[i];
      }
    }
    position_ += done;
    // End of file is flagged only when a read comes up short. Reading exactly up to the last byte
    // leaves it clear, as with fread.
    eof_ = done < n;
    return done;
  }
  std::uint64_t tell() const override { return position_; }
  void seek(std::uint64_t position) override { position_ = position; }
  bool size(std::uint64_t& bytes) const override {
    bytes = size_;
    return true;
  }
  std::int64_t read_at(void*, std::size_t, std::uint64_t, int& error) const override {
    error = EIO;  // not used: no area of this file is walked
    return -1;
  }

 private:
  std::map<std::uint64_t, blob> pieces_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
};

TEST(Json, PositionsPastFourGibibytesAreWhole) {
  // Two header sections skipped for their lengths carry the walk past 2^32; a second container
  // follows there, holding a section of an unknown tag.
  const blob start = cat({section_header("QZQZ", 0xffffffff), section_header("HDR1", 0x80000000)});
  const std::uint64_t second_hdr1 = 16 + 0x80000000ull;
  const std::uint64_t beyond = second_hdr1 + 8 + 0x80000000ull;  // 0x100000018
  const blob far = cat({section_header("QZQZ", 16), section("ABCD", {})});
  // Only the headers are stored; the 4 GiB between them read as zeros and take no memory.
  sparse_source source({{0, start}, {second_hdr1, section_header("HDR1", 0x80000000)}, {beyond, far}},
                       beyond + far.size());
  run_options options;
  // The same selection as --json -h, set directly because this test needs its own source in place
  // of the in-memory file that dump() takes.
  options.json = options.show_headers = true;
  const run_plan plan = plan_of(options);
  string_sink out, err;
  {
    // The printer writes through the output object, so it is declared second and destroyed first.
    // Both are gone before the text is read below, so nothing that either might still hold back
    // can be missed. Position 4294967336 is expected in full; cut to 32 bits it would be 40.
    output o(out, err);
    const std::unique_ptr<printer> p = make_printer(plan, o);
    walk_source(source, "big.kwz", walk_options_of(plan), *p);
  }
  EXPECT_EQ(lines_of(out.text()),
            (std::vector<std::string>{
                R"({"type":"file","file":"big.kwz"})",
                R"({"type":"container","file":"big.kwz","number":1,"start":8,"size":4294967295})",
                R"({"type":"section","file":"big.kwz","tag":"HDR1","start":16,"size":2147483648})",
                R"({"type":"problem","file":"big.kwz","message":"Invalid HDR1 length","value":2147483648})",
                R"({"type":"section","file":"big.kwz","tag":"HDR1","start":2147483672,"size":2147483648})",
                R"({"type":"problem","file":"big.kwz","message":"Invalid HDR1 length","value":2147483648})",
                R"({"type":"container","file":"big.kwz","number":2,"start":4294967328,"size":16})",
                R"({"type":"problem","file":"big.kwz","message":"Unknown section tag","value":1094861636,)"
                R"("at":4294967336})",
            }));
}

TEST(JsonCli, FilesThatCannotBeOpenedNamesAndTheEnd) {
  // Names of bytes that are not UTF-8, and a dangling symbolic link: Linux names.
  SKIP_WITHOUT_POSIX_SHELL("byte names and symbolic links");
  temp_dir dir;
  dir.write("b.kwz", container({alarm_header({12, 0, 0}), area("ALRM", {alarm_record(12, 0, 5, 1, "")}, 12)}));
  dir.write("c\xe9.kwz", container({}));
  std::filesystem::create_symlink("missing-target", dir.path() + "/a.kwz");  // a dangling link
  // The pattern reaches the tool unexpanded, as its own "no files matching" message further down
  // shows. The dangling link matches by name but fails to open, and the two files after it must
  // still be processed. The empty container gives nothing but its file line under -a.
  const result r = run_tool_exe({"--json", "-v", "-a", "*.kwz"}, dir.path());
  EXPECT_EQ(lines_of(r.out),
            (std::vector<std::string>{
                R"({"type":"cannot_open","file":"a.kwz"})",
                R"({"type":"file","file":"b.kwz"})",
                R"({"type":"area","file":"b.kwz","tag":"ALRM","start":36,"size":12,"records":1})",
                R"({"type":"alarm","file":"b.kwz","slot":0,"at":36,"prefix":2672,"time":"1989-01-01T00:00:00.000000",)"
                R"("time_us":0,"alarm":5,"transition":1,"text":""})",
                "{\"type\":\"file\",\"file\":\"c\xc3\xa9.kwz\"}",
                R"({"type":"end","file":null})",
            }));
  // Standard error and the status are those of the text: the reason a file cannot be opened, a
  // pattern without a match.
  EXPECT_EQ(r.err, "dump_kwz: cannot open 'a.kwz': No such file or directory\n");
  EXPECT_EQ(r.status, 1);
  // With no match there is no file object at all, yet the end object still closes the output, so a
  // reader can tell a finished run from a broken one. The status is 1 here too.
  const result none = run_tool_exe({"--json", "-v", "none*.kwz"}, dir.path());
  EXPECT_EQ(none.out, "{\"type\":\"end\",\"file\":null}\n");
  EXPECT_EQ(none.err, "dump_kwz: no files matching 'none*.kwz'\n");
  EXPECT_EQ(none.status, 1);
}

}  // namespace
}  // namespace kwz::test
