// A logger's history from its downloads (--history, --coverage), against the truth of the
// simulated logger that wrote them (tools/builder/download_sim.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "builder/log_builder.h"
#include "builder/download_sim.h"
#include "parallel/history.h"
#include "parallel/work_pool.h"
#include "support/harness.h"

namespace kwz::test {
namespace {

constexpr std::uint64_t s = 1'000'000;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // the CSV's line ends
    lines.push_back(line);
  }
  return lines;
}

// The number after "\"member\":" in a JSON line.
std::string member(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const std::size_t at = line.find(key);
  if (at == std::string::npos) return "";
  std::size_t end = at + key.size();
  if (line[end] == '"') return line.substr(end + 1, line.find('"', end + 1) - end - 1);
  while (end < line.size() && line[end] != ',' && line[end] != '}') ++end;
  return line.substr(at + key.size(), end - at - key.size());
}

// A name as a JSON string holds it (the Windows names' backslashes doubled), without the quotes.
std::string json_escaped(const std::string& name) {
  std::string out;
  for (const char c : name) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::vector<std::string> with_files(std::vector<std::string> options, const sim_truth& truth) {
  for (const sim_download& d : truth.downloads) options.push_back(d.path);
  return options;
}

// The truth's gaps by the default rule: consecutive distinct records more than 15 s apart.
std::vector<std::pair<std::uint64_t, std::uint64_t>> truth_gaps(const sim_truth& truth) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;
  for (std::size_t i = 1; i < truth.distinct.size(); ++i) {
    const std::uint64_t a = truth.written[truth.distinct[i - 1]].stored, b = truth.written[truth.distinct[i]].stored;
    if (b > a && b - a > 15 * s) gaps.emplace_back(a, b);
  }
  return gaps;
}

class History : public ::testing::Test {
 protected:
  void SetUp() override {
    plan_ = eventful_plan();
    truth_ = simulate_logger(plan_, dir_.path());
  }
  temp_dir dir_;
  logger_plan plan_;
  sim_truth truth_;
};

