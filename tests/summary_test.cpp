// --summary: a line (or a JSON object) per record area from its headers and its oldest and newest
// record; the diagnostics of what it reads as in the dump; and a count of reads that does not
// grow with the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "builder/sample_file.h"
#include "support/harness.h"

namespace kwz::test {
namespace {

constexpr std::uint32_t rec = 16;  // a data record of one integer datapoint

// A data record of `channels` integer datapoints stamped `second` seconds after 2026/12/01 08:00.
blob stamped(std::uint32_t second, std::size_t channels = 1) {
  return data_record(8, at_time(2026, 12, 1, 8, 0, 0) + std::uint64_t{second} * 1'000'000,
                     std::vector<datapoint>(channels, int_point(int(second))));
}

// One DATA ring of `slots` slots, slot i holding the record stamped i seconds after 08:00, of a
// datapoint for each channel; the ring's oldest and newest record as given.
blob ring(std::uint32_t oldest, std::uint32_t newest, std::uint32_t slots, const std::vector<channel>& channels = {channel{}},
          const std::vector<blob>& more = {}) {
  std::vector<blob> records;
  for (std::uint32_t i = 0; i < slots; ++i) records.push_back(stamped(i, channels.size()));
  const auto size = static_cast<std::uint32_t>(records[0].size());
  std::vector<blob> sections = {data_header({size, oldest, newest}, channels), area("DATA", records, slots * size)};
  sections.insert(sections.end(), more.begin(), more.end());
  return container(sections);
}

// A DATA ring of two channels and an ALRM ring, both wrapped.
blob two_areas() {
  std::vector<blob> alarms;
  for (std::uint32_t i = 0; i < 4; ++i) {
    alarms.push_back(alarm_record(20, at_time(2026, 12, 1, 9, 0, i), std::uint8_t(i), 1, "Door"));
  }
  return ring(7, 3, 10, {channel{}, channel{.identifier = "CH2"}}, {alarm_header({20, 2, 1}), area("ALRM", alarms, 80)});
}

struct summary_case {
  const char* what;
  blob file;
  std::vector<std::string> options;  // besides --summary
  std::string text;                  // standard output of the text
  std::string json;                  // and of --json
  std::vector<read_fault> faults = {};
  std::string err = "";
  int status = 0;
};

// The summary of files in memory, text and JSON, with exact output; each also with several
// workers (the harness compares), though a summary reads in order only.
TEST(Summary, Areas) {
  // The head of a DATA area's object, whose body starts at 0x78 in a file of one channel and at
  // 0xc8 with two.
  const std::string data = R"({"type":"summary","file":"t.kwz","tag":"DATA","start":120,)";
  const std::string data2 = R"({"type":"summary","file":"t.kwz","tag":"DATA","start":200,)";
  blob bad_oldest = ring(7, 3, 10);
  bad_oldest[0x78 + 7 * rec + 1] = 0x70;  // the oldest record's kind: not a data record
  blob cut_newest = ring(0, 9, 10);
  cut_newest.resize(cut_newest.size() - 4);  // the newest record lacks its last bytes
  blob short_datapoint = ring(0, 1, 2);
  short_datapoint[0x78 + rec + 10] = 0x02;  // the newest record's datapoint prefix: a fault inside its line
  const summary_case cases[] = {
      {"a wrapped ring: oldest and newest, not the first and the last slot", ring(7, 3, 10), {},
       "\"t.kwz\",DATA,7,2026/12/01 08:00:07.0000,2026/12/01 08:00:03.0000,\"CH1\"\n",
       data + R"("size":160,"records":7,"first":"2026-12-01T08:00:07.000000","first_us":1196496007000000,)"
              R"("last":"2026-12-01T08:00:03.000000","last_us":1196496003000000,"channels":["CH1"]})" "\n"},
      {"one record", ring(4, 4, 10), {},
       "\"t.kwz\",DATA,1,2026/12/01 08:00:04.0000,2026/12/01 08:00:04.0000,\"CH1\"\n",
       data + R"("size":160,"records":1,"first":"2026-12-01T08:00:04.000000","first_us":1196496004000000,)"
              R"("last":"2026-12-01T08:00:04.000000","last_us":1196496004000000,"channels":["CH1"]})" "\n"},
      {"no records", ring(0xffffffff, 0xffffffff, 2), {}, "\"t.kwz\",DATA,0,,,\"CH1\"\n",
       data + R"("size":32,"records":0,"first":null,"first_us":null,"last":null,"last_us":null,"channels":["CH1"]})" "\n"},
      {"DATA and ALRM; -h, -v, -n and -i change nothing", two_areas(), {"-h", "-v", "-n", "-i"},
       "\"t.kwz\",DATA,7,2026/12/01 08:00:07.0000,2026/12/01 08:00:03.0000,\"CH1\",\"CH2\"\n"
       "\"t.kwz\",ALRM,4,2026/12/01 09:00:02.0000,2026/12/01 09:00:01.0000\n",
       data2 + R"("size":220,"records":7,"first":"2026-12-01T08:00:07.000000","first_us":1196496007000000,)"
               R"("last":"2026-12-01T08:00:03.000000","last_us":1196496003000000,"channels":["CH1","CH2"]})" "\n"
               R"({"type":"summary","file":"t.kwz","tag":"ALRM","start":448,"size":80,"records":4,)"
              R"("first":"2026-12-01T09:00:02.000000","first_us":1196499602000000,)"
              R"("last":"2026-12-01T09:00:01.000000","last_us":1196499601000000})" "\n"},
      {"-a: the ALRM areas only", two_areas(), {"-a"},
       "\"t.kwz\",ALRM,4,2026/12/01 09:00:02.0000,2026/12/01 09:00:01.0000\n",
       R"({"type":"summary","file":"t.kwz","tag":"ALRM","start":448,"size":80,"records":4,)"
       R"("first":"2026-12-01T09:00:02.000000","first_us":1196499602000000,)"
       R"("last":"2026-12-01T09:00:01.000000","last_us":1196499601000000})" "\n"},
      {"keys: a quote doubled, a control byte a space, an empty identifier its index",
       ring(0, 0, 1, {channel{.identifier = "a\"b\tc"}, channel{.identifier = ""}}), {"-d"},
       "\"t.kwz\",DATA,1,2026/12/01 08:00:00.0000,2026/12/01 08:00:00.0000,\"a\"\"b c\",\"#1\"\n",
       data2 + R"("size":22,"records":1,"first":"2026-12-01T08:00:00.000000","first_us":1196496000000000,)"
               R"("last":"2026-12-01T08:00:00.000000","last_us":1196496000000000,"channels":["a\"b\tc","#1"]})" "\n"},
      {"a time beyond the calendar: as the record lines and the JSON write it",
       container({data_header({rec, 0, 0}, {channel{}}), area("DATA", {data_record(8, ~0ull, {int_point(1)})}, rec)}), {},
       "\"t.kwz\",DATA,1,?TS:ffffffff-ffffffff,?TS:ffffffff-ffffffff,\"CH1\"\n",
       data + R"("size":16,"records":1,"first":null,"first_us":18446744073709551615,)"
              R"("last":null,"last_us":18446744073709551615,"channels":["CH1"]})" "\n"},
      {"a bad prefix: its diagnostic, and no time", bad_oldest, {},
       "?0870 Bad record prefix (at 0xe8)\n\"t.kwz\",DATA,7,?,2026/12/01 08:00:03.0000,\"CH1\"\n",
       R"({"type":"problem","file":"t.kwz","message":"Bad record prefix","value":2160,"at":232,"slot":7})" "\n" + data +
           R"("size":160,"records":7,"first":null,"first_us":null,)"
           R"("last":"2026-12-01T08:00:03.000000","last_us":1196496003000000,"channels":["CH1"]})" "\n"},
      {"a fault inside the newest record's line keeps its time", short_datapoint, {},
       "\"t.kwz\",DATA,2,2026/12/01 08:00:00.0000,2026/12/01 08:00:01.0000,\"CH1\"\n",
       data + R"("size":32,"records":2,"first":"2026-12-01T08:00:00.000000","first_us":1196496000000000,)"
              R"("last":"2026-12-01T08:00:01.000000","last_us":1196496001000000,"channels":["CH1"]})" "\n"},
      {"the file ends inside the newest record", cut_newest, {},
       "? Cannot read file (at 0x108, read 0xc bytes, expected 0x10)\n\"t.kwz\",DATA,10,2026/12/01 08:00:00.0000,?,\"CH1\"\n",
       R"({"type":"problem","file":"t.kwz","message":"Cannot read file","at":264,"read":12,"expected":16})" "\n" + data +
           R"("size":160,"records":10,"first":"2026-12-01T08:00:00.000000","first_us":1196496000000000,)"
           R"("last":null,"last_us":null,"channels":["CH1"]})" "\n"},
      {"a read error in the oldest record: on standard error, status 1", ring(0, 9, 10), {},
       "\"t.kwz\",DATA,10,?,2026/12/01 08:00:09.0000,\"CH1\"\n",
       data + R"("size":160,"records":10,"first":null,"first_us":null,)"
              R"("last":"2026-12-01T08:00:09.000000","last_us":1196496009000000,"channels":["CH1"]})" "\n",
       {read_fault(0x78 + 4, 0x78 + 5)}, "? Error reading file: Input/output error\n", 1},
      {"an area without a usable header: its diagnostic, no line",
       container({data_header({rec, 0, 0}, {channel{}}, 2), area("DATA", {stamped(0)}, rec)}), {},
       "? DHDR length not consistent with datapts/rec value\n? No usable DHDR for DATA section (at 0x78)\n",
       R"({"type":"problem","file":"t.kwz","message":"DHDR length not consistent with datapts/rec value"})" "\n"
       R"({"type":"problem","file":"t.kwz","message":"No usable DHDR for DATA section","at":120})" "\n"},
      {"an area after a channel table that does not fit: its diagnostic, no line (not the keys of the table before)",
       container({data_header({rec, 0, 0}, {channel{}}), area("DATA", {stamped(0)}, rec),
                  data_header({rec, 0, 0}, {channel{.identifier = "CH2"}}, 2), area("DATA", {stamped(1)}, rec),
                  data_header({rec, 0, 0}, {channel{.identifier = "CH3"}}), area("DATA", {stamped(2)}, rec)}),
       {},
       "\"t.kwz\",DATA,1,2026/12/01 08:00:00.0000,2026/12/01 08:00:00.0000,\"CH1\"\n"
       "? DHDR length not consistent with datapts/rec value\n? No usable DHDR for DATA section (at 0xf8)\n"
       "\"t.kwz\",DATA,1,2026/12/01 08:00:02.0000,2026/12/01 08:00:02.0000,\"CH3\"\n",
       data + R"("size":16,"records":1,"first":"2026-12-01T08:00:00.000000","first_us":1196496000000000,)"
              R"("last":"2026-12-01T08:00:00.000000","last_us":1196496000000000,"channels":["CH1"]})" "\n"
              R"({"type":"problem","file":"t.kwz","message":"DHDR length not consistent with datapts/rec value"})" "\n"
              R"({"type":"problem","file":"t.kwz","message":"No usable DHDR for DATA section","at":248})" "\n"
              R"({"type":"summary","file":"t.kwz","tag":"DATA","start":376,"size":16,"records":1,)"
              R"("first":"2026-12-01T08:00:02.000000","first_us":1196496002000000,)"
              R"("last":"2026-12-01T08:00:02.000000","last_us":1196496002000000,"channels":["CH3"]})" "\n"},
      {"not a log file", bytes({'P', 'K', 3, 4}), {}, "? Cannot read QZQZ section\n",
       R"({"type":"problem","file":"t.kwz","message":"Cannot read QZQZ section"})" "\n"},
  };
  for (const summary_case& c : cases) {
    std::vector<std::string> options = {"--summary"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const result text = dump(c.file, options, "t.kwz", c.faults);
    EXPECT_EQ(text.out, c.text) << c.what;
    EXPECT_EQ(text.err, c.err) << c.what;
    EXPECT_EQ(text.status, c.status) << c.what;
    options.push_back("--json");
    const result json = dump(c.file, options, "t.kwz", c.faults);
    EXPECT_EQ(json.out, c.json) << c.what;
    EXPECT_EQ(json.err, c.err) << c.what;
    EXPECT_EQ(json.status, c.status) << c.what;
  }
}

// With --from/--to the summary counts and times the records the window holds, each record's
// time read as the selection reads it (a clock that steps back loses nothing); a record whose
// time cannot be read is handed out, as in the dump, and '?' marks it where it is first or last.
TEST(Summary, AWindowCountsAndTimesTheRecordsInIt) {
  blob no_time(rec, 0);  // its prefix is bad: it has no time
  const blob timeless_first = container(
      {data_header({rec, 0, 2}, {channel{}}), area("DATA", {no_time, stamped(1), stamped(2)}, 3 * rec)});
  const struct {
    const char* what;
    blob file;
    std::vector<std::string> window;
    std::string text;
  } cases[] = {
      {"the ring wraps and its clock steps back there: 7 8 9 0 1 2 3", ring(7, 3, 10),
       {"--from=2026-12-01T08:00:02", "--to=2026-12-01T08:00:09"},
       "\"t.kwz\",DATA,4,2026/12/01 08:00:07.0000,2026/12/01 08:00:03.0000,\"CH1\"\n"},
      {"neither end record in the window", ring(7, 3, 10), {"--from=2026-12-01T08:00:08", "--to=2026-12-01T08:00:09"},
       "\"t.kwz\",DATA,1,2026/12/01 08:00:08.0000,2026/12/01 08:00:08.0000,\"CH1\"\n"},
      {"no record in the window", ring(7, 3, 10), {"--from=2026-12-02"}, "\"t.kwz\",DATA,0,,,\"CH1\"\n"},
      {"without a window: the two end records alone", ring(7, 3, 10), {},
       "\"t.kwz\",DATA,7,2026/12/01 08:00:07.0000,2026/12/01 08:00:03.0000,\"CH1\"\n"},
      {"a record without a time is handed out and counted", timeless_first, {"--from=2026-12-01T08:00:01"},
       "?0000 Bad record prefix (at 0x78)\n\"t.kwz\",DATA,3,?,2026/12/01 08:00:02.0000,\"CH1\"\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> options = {"--summary"};
    options.insert(options.end(), c.window.begin(), c.window.end());
    const result r = dump(c.file, options);
    EXPECT_EQ(r.out, c.text) << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
  }
  const result json = dump(ring(7, 3, 10), {"--summary", "--json", "--from=2026-12-01T08:00:08", "--to=2026-12-01T08:00:09"});
  EXPECT_NE(json.out.find(R"("records":1,"first":"2026-12-01T08:00:08.000000","first_us":1196496008000000,)"
                          R"("last":"2026-12-01T08:00:08.000000")"),
            std::string::npos)
      << json.out;
}

// The real executable on the sample (two containers, wrapped rings) and on a file that cannot
// be opened: a line per area, in file order, and the file's failure as in the dump.
TEST(Summary, SampleAndAFileNotOpened) {
  temp_dir dir;
  dir.write("sample.kwz", sample_file());
  const bool links = !on_windows;
  if (links) std::filesystem::create_symlink("missing-target", fs_path(dir.path() + "/gone.kwz"));
  const std::vector<std::string> names = links ? std::vector<std::string>{"gone.kwz", "sample.kwz"}
                                               : std::vector<std::string>{"sample.kwz"};
  std::vector<std::string> arguments = {"--summary"};
  arguments.insert(arguments.end(), names.begin(), names.end());
  const std::string gone_err = links ? "dump_kwz: cannot open 'gone.kwz': No such file or directory\n" : "";

  const result text = run_tool_exe(arguments, dir.path());
  EXPECT_EQ(text.out, std::string(links ? "? Cannot open gone.kwz for read\n" : "") +
                          "\"sample.kwz\",DATA,6,2026/12/01 08:00:00.0003,2026/12/01 08:50:00.0003,"
                          "\"CH1\",\"CH2\",\"CH3\",\"CH4\",\"CH5\",\"CH6\",\"CH7\"\n"
                          "\"sample.kwz\",ALRM,4,2026/12/01 08:10:00.0000,2026/12/01 09:10:00.0000\n"
                          "\"sample.kwz\",DATA,3,2026/12/01 08:00:00.0000,2026/12/01 08:00:02.0000,\"CH8\",\"CH9\"\n");
  EXPECT_EQ(text.err, gone_err);
  EXPECT_EQ(text.status, links ? 1 : 0);

  arguments.insert(arguments.begin(), "--json");
  const result json = run_tool_exe(arguments, dir.path());
  EXPECT_EQ(json.out,
            std::string(links ? R"({"type":"cannot_open","file":"gone.kwz"})" "\n" : "") +
                R"({"type":"summary","file":"sample.kwz","tag":"DATA","start":700,"size":512,"records":6,)"
                R"("first":"2026-12-01T08:00:00.000250","first_us":1196496000000250,)"
                R"("last":"2026-12-01T08:50:00.000250","last_us":1196499000000250,)"
                R"("channels":["CH1","CH2","CH3","CH4","CH5","CH6","CH7"]})" "\n"
                R"({"type":"summary","file":"sample.kwz","tag":"ALRM","start":1220,"size":160,"records":4,)"
                R"("first":"2026-12-01T08:10:00.000000","first_us":1196496600000000,)"
                R"("last":"2026-12-01T09:10:00.000000","last_us":1196500200000000})" "\n"
                R"({"type":"summary","file":"sample.kwz","tag":"DATA","start":1588,"size":90,"records":3,)"
                R"("first":"2026-12-01T08:00:00.000000","first_us":1196496000000000,)"
                R"("last":"2026-12-01T08:00:02.000000","last_us":1196496002000000,"channels":["CH8","CH9"]})" "\n");
  EXPECT_EQ(json.err, gone_err);
  EXPECT_EQ(json.status, links ? 1 : 0);
}

// A ring of `count` records of 16 bytes, wrapped a quarter of the way round, slot i stamped i
// seconds into 2026/12/01; built as one record stamped again for each slot, so that millions of
// records take a moment.
blob large_ring(std::uint32_t count) {
  blob body(std::size_t{count} * rec);
  const blob record = stamped(0);
  const std::uint64_t start = at_time(2026, 12, 1);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t* r = body.data() + std::size_t{i} * rec;
    std::memcpy(r, record.data(), rec);
    const std::uint64_t time = start + std::uint64_t{i} * 1'000'000;
    for (int b = 0; b < 8; ++b) r[2 + b] = static_cast<std::uint8_t>(time >> (56 - 8 * b));  // the timestamp
  }
  return container({data_header({rec, count / 4, count / 4 - 1}, {channel{}}), section("DATA", body)});
}

// The reads of the log file by the real executable under strace, counted from its log.
std::size_t reads_of(const std::string& path, const std::vector<std::string>& arguments, const temp_dir& dir) {
  const std::string log = dir.path() + "/strace.log";
  std::vector<std::string> args = arguments;
  args.push_back(path);
  const result r = run_tool_under({"env", "ASAN_OPTIONS=" + asan_options_under_strace(), "strace", "-f", "-o", log,
                                   "-e", "trace=read,pread64", "-P", path},
                                  args);
  EXPECT_EQ(r.status, 0) << r.err;
  std::ifstream in(log);
  std::size_t reads = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("read(") != std::string::npos || line.find("read64(") != std::string::npos) ++reads;
  }
  return reads;
}

