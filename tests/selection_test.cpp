// What the walk visits: the times --from and --to take, the channels a selection names in a
// channel table, and their lines in the text.
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "logfile/headers.h"
#include "logfile/selection.h"
#include "logfile/time_text.h"
#include "support/harness.h"

namespace kwz::test {
namespace {

TEST(TimeText, FormsAndLimits) {
  struct row {
    const char* text;
    std::optional<std::uint64_t> us;
  };
  const std::uint64_t day = 86'400'000'000ull;
  const row rows[] = {
      {"1989-01-01", 0},
      {"1989/01/01", 0},
      {"1989-01-01T00:00:00", 0},
      {"1989-01-01 00:00:00.000001", 1},
      {"1989/01/01 00:00:01.5", 1'500'000},
      {"1989-01-02", day},
      {"2026-12-01T08:00:00.000250", at_time(2026, 12, 1, 8, 0, 0, 250)},
      {"2026/12/01 08:00:00.0003", at_time(2026, 12, 1, 8, 0, 0, 300)},
      {"2000-02-29 12:00:00", at_time(2000, 2, 29, 12)},
      {"2024-12-31T23:59:59.999999", at_time(2024, 12, 31, 23, 59, 59, 999999)},
      {"9999-12-31", at_time(9999, 12, 31)},
      // Not times: before 1989, dates that do not exist, other separators, short or long parts.
      {"1988-12-31", std::nullopt},
      {"2026-02-29", std::nullopt},
      {"1900-02-29", std::nullopt},
      {"2026-13-01", std::nullopt},
      {"2026-00-10", std::nullopt},
      {"2026-04-31", std::nullopt},
      {"2026-12-01T24:00:00", std::nullopt},
      {"2026-12-01T08:60:00", std::nullopt},
      {"2026-12-01T08:00:60", std::nullopt},
      {"2026/12/01T08:00:00", std::nullopt},  // the text's own form has a space
      {"2026-12/01", std::nullopt},
      {"2026-12-01T08:00", at_time(2026, 12, 1, 8)},
      {"2026-12-01 08:10", at_time(2026, 12, 1, 8, 10)},
      {"2026/12/01 08:10", std::nullopt},  // the text's own form always has seconds
      {"2026-12-01T08:10.5", std::nullopt},  // no fraction without seconds
      {"2026-12-01T08:1", std::nullopt},
      {"2026-12-01T08:00:0", std::nullopt},
      {"2026-12-01T08:00:00.", std::nullopt},
      {"2026-12-01T08:00:00.1234567", std::nullopt},
      {"2026-12-01T08:00:00Z", std::nullopt},  // a zone: parse_typed_time only
      {"2026-12-01 ", std::nullopt},
      {"26-12-01", std::nullopt},
      {"2026-1-01", std::nullopt},
      {"+2026-12-01", std::nullopt},
      {"", std::nullopt},
  };
  for (const row& r : rows) EXPECT_EQ(parse_time(r.text), r.us) << r.text;
}

TEST(TimeText, Zones) {
  struct row {
    const char* text;
    std::optional<std::int32_t> zone;  // empty: no zone
    bool parses = true;
  };
  const row rows[] = {
      {"2026-12-01T08:00:00Z", 0},
      {"2026-12-01T08:00:00.000250+01:00", 60},
      {"2026-12-01 08:00:00-01:30", -90},
      {"2026-12-01T08:00+05:30", 330},
      {"2026-12-01 08:00Z", 0},
      {"2026-12-01T08:00:00+23:59", 1439},
      {"2026-12-01T08:00:00-00:00", 0},
      {"2026-12-01T08:00:00", std::nullopt},
      {"2026-12-01T08:00:00+24:00", std::nullopt, false},
      {"2026-12-01T08:00:00+01:60", std::nullopt, false},
      {"2026-12-01T08:00:00+0100", std::nullopt, false},
      {"2026-12-01T08:00:00+01", std::nullopt, false},
      {"2026-12-01T08:00:00z", std::nullopt, false},
      {"2026-12-01T08:00:00 Z", std::nullopt, false},
      {"2026-12-01T08:00:00ZZ", std::nullopt, false},
      {"2026/12/01 08:00:00Z", std::nullopt, false},  // the text's own form takes no zone
      {"2026-12-01Z", std::nullopt, false},           // nor a date alone
  };
  for (const row& r : rows) {
    const std::optional<typed_time> t = parse_typed_time(r.text);
    ASSERT_EQ(t.has_value(), r.parses) << r.text;
    if (!t) continue;
    EXPECT_EQ(t->zone_minutes, r.zone) << r.text;
  }
  // The instant a zoned time names: the reading minus the zone's offset, before 1989 too.
  const typed_time east = *parse_typed_time("2026-12-01T08:00:00.000250+01:00");
  EXPECT_EQ(east.us, at_time(2026, 12, 1, 8, 0, 0, 250));
  EXPECT_EQ(east.utc_us(), static_cast<std::int64_t>(at_time(2026, 12, 1, 7, 0, 0, 250)));
  EXPECT_EQ(parse_typed_time("1989-01-01T00:30+01:00")->utc_us(), -30ll * 60'000'000);
  EXPECT_EQ(parse_typed_time("1989-01-01T00:00-23:59")->utc_us(), 1439ll * 60'000'000);

  EXPECT_EQ(parse_zone("+05:30"), 330);
  EXPECT_EQ(parse_zone("-01:30"), -90);
  EXPECT_EQ(parse_zone("Z"), 0);
  for (const char* bad : {"", "+5:30", "05:30", "+05:30 ", "+24:00", "-00:60", "UTC", "+0530"}) {
    EXPECT_EQ(parse_zone(bad), std::nullopt) << bad;
  }
  char text[6];
  for (const auto& [minutes, shown] : {std::pair{60, "+01:00"}, {0, "+00:00"}, {-90, "-01:30"}, {1439, "+23:59"},
                                       {-1439, "-23:59"}, {330, "+05:30"}}) {
    EXPECT_EQ(std::string(text, write_zone(text, minutes)), shown);
  }
}

TEST(TimeText, Durations) {
  struct row {
    const char* text;
    std::optional<std::uint64_t> us;
  };
  const row rows[] = {
      {"250ms", 250'000},
      {"10s", 10'000'000},
      {"5min", 300'000'000},
      {"2h", 7'200'000'000},
      {"1d", 86'400'000'000},
      {"7us", 7},
      {"0s", 0},
      {"18446744073709551615us", 18446744073709551615ull},
      {"213503982d", 213503982ull * 86'400'000'000},
      // Not durations: no number, no unit or another, a fraction, a sign, spaces, too long.
      {"", std::nullopt},
      {"10", std::nullopt},
      {"s", std::nullopt},
      {"5m", std::nullopt},
      {"5 min", std::nullopt},
      {"1.5h", std::nullopt},
      {"-1s", std::nullopt},
      {"+1s", std::nullopt},
      {"10S", std::nullopt},
      {"10s ", std::nullopt},
      {"213503983d", std::nullopt},
      {"18446744073709551616us", std::nullopt},
  };
  for (const row& r : rows) EXPECT_EQ(parse_duration(r.text), r.us) << r.text;
  std::string why;
  EXPECT_EQ(parse_duration("5m", &why), std::nullopt);
  EXPECT_EQ(why, "is not a duration: a whole number and a unit, us, ms, s, min, h or d (250ms, 10s, 5min, 2h, 1d)");
  EXPECT_EQ(parse_duration("99999999999999999999s", &why), std::nullopt);
  EXPECT_EQ(why, "is too long a duration");
}

TEST(TimeText, GoverningOffset) {
  // The latest job header's valid offset governs; the fill-in only where that has none.
  kwz::job_header with_zone;
  with_zone.timezone_minutes = 60;
  with_zone.timezone = timezone_state::valid;
  kwz::job_header none;
  none.timezone_minutes = -1;
  none.timezone = timezone_state::none;
  kwz::job_header bad;
  bad.timezone_minutes = 1440;
  bad.timezone = timezone_state::bad;

  zone_tracker plain;
  EXPECT_EQ(plain.offset(), std::nullopt);
  plain.job(with_zone);
  EXPECT_EQ(plain.offset(), 60);
  EXPECT_TRUE(plain.stated());
  plain.job(none);
  EXPECT_EQ(plain.offset(), std::nullopt);
  plain.job(bad);
  EXPECT_EQ(plain.offset(), std::nullopt);

  zone_tracker filled(-90);
  EXPECT_EQ(filled.offset(), -90);
  filled.job(with_zone);
  EXPECT_EQ(filled.offset(), 60);
  filled.job(bad);
  EXPECT_EQ(filled.offset(), -90);
  EXPECT_FALSE(filled.stated());

  EXPECT_EQ(stored_to_utc(at_time(2026, 12, 1, 8), 60), static_cast<std::int64_t>(at_time(2026, 12, 1, 7)));
  EXPECT_EQ(stored_to_utc(at_time(2026, 12, 1, 8), -90), static_cast<std::int64_t>(at_time(2026, 12, 1, 9, 30)));
  EXPECT_EQ(stored_to_utc(0, 1439), -1439ll * 60'000'000);
  EXPECT_EQ(stored_to_utc(~0ull, -1439), 0x7fff'ffff'ffff'ffffll);
}

TEST(ChannelChoice, KeysAndIndexes) {
  // Keys by the rule: K, #1 (K taken), #2 (empty), #3 (of the index form), Z.
  const std::vector<channel> table = {{.identifier = "K"}, {.identifier = "K"}, {.identifier = ""},
                                      {.identifier = "#0"}, {.identifier = "Z"}};
  const blob body = data_header_body({16, 0, 0}, table);
  const kwz::data_header h = decode_data_header(body);
  ASSERT_EQ(h.keys, (std::vector<std::string>{"K", "#1", "#2", "#3", "Z"}));
  struct row {
    std::vector<std::string> keys;
    std::vector<std::uint32_t> channels;
    std::vector<std::size_t> missing;
  };
  const row rows[] = {
      {{"Z", "K"}, {4, 0}, {}},
      {{"#4", "#0", "#3"}, {4, 0, 3}, {}},       // "#index" names any channel
      {{"K", "#0", "K", "Z"}, {0, 4}, {}},        // a channel named twice goes out once
      {{"#5", "X", "#04", "#-1", "k", "#"}, {}, {0, 1, 2, 3, 4, 5}},
      {{"#1", "Q"}, {1}, {1}},
  };
  for (const row& r : rows) {
    const channel_choice c = choose_channels(h, r.keys);
    EXPECT_EQ(c.channels, r.channels) << r.keys[0];
    EXPECT_EQ(c.missing, r.missing) << r.keys[0];
  }
}

}  // namespace
}  // namespace kwz::test

namespace kwz::test {
namespace {

// A file of two int channels and a text, three records a minute apart; the second is cut off by a
// bad datapoint prefix after its first value, the third has a bad record prefix.
blob small_selection_file() {
  const std::vector<channel> channels = {{.name = "Alpha", .identifier = "A", .units = "V", .prefix = 0x0421},
                                         {.name = "Beta", .identifier = "B", .prefix = 0x0421},
                                         {.name = "Text", .identifier = "", .prefix = 0x0431}};
  const std::uint64_t t0 = at_time(2026, 12, 1, 8);
  std::vector<blob> records = {
      data_record(8, t0, {int_point(1), int_point(2), datapoint{4, 3, 1, text(",\"x", 4)}}, 28),
      data_record(8, t0 + 60'000'000, {int_point(3), datapoint{2, 2, 1, be16(9)}}, 28),
      data_record(8, t0 + 120'000'000, {int_point(5)}, 28, 0x12),
  };
  records[2][1] = 0x30;
  return container({data_header({28, 0, 2}, channels, -1, 16 + 80 * 3), area("DATA", records, 3 * 28)});
}

TEST(SelectionCli, LinesOfEveryForm) {
  temp_dir dir;
  dir.write("s.kwz", small_selection_file());
  dir.write("other.kwz", container({data_header({16, 0, 0}, {channel{.identifier = "Z"}}),
                                    area("DATA", {data_record(8, 0, {int_point(7)})}, 16)}));
  struct row {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  };
  const std::string no_q = "dump_kwz: no channel 'Q' in s.kwz (channels: A, B, #2)\n";
  const row rows[] = {
      // The chosen channels in the order given, the heading and the prefixes following them; a
      // record cut off shows the chosen channels before the fault, then the fault.
      {{"-d", "-n", "--channels=#2,A", "s.kwz"},
       "\n\"Timestamp\",\"Text\",\"Alpha (V)\"\n2026/12/01 08:00:00.0000, \",\"x\", 1\n"
       "2026/12/01 08:01:00.0000, 3?0221 Bad datapoint prefix\n?1230 Bad record prefix (at 0x150)\n",
       "", 0},
      {{"-d", "-v", "--channels=B", "s.kwz"},
       "\n3 records\n    0: 0880,2026/12/01 08:00:00.0000, 0421,2\n    1: 0880,2026/12/01 08:01:00.0000?0221 Bad datapoint prefix\n"
       "    2: ?1230 Bad record prefix (at 0x150)\n--End--\n",
       "", 0},
      // The window: [from, to) of the stored times; a record whose time cannot be read stays.
      {{"-d", "--from=2026-12-01T08:00:00.000001", "--to=2026-12-01 08:01:00.000001", "s.kwz"},
       "\n2026/12/01 08:01:00.0000, 3?0221 Bad datapoint prefix\n?1230 Bad record prefix (at 0x150)\n", "", 0},
      {{"-d", "--to=2026-12-01", "s.kwz"}, "\n?1230 Bad record prefix (at 0x150)\n", "", 0},
      // A key a file lacks is named with the keys it has; one that no file has fails the run.
      {{"-d", "--channels=Q,Z", "s.kwz", "other.kwz"}, "\n2026/12/01 08:00:00.0000\n2026/12/01 08:01:00.0000?0221 Bad datapoint prefix\n"
       "?1230 Bad record prefix (at 0x150)\n\n1989/01/01 00:00:00.0000, 7\n",
       no_q + "dump_kwz: no channel 'Z' in s.kwz (channels: A, B, #2)\ndump_kwz: no channel 'Q' in other.kwz (channels: Z)\n", 1},
      {{"-d", "--channels=Z", "s.kwz", "other.kwz"}, "\n2026/12/01 08:00:00.0000\n2026/12/01 08:01:00.0000?0221 Bad datapoint prefix\n"
       "?1230 Bad record prefix (at 0x150)\n\n1989/01/01 00:00:00.0000, 7\n",
       "dump_kwz: no channel 'Z' in s.kwz (channels: A, B, #2)\n", 0},
      // The CSV: the values as the JSON has them, diagnostics on standard error with the file.
      {{"--csv", "-d", "--channels=#2,A", "s.kwz"},
       "file,time,#2,A,#2_status,A_status\r\ns.kwz,2026-12-01T08:00:00.000000,\",\"\"x\",1,,\r\n"
       "s.kwz,2026-12-01T08:01:00.000000,,3,,\r\n",
       "dump_kwz: s.kwz: ?0221 Bad datapoint prefix (record at 0x134)\ndump_kwz: s.kwz: ?1230 Bad record prefix (at 0x150)\n", 0},
      {{"--csv", "--channels=A", "--from=2026-12-01T08:01:00", "s.kwz"},
       "file,time,A,A_status\r\ns.kwz,2026-12-01T08:01:00.000000,3,\r\n",
       "dump_kwz: --csv writes the data records; the alarms are a table of their own, with -a alone\n"
       "dump_kwz: s.kwz: ?0221 Bad datapoint prefix (record at 0x134)\ndump_kwz: s.kwz: ?1230 Bad record prefix (at 0x150)\n", 0},
      // Values that are not a selection: usage errors before any file is read.
      {{"--channels=", "s.kwz"}, "", "dump_kwz: invalid --channels value ''\n", 1},
      {{"--channels=A,,B", "s.kwz"}, "", "dump_kwz: invalid --channels value 'A,,B'\n", 1},
      {{"--from=2026-12-01T8:00:00", "s.kwz"}, "", "dump_kwz: invalid --from value '2026-12-01T8:00:00'\n", 1},
      {{"--to=tomorrow", "s.kwz"}, "", "dump_kwz: invalid --to value 'tomorrow'\n", 1},
      {{"--to=2026-12-01", "--from=2026-12-01", "s.kwz"}, "", "dump_kwz: invalid --to value '2026-12-01'\n", 1},
  };
  for (const row& r : rows) {
    const result got = run_tool_exe(r.args, dir.path());
    std::string shown;
    for (const std::string& a : r.args) shown += a + " ";
    EXPECT_EQ(got.out, r.out) << shown;
    EXPECT_EQ(got.err, r.err) << shown;
    EXPECT_EQ(got.status, r.status) << shown;
  }
}

// In process, with several workers splitting the ring: a record that only the walk in order can
// take (the CSV's record diagnostics go to standard error) ends a worker's batch, and the output
// is that of one worker.
TEST(SelectionCli, CsvRecordDiagnosticsWithWorkers) {
  std::vector<blob> records;
  for (int i = 0; i < 40; ++i) records.push_back(data_record(8, i * 1000000ull, {int_point(i)}));
  records[13][1] = 0x30;
  records[27][1] = 0x30;
  const blob file = container({data_header({16, 30, 29}, {channel{}}), area("DATA", records, 40 * 16)});
  const result got = dump(file, {"--csv", "-d"});
  EXPECT_EQ(got.err, "dump_kwz: t.kwz: ?0830 Bad record prefix (at 0x148)\ndump_kwz: t.kwz: ?0830 Bad record prefix (at 0x228)\n");
  EXPECT_NE(got.out.find("t.kwz,1989-01-01T00:00:39.000000,39,\r\nt.kwz,1989-01-01T00:00:00.000000,0,\r\n"), std::string::npos) << got.out;
}

}  // namespace
}  // namespace kwz::test