TEST_F(History, EachDistinctRecordOnceInTimeOrderWithOneWorkerAndEight) {
  std::string first_out;
  for (const char* jobs : {"--jobs=1", "--jobs=8"}) {
    const result r = run_tool_exe(with_files({"--history", "--json", jobs}, truth_));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::pair<std::string, std::string>> got;  // time_us, CH1
    int problems = 0;
    for (const std::string& line : lines_of(r.out)) {
      if (line.rfind("{\"type\":\"data\"", 0) == 0) {
        EXPECT_EQ(member(line, "logger"), "SN-EVENTS");
        got.emplace_back(member(line, "time_us"), member(line, "CH1"));
      } else if (line.rfind("{\"type\":\"problem\"", 0) == 0) {
        ++problems;
      }
    }
    std::vector<std::pair<std::string, std::string>> want;
    for (const std::uint64_t seq : truth_.distinct) {
      const sim_record& rec = truth_.written[seq];
      std::ostringstream v;
      v << rec.value(0);
      std::string value = v.str();
      if (value.find('.') == std::string::npos) value += ".0";
      want.emplace_back(std::to_string(rec.stored), value);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(problems, 1) << "the damaged record, written with its diagnostic";
    // The five records after the clock went back, each beside the one of its time from before.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 5) << r.err;
    const std::string& both = truth_.downloads[10].path;  // the download after the step holds both
    EXPECT_EQ(lines_of(r.err)[0],
              "dump_kwz: SN-EVENTS: records at 2025-01-01T00:44:10.000000 differ: " + both + " slot 15, " + both + " slot 20");
    if (first_out.empty()) {
      first_out = r.out;
    } else {
      EXPECT_TRUE(same_text(r.out, first_out));
    }
  }
}

TEST_F(History, CoverageNamesTheGapsStepsChangesAndConflictsMade) {
  for (const char* jobs : {"--jobs=1", "--jobs=8"}) {
    const result r = run_tool_exe(with_files({"--coverage", "--json", jobs}, truth_));
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::vector<std::string>> items;
    for (const std::string& line : lines_of(r.out)) items[member(line, "item")].push_back(line);
    EXPECT_EQ(items["file"].size(), truth_.downloads.size());

    std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;
    for (const std::string& g : items["gap"]) gaps.emplace_back(std::stoull(member(g, "before_us")), std::stoull(member(g, "after_us")));
    EXPECT_EQ(gaps, truth_gaps(truth_));
    EXPECT_EQ(gaps.size(), 4u) << "off, the ring wrapped, the zone's hour, the ring started anew";

    ASSERT_EQ(items["adds_nothing"].size(), 1u);
    EXPECT_EQ(member(items["adds_nothing"][0], "file"), json_escaped(truth_.downloads[5].path));
    ASSERT_EQ(items["clock_back"].size(), 1u);
    EXPECT_EQ(member(items["clock_back"][0], "from"), "2025-01-01T00:44:50.000000");
    EXPECT_EQ(member(items["clock_back"][0], "to"), "2025-01-01T00:44:10.000000");
    ASSERT_EQ(items["channels"].size(), 1u);
    EXPECT_EQ(member(items["channels"][0], "change"), "added CH3");
    ASSERT_EQ(items["zone"].size(), 1u);
    EXPECT_EQ(member(items["zone"][0], "change"), "+1:00 to +2:00");
    EXPECT_EQ(items["conflict"].size(), 5u);
    ASSERT_EQ(items["total"].size(), 1u);
    EXPECT_EQ(member(items["total"][0], "records"), std::to_string(truth_.records_read));
    EXPECT_EQ(member(items["total"][0], "distinct"), std::to_string(truth_.distinct.size() + 1));

    // New records per file add up to the distinct ones.
    std::uint64_t added = 0;
    for (const std::string& f : items["file"]) added += std::stoull(member(f, "new_records"));
    EXPECT_EQ(added, truth_.distinct.size() + 1);
  }
}

TEST_F(History, TextAndCsvFormsAndAGapGiven) {
  // Text: a heading per logger, then the records; the CSV names the logger after the file.
  const result text = run_tool_exe(with_files({"--history", "-d"}, truth_));
  const std::vector<std::string> lines = lines_of(text.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "Logger: SN-EVENTS");
  EXPECT_EQ(lines[2], "2025/01/01 00:00:00.0000, 0, 0.25");

  const result csv = run_tool_exe(with_files({"--history", "--csv", "-d"}, truth_));
  const std::vector<std::string> rows = lines_of(csv.out);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], "file,logger,time,CH1,CH2,CH3,CH1_status,CH2_status,CH3_status");
  EXPECT_EQ(rows[1], truth_.downloads[0].path + ",SN-EVENTS,2025-01-01T00:00:00.000000,0.0,0.25,,,,");
  EXPECT_EQ(rows.size(), 1 + truth_.distinct.size() + 0) << "the damaged record's diagnostic goes to standard error";

  // A window takes the history's records inside it, the order of the files standing on their whole
  // spans (a file whose oldest record is before the window is still merged in its place).
  const std::string from = "2025-01-01T00:45:00";
  const result windowed = run_tool_exe(with_files({"--history", "--csv", "-d", "--from", from}, truth_));
  std::vector<std::string> inside;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    if (rows[i].substr(rows[i].find(",SN-EVENTS,") + 11, 19) >= from) inside.push_back(rows[i]);
  }
  std::vector<std::string> got = lines_of(windowed.out);
  got.erase(got.begin());
  EXPECT_EQ(got, inside);

  // A gap given wider than the zone's hour leaves none.
  const result wide = run_tool_exe(with_files({"--coverage", "--gap=2h"}, truth_));
  EXPECT_EQ(wide.out.find(",gap,"), std::string::npos) << wide.out;
  // The page: the logger a file of its own, an area per channel table; --coverage --html is the
  // same page with the logger's timeline and report before its areas.
  const result page = run_tool_exe(with_files({"--history", "--html"}, truth_));
  EXPECT_EQ(page.status, 0);
  EXPECT_NE(page.out.find("<h2>SN-EVENTS</h2>"), std::string::npos);
  std::size_t areas = 0;
  for (std::size_t at = page.out.find("<h3>DATA"); at != std::string::npos; at = page.out.find("<h3>DATA", at + 1)) ++areas;
  EXPECT_EQ(areas, 2u);
  EXPECT_EQ(page.out.find("class=\"timeline\""), std::string::npos);
  const result covered = run_tool_exe(with_files({"--coverage", "--html"}, truth_));
  const std::size_t timeline = covered.out.find("<div class=\"timeline\">");
  ASSERT_NE(timeline, std::string::npos);
  EXPECT_LT(timeline, covered.out.find("<h3>DATA"));
  const std::string drawing = covered.out.substr(timeline, covered.out.find("</svg>", timeline) - timeline);
  const auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = drawing.find(what); at != std::string::npos; at = drawing.find(what, at + 1)) ++n;
    return n;
  };
  const std::size_t gaps = count("<title>gap</title>");
  EXPECT_EQ(gaps, 4u);
  EXPECT_EQ(count("<rect") - gaps, truth_.downloads.size());  // a bar per download

  const result text_report = run_tool_exe(with_files({"--coverage"}, truth_));
  EXPECT_NE(text_report.out.find("\"SN-EVENTS\",zone,"), std::string::npos) << text_report.out;
  EXPECT_NE(text_report.out.find("\"SN-EVENTS\",total,2025/01/01 00:00:00.0000,"), std::string::npos);
}