// A summary reads the headers and two records per area, whatever the size of the area: the
// count of read system calls on the file is the same for 300,000 and for 3,000,000 records (the
// dump of the smaller file reads every window of it, for comparison).
TEST(Summary, ReadsDoNotGrowWithTheFile) {
  SKIP_WITHOUT_POSIX_SHELL("strace to count the reads");
  if (strace_missing()) GTEST_SKIP() << "strace is not installed";
  temp_dir dir;
  const std::string small = dir.write("small.kwz", large_ring(300'000));
  const std::string large = dir.write("large.kwz", large_ring(3'000'000));
  const std::size_t small_reads = reads_of(small, {"--summary"}, dir);
  const std::size_t large_reads = reads_of(large, {"--summary"}, dir);
  EXPECT_EQ(small_reads, large_reads);
  EXPECT_GT(small_reads, 0u);
  // The window of the headers, those of the oldest and of the newest record, the end of the file.
  EXPECT_LE(small_reads, 4u);
  EXPECT_GE(reads_of(small, {"--jobs=1", "-d"}, dir), 300'000 * rec / (1u << 18));  // every window
  // And the summary is that of the file.
  const result r = run_tool_exe({"--summary", small});
  EXPECT_EQ(r.out, "\"" + small + "\",DATA,300000,2026/12/01 20:50:00.0000,2026/12/01 20:49:59.0000,\"CH1\"\n");
}

}  // namespace
}  // namespace kwz::test
