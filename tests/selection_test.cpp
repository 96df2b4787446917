// What the walk visits: the times --from and --to take, the channels a selection names in a
// channel table, and their lines in the text.
#include <gtest/gtest.h>

#include <optional>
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
      {"2026-12-01T08:00", std::nullopt},
      {"2026-12-01T08:00:00.", std::nullopt},
      {"2026-12-01T08:00:00.1234567", std::nullopt},
      {"2026-12-01T08:00:00Z", std::nullopt},
      {"2026-12-01 ", std::nullopt},
      {"26-12-01", std::nullopt},
      {"2026-1-01", std::nullopt},
      {"+2026-12-01", std::nullopt},
      {"", std::nullopt},
  };
  for (const row& r : rows) EXPECT_EQ(parse_time(r.text), r.us) << r.text;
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