// Ordered by the instant (history_options::utc, for --time=utc): a logger given another zone when
// its job is set up again (the ring starts anew, a channel added) merges by the instant, the
// hour of clock it moved on no gap.
TEST(HistoryByInstant, TheZonesHourIsNoGap) {
  struct report final : history_events {
    std::vector<coverage_item> items;
    std::vector<std::uint64_t> times;
    void record(const history_record& r) override {
      if (r.comparable) times.push_back(r.time);
    }
    void coverage(std::string_view, const coverage_item& c) override { items.push_back(c); }
  };
  temp_dir dir;
  logger_plan plan;
  plan.serial = "SN-ZONE";
  plan.ring = 30;
  plan.start_us = at_time(2025, 1, 1);
  for (std::uint64_t k = 1; k <= 8; ++k) plan.downloads.push_back(plan.start_us + 200 * s * k);
  plan.zone_change.emplace(plan.start_us + 805 * s, 120);  // an hour on, with the new job, just after a download
  plan.channel_added = plan.start_us + 805 * s;
  const sim_truth truth = simulate_logger(plan, dir.path());
  std::vector<std::string> files;
  for (const sim_download& d : truth.downloads) files.push_back(d.path);
  for (const bool utc : {false, true}) {
    history_options options;
    options.utc = utc;
    report got;
    work_pool pool(4);
    read_history(files, options, got, pool);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;
    for (const coverage_item& c : got.items) {
      if (c.what == coverage_item::kind::gap) gaps.emplace_back(c.first, c.last);
    }
    // Stored: the hour of clock; by the instant: one interval, no gap.
    EXPECT_EQ(gaps.size(), utc ? 0U : 1U) << utc;
    EXPECT_TRUE(std::is_sorted(got.times.begin(), got.times.end()));
    EXPECT_EQ(got.times.size(), truth.distinct.size());
    ASSERT_FALSE(got.times.empty());
    EXPECT_EQ(got.times.front(), truth.written[0].stored - (utc ? 3600 * s : 0));  // an hour east of UTC
  }
}

// How far a history is, read by a watcher while it runs: never less than before, and at the end
// every file (one not opened among them) and the distinct records the report counts.
TEST_F(History, ItsProgressGrowsToEveryFileAndTheDistinctRecords) {
  struct totals final : history_events {
    std::uint64_t distinct = 0;
    void coverage(std::string_view, const coverage_item& c) override {
      if (c.what == coverage_item::kind::total) distinct += c.new_records;
    }
  };
  std::vector<std::string> files;
  for (const sim_download& d : truth_.downloads) files.push_back(d.path);
  files.push_back(dir_.path() + "/not-there.kwz");
  for (const unsigned workers : {0U, 4U}) {
    history_progress how_far;
    history_options options;
    options.records = workers == 0;
    options.progress = &how_far;
    totals got;
    std::atomic<bool> finished{false};
    bool monotone = true;
    std::thread watcher([&] {
      std::uint64_t files_before = 0, records_before = 0;
      while (!finished.load()) {
        const std::uint64_t f = how_far.files.load(), r = how_far.records.load();
        monotone = monotone && f >= files_before && r >= records_before && f <= files.size();
        files_before = f;
        records_before = r;
        std::this_thread::yield();
      }
    });
    work_pool pool(workers);
    read_history(files, options, got, pool);
    finished = true;
    watcher.join();
    EXPECT_TRUE(monotone) << workers;
    EXPECT_EQ(how_far.files.load(), files.size()) << workers;
    EXPECT_EQ(how_far.records.load(), got.distinct) << workers;
    EXPECT_EQ(got.distinct, truth_.distinct.size() + 1) << "and the damaged record, never the same as another";
  }
}

// A read that fails is told on standard error and fails the run; the history goes on from the
// other downloads, losing only the records that the third download alone held.
TEST_F(History, AReadErrorIsToldAndFailsTheRun) {
  SKIP_WITHOUT_POSIX_SHELL("strace to fail a read");
  if (strace_missing()) GTEST_SKIP() << "strace is not installed";
  const std::string& path = truth_.downloads[2].path;
  const auto times_of = [](const std::string& out) {
    std::vector<std::string> times;
    for (const std::string& line : lines_of(out)) {
      if (line.rfind("{\"type\":\"data\"", 0) == 0) times.push_back(member(line, "time_us"));
    }
    return times;
  };
  std::vector<std::string> want;
  for (const std::uint64_t seq : truth_.distinct) {
    const bool elsewhere = std::any_of(truth_.downloads.begin(), truth_.downloads.end(), [&](const sim_download& d) {
      return d.path != path && std::find(d.kept.begin(), d.kept.end(), seq) != d.kept.end();
    });
    if (elsewhere) want.push_back(std::to_string(truth_.written[seq].stored));
  }
  ASSERT_LT(want.size(), truth_.distinct.size());
  for (const char* when : {"1", "3"}) {  // the first read of the file, the first of its second read
    const std::vector<std::string> strace = {"env", "ASAN_OPTIONS=" + asan_options_under_strace(), "strace", "-f", "-o",
                                             "/dev/null", "-P", path, "-e", "trace=read,pread64", "-e",
                                             std::string("inject=read,pread64:error=EIO:when=") + when};
    const result r = run_tool_under(strace, with_files({"--history", "--json", "--jobs=1"}, truth_));
    EXPECT_EQ(r.status, 1) << when;
    EXPECT_NE(r.err.find("? Error reading file: Input/output error\n"), std::string::npos) << when << r.err;
    EXPECT_EQ(times_of(r.out), want) << when;
  }
}

// An input that cannot seek is read twice from the one copy the run keeps of it.
TEST_F(History, APipeIsReadWhole) {
  SKIP_WITHOUT_POSIX_SHELL("a pipe");
  const std::string& path = truth_.downloads.back().path;
  const result from_file = run_tool_exe({"--history", "--json", path});
  const result piped = run_tool_under({"/bin/sh", "-c", "cat '" + path + "' | exec \"$0\" \"$@\""},
                                      {"--history", "--json", "/dev/stdin"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  std::string want = from_file.out;
  for (std::size_t at = want.find(json_escaped(path)); at != std::string::npos; at = want.find(json_escaped(path), at)) {
    want.replace(at, json_escaped(path).size(), "/dev/stdin");
  }
  EXPECT_TRUE(same_text(piped.out, want));
  EXPECT_GT(std::count(piped.out.begin(), piped.out.end(), '\n'), 20);
}

// Two loggers met in turn, a record held by two files written from the first named, a file of
// no serial number a logger of its own.
TEST(HistoryLoggers, GroupedInTheOrderMetAndWrittenFromTheFirstNamedFile) {
  temp_dir dir;
  const auto file = [&](const std::string& name, const std::string& serial, std::vector<std::uint64_t> seconds,
                        bool job = true) {
    std::vector<blob> records;
    for (const std::uint64_t t : seconds) records.push_back(data_record(8, at_time(2025, 1, 1) + t * s, {int_point(static_cast<std::int32_t>(t))}, 16));
    std::vector<blob> sections;
    if (job) sections.push_back(job_header({.serial = serial}));
    sections.push_back(data_header({16, 0, static_cast<std::uint32_t>(records.size() - 1)}, {channel{.prefix = 0x0421}}));
    sections.push_back(area("DATA", records, records.size() * 16));
    return dir.write(name, container(sections));
  };
  const std::string b_late = file("b_late.kwz", "SN-B", {20, 30});
  const std::string a = file("a.kwz", "SN-A", {0, 10});
  const std::string b_early = file("b_early.kwz", "SN-B", {10, 20});
  const std::string none = file("none.kwz", "", {5}, false);
  const result r = run_tool_exe({"--history", "-d", "--csv", b_late, a, b_early, none});
  EXPECT_EQ(r.out,
            "file,logger,time,CH1,CH1_status\r\n" +
                b_early + ",SN-B,2025-01-01T00:00:10.000000,10,\r\n" +
                b_late + ",SN-B,2025-01-01T00:00:20.000000,20,\r\n" +
                b_late + ",SN-B,2025-01-01T00:00:30.000000,30,\r\n" +
                a + ",SN-A,2025-01-01T00:00:00.000000,0,\r\n" +
                a + ",SN-A,2025-01-01T00:00:10.000000,10,\r\n" +
                none + "," + none + ",2025-01-01T00:00:05.000000,5,\r\n");
  EXPECT_EQ(r.err, "dump_kwz: " + none + ": no serial number; its records are a logger of their own\n");
  EXPECT_EQ(r.status, 0);
}

// A channel keyed "logger" keeps its name; the logger's column takes the next free one.
TEST(HistoryForms, ALoggerKeyKeepsItsColumn) {
  temp_dir dir;
  const std::string path = dir.write("k.kwz", container({job_header({.serial = "SN-K"}),
                                                         data_header({16, 0, 0}, {channel{.identifier = "logger", .prefix = 0x0421}}),
                                                         area("DATA", {data_record(8, at_time(2025, 1, 1), {int_point(7)}, 16)}, 16)}));
  const result r = run_tool_exe({"--history", "--csv", "-d", path});
  EXPECT_EQ(r.out, "file,logger_,time,logger,logger_status\r\n" + path + ",SN-K,2025-01-01T00:00:00.000000,7,\r\n");
}

TEST(HistoryForms, UsageErrorsAndTheReportsForm) {
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"--coverage", "--csv", "-d", "x.kwz"}, "dump_kwz: --coverage does not work with --csv (the report is text or JSON)\n"},
      {{"--history", "--summary", "x.kwz"}, "dump_kwz: --history does not work with --summary\n"},
      {{"--history", "--summary", "--json", "x.kwz"}, "dump_kwz: --history does not work with --summary --json\n"},
      {{"--coverage", "--gap=5m", "x.kwz"},
       "dump_kwz: invalid --gap value '5m': is not a duration: a whole number and a unit, us, ms, s, min, h or d "
       "(250ms, 10s, 5min, 2h, 1d)\n"},
      {{"--history", "--follow", "x.kwz"}, "dump_kwz: --history does not work with --follow\n"},
      {{"--coverage", "--gap=0s", "x.kwz"}, "dump_kwz: invalid --gap value '0s': is not more than zero\n"},
      {{"--history", "--time=utc", "x.kwz"},
       "dump_kwz: --history does not work with --time=utc (a history is in the logger's clock as stored)\n"},
      {{"--coverage", "--time=offset", "x.kwz"},
       "dump_kwz: --coverage does not work with --time=offset (a history is in the logger's clock as stored)\n"},
      {{"--history", "--from=2026-12-01T08:00Z", "x.kwz"},
       "dump_kwz: --history does not work with a zoned --from or --to (a history is in the logger's clock as "
       "stored)\n"},
  };
  for (const auto& c : cases) {
    const result r = run_tool_exe(c.arguments);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
}

}  // namespace
}  // namespace kwz::test
