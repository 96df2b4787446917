// The progress of a run on standard error: the meter's line and when it is drawn, erased and
// drawn again, on a clock the tests step; and whole runs, whose standard output it never touches.
#include "output/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <regex>
#include <string_view>
#include <string>
#include <vector>

#include "builder/log_builder.h"
#include "builder/sample_file.h"
#include "builder/temp_dir.h"
#include "cli/options.h"
#include "cli/run.h"
#include "output/output.h"
#include "support/harness.h"

namespace kwz {
namespace {

// A clock that stands still until a test moves it, or that moves by `step` at every look.
class test_clock final : public progress_clock {
 public:
  explicit test_clock(std::uint64_t step = 0) : step_(step) {}
  std::uint64_t now_us() override {
    const std::uint64_t t = now_;
    now_ += step_;
    return t;
  }
  void set(std::uint64_t t) { now_ = t; }

 private:
  std::uint64_t now_ = 5'000'000;
  std::uint64_t step_;
};

// Texts joined (g++ 12 warns falsely of overlapping copies in chains of string + string).
std::string join(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (const std::string_view p : parts) s.append(p);
  return s;
}

constexpr std::uint64_t start = 5'000'000;
constexpr std::uint64_t second = 1'000'000;

TEST(ProgressLine, SaysFilesRecordsRateAndTimeLeft) {
  string_sink err;
  test_clock clock;
  progress_meter meter(err, clock, progress_style::lines);
  meter.begin(10);
  meter.tally().sized_files = 10;  // every file opened, 100 MB in all
  meter.tally().sized_bytes = 100'000'000;
  struct row {
    std::uint64_t files, records, bytes, elapsed_us;
    bool last;
    const char* line;
  };
  const row rows[] = {
      {0, 0, 0, 0, false, "dump_kwz: 0/10 files, 0 records, ? MB/s, ? left"},
      {0, 0, 0, second, false, "dump_kwz: 0/10 files, 0 records, 0.0 MB/s, ? left"},
      {2, 123456, 25'000'000, 2 * second, false, "dump_kwz: 2/10 files, 123456 records, 12.5 MB/s, 0:06 left"},
      {9, 9, 99'000'000, 99 * 60 * second, false, "dump_kwz: 9/10 files, 9 records, 0.0 MB/s, 1:00 left"},
      {1, 1, 1'000'000, 3601 * second, false, "dump_kwz: 1/10 files, 1 records, 0.0 MB/s, 99:01:39 left"},
      {10, 7, 100'000'000, 4 * second, true, "dump_kwz: 10/10 files, 7 records, 25.0 MB/s, done in 0:04"},
  };
  for (const row& r : rows) {
    meter.tally().files = r.files;
    meter.tally().records = r.records;
    meter.tally().bytes = r.bytes;
    EXPECT_EQ(meter.line(start + r.elapsed_us, r.last), r.line);
  }
  // The files not yet opened taken as large as those opened: 2 of 4 opened, 30 MB in all.
  meter.tally().sized_files = 2;
  meter.tally().sized_bytes = 30'000'000;
  meter.tally().files = 1;
  meter.tally().bytes = 20'000'000;
  EXPECT_EQ(meter.line(start + 20 * second, false), "dump_kwz: 1/10 files, 7 records, 1.0 MB/s, 2:10 left");
  // Without a file's size the time left goes by the files.
  progress_meter by_files(err, clock, progress_style::lines);
  by_files.begin(4);
  by_files.tally().files = 1;
  by_files.tally().bytes = 3'000'000;
  EXPECT_EQ(by_files.line(start + 10 * second, false), "dump_kwz: 1/4 files, 0 records, 0.3 MB/s, 0:30 left");
}

TEST(ProgressLine, OnATerminalIsRewrittenInPlaceAndErasedAroundDiagnostics) {
  string_sink out_sink, err;
  test_clock clock;
  progress_meter meter(err, clock, progress_style::rewritten);
  output out(out_sink, err);
  out.watch(&meter);
  meter.begin(3);

  clock.set(start + second - 1);
  meter.tick();
  out.write("data\n");
  out.flush();  // a flush ticks too
  EXPECT_EQ(err.text(), "") << "nothing before the run has passed a second";

  meter.tally().files = 1;
  clock.set(start + second);
  meter.tick();
  const std::string first = "dump_kwz: 1/3 files, 0 records, 0.0 MB/s, 0:02 left";
  EXPECT_EQ(err.text(), join({"\r", first}));
  clock.set(start + second + 249'999);
  meter.tick();
  EXPECT_EQ(err.text(), join({"\r", first})) << "at most four times a second";

  // A diagnostic prints whole from the line's start; the line comes back after it.
  out.error_text("dump_kwz: cannot open 'x': No such file or directory\n");
  const std::string blank = join({"\r", std::string(first.size(), ' '), "\r"});
  std::string expected = join({"\r", first, blank, "dump_kwz: cannot open 'x': No such file or directory\n\r", first});
  EXPECT_EQ(err.text(), expected);

  // A shorter line covers what is left of the longer one with spaces.
  meter.tally().files = 2;
  clock.set(start + 100 * second);
  meter.tick();
  const std::string second_line = "dump_kwz: 2/3 files, 0 records, 0.0 MB/s, 0:50 left";
  expected += join({"\r", second_line});
  EXPECT_EQ(err.text(), expected);

  meter.end();
  expected += join({"\r", std::string(second_line.size(), ' '), "\r"});
  EXPECT_EQ(err.text(), expected);
  out.error_text("after\n");
  EXPECT_EQ(err.text(), join({expected, "after\n"})) << "nothing drawn once the run has ended";
  EXPECT_EQ(out_sink.text(), "data\n");
}

TEST(ProgressLine, ToAFileOrPipeIsPlainLinesAFirstEveryFewSecondsAndALast) {
  string_sink out_sink, err;
  test_clock clock;
  progress_meter meter(err, clock, progress_style::lines);
  output out(out_sink, err);
  out.watch(&meter);
  meter.begin(2);
  std::vector<std::uint64_t> drawn_at;
  for (std::uint64_t t = 0; t <= 12 * second; t += 100'000) {
    clock.set(start + t);
    const std::size_t before = err.text().size();
    meter.tick();
    if (err.text().size() != before) drawn_at.push_back(t);
    if (t == 3 * second) out.error_text("dump_kwz: a diagnostic\n");
  }
  EXPECT_EQ(drawn_at, (std::vector<std::uint64_t>{second, 6 * second, 11 * second}));
  meter.end();
  const std::string line = "dump_kwz: 0/2 files, 0 records, 0.0 MB/s, ? left\n";
  EXPECT_EQ(err.text(), join({line, "dump_kwz: a diagnostic\n", line, line,
                             "dump_kwz: 0/2 files, 0 records, 0.0 MB/s, done in 0:12\n"}));

  // A run shorter than the first line's wait still ends with the last one.
  string_sink short_err;
  progress_meter quick(short_err, clock, progress_style::lines);
  quick.begin(1);
  quick.tick();
  quick.end();
  EXPECT_EQ(short_err.text(), "dump_kwz: 0/1 files, 0 records, ? MB/s, done in 0:00\n");
}

TEST(ProgressLine, OnANarrowTerminalIsCutShortOfItsWidth) {
  string_sink err;
  test_clock clock;
  progress_timing timing = timing_of(progress_style::rewritten);
  timing.columns = 30;
  progress_meter meter(err, clock, progress_style::rewritten, timing, false);
  meter.begin(7);
  clock.set(start + 2 * second);
  meter.tick();
  EXPECT_EQ(err.text(), "\rdump_kwz: 0/7 files, 0 record");  // 29 of the 30 columns
  meter.end();
  EXPECT_EQ(err.text().substr(30), join({"\r", std::string(29, ' '), "\r"}));
}

TEST(ProgressLine, StepsAsideForStandardOutputOnTheSameTerminal) {
  string_sink joined;
  test_clock clock;
  progress_meter meter(joined, clock, progress_style::rewritten, true);
  output out(joined, joined);
  out.watch(&meter);
  meter.begin(1);
  clock.set(start + 2 * second);
  meter.tick();
  const std::string line = "dump_kwz: 0/1 files, 0 records, 0.0 MB/s, ? left";
  out.write("row\n");
  out.flush();
  EXPECT_EQ(joined.text(), join({"\r", line, "\r", std::string(line.size(), ' '), "\rrow\n"}));
  meter.tick();
  EXPECT_EQ(joined.text().size(), line.size() * 2 + 7) << "the data shows a while before the line comes back";
  // Where the data's last line is unfinished the line waits: drawn there it would cover it.
  out.write("half a ro");
  out.flush();
  clock.set(start + 10 * second);
  meter.tick();
  EXPECT_EQ(joined.text().size(), line.size() * 2 + 16);
  out.write("w\n");
  out.flush();
  meter.tick();
  EXPECT_EQ(joined.text().substr(line.size() * 2 + 16), join({"w\n\r", line}));
}

// Whole runs in process over files on disk, standard error a sink and the clock stepping 100 ms
// at every look, so that a line is due at nearly every tick.
struct run_result {
  std::string out, err;
  int status = 0;
};

run_result run_with(const std::vector<std::string>& arguments, bool error_on_terminal, bool output_on_terminal,
                    bool with_place = true) {
  string_sink out_sink, err_sink, progress_sink;
  test_clock clock(100'000);
  run_result r;
  {
    output out(out_sink, err_sink);
    const progress_place place{err_sink, clock, error_on_terminal, output_on_terminal};
    std::vector<std::string> all{"dump_kwz"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    r.status = run_tool(all, out, with_place ? &place : nullptr);
  }
  r.out = out_sink.text();
  r.err = err_sink.text();
  return r;
}

class ProgressRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const test::blob sample = test::sample_file();
    for (int i = 0; i < 12; ++i) {
      files_.push_back(dir_.write(join({"f", std::to_string(10 + i), ".kwz"}), sample));
      if (i == 5) files_.push_back(join({dir_.path(), "/missing.kwz"}));  // a diagnostic in the middle, no file
    }
  }
  std::vector<std::string> with(std::vector<std::string> options) const {
    options.insert(options.end(), files_.begin(), files_.end());
    return options;
  }

  test::temp_dir dir_;
  std::vector<std::string> files_;
};

const std::string missing_line_end = "missing.kwz'\n";

// Every form, one worker and several: standard output as without progress; standard error the
// diagnostic whole among plain progress lines, the last saying every file is done.
TEST_F(ProgressRun, LeavesStandardOutputAsItIsInEveryForm) {
  const std::vector<std::vector<std::string>> forms = {
      {}, {"-v"}, {"-d"}, {"--json"}, {"--csv"}, {"--csv", "-a"}, {"--summary"}, {"--summary", "--json"}, {"--html"}};
  const std::regex progress_line(R"(dump_kwz: \d+/12 files, \d+ records, \d+\.\d MB/s, (\d+:\d\d left|\? left))");
  const std::regex last_line(R"(dump_kwz: 12/12 files, \d+ records, \d+\.\d MB/s, done in \d+:\d\d)");
  for (const auto& form : forms) {
    for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
      std::vector<std::string> options = form;
      options.emplace_back(jobs);
      const run_result plain = run_with(with(options), false, false);
      options.emplace_back("--progress");
      const run_result shown = run_with(with(options), false, false);
      SCOPED_TRACE(testing::PrintToString(options));
      EXPECT_EQ(shown.out, plain.out);
      EXPECT_EQ(shown.status, plain.status);
      EXPECT_EQ(plain.err.find("files,"), std::string::npos) << "no progress where it was not asked for";
      // The lines: progress ones, the diagnostic whole (as without progress), the last one.
      std::vector<std::string> lines;
      for (std::size_t at = 0; at < shown.err.size();) {
        const std::size_t nl = shown.err.find('\n', at);
        ASSERT_NE(nl, std::string::npos) << shown.err;
        lines.push_back(shown.err.substr(at, nl - at));
        at = nl + 1;
      }
      EXPECT_EQ(shown.err.find('\r'), std::string::npos);
      ASSERT_GE(lines.size(), 3u) << shown.err;
      EXPECT_TRUE(std::regex_match(lines.back(), last_line)) << lines.back();
      std::string others;
      for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (!std::regex_match(lines[i], progress_line)) others += join({lines[i], "\n"});
      }
      EXPECT_EQ(others, plain.err);
    }
  }
}

TEST_F(ProgressRun, ShowsOnATerminalOnlyUnlessForcedOrStopped) {
  const run_result plain = run_with(with({"-d"}), false, false, false);
  struct row {
    std::vector<std::string> options;
    bool error_on_terminal, output_on_terminal;
    const char* shown;  // "" none, "\r" rewritten, "\n" plain lines
  };
  const row rows[] = {
      {{"-d"}, false, false, ""},
      {{"-d"}, true, false, "\r"},
      {{"-d", "--jobs=4"}, true, false, "\r"},
      {{"-d"}, true, true, ""},  // the data on the screen says how far it is
      {{"-d", "--progress"}, true, true, "\r"},
      {{"-d", "--progress"}, false, true, "\n"},
      {{"-d", "--no-progress"}, true, false, ""},
      {{"-d", "--progress", "--no-progress"}, false, false, ""},
      {{"-d", "--no-progress", "--progress"}, false, false, "\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.options) + (r.error_on_terminal ? " error terminal" : "") +
                 (r.output_on_terminal ? " output terminal" : ""));
    const run_result got = run_with(with(r.options), r.error_on_terminal, r.output_on_terminal);
    EXPECT_EQ(got.out, plain.out);
    const bool any = got.err.find("files,") != std::string::npos;
    EXPECT_EQ(any, *r.shown != '\0') << got.err;
    if (*r.shown == '\r') {
      // Drawn and erased: what is left on the screen is the diagnostic alone.
      EXPECT_NE(got.err.find('\r'), std::string::npos);
      EXPECT_EQ(got.err.back(), '\r');
      EXPECT_NE(got.err.find(join({"\r", std::string(10, ' ')})), std::string::npos);
    }
    if (*r.shown == '\n') {
      EXPECT_EQ(got.err.find('\r'), std::string::npos);
    }
    EXPECT_NE(got.err.find(missing_line_end), std::string::npos);
  }
}

// One big file: the records and bytes move while its area is walked, in order and split among
// workers, never back, up to the file's whole.
TEST(ProgressRunOfOneFile, MovesWithinTheFile) {
  constexpr std::uint32_t n = 200'000;
  std::vector<test::blob> records;
  for (std::uint32_t i = 0; i < n; ++i) {
    records.push_back(test::data_record(8, i * 1000000ULL, {test::int_point(static_cast<std::int32_t>(i))}));
  }
  const test::blob file = test::container({test::data_header({16, 0, n - 1}, {test::channel{}}),
                                           test::area("DATA", records, std::size_t{n} * 16), test::section("EOF!", {})});
  test::temp_dir dir;
  const std::string path = dir.write("big.kwz", file);
  const std::regex line(R"(dump_kwz: (\d)/1 files, (\d+) records, .*)");
  for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
    SCOPED_TRACE(jobs);
    const run_result r = run_with({"--progress", "-d", jobs, path}, false, false);
    std::vector<std::uint64_t> counts;
    std::size_t at = 0;
    for (std::size_t nl; (nl = r.err.find('\n', at)) != std::string::npos; at = nl + 1) {
      std::smatch m;
      const std::string text = r.err.substr(at, nl - at);
      ASSERT_TRUE(std::regex_match(text, m, line)) << text;
      counts.push_back(std::stoull(m[2]));
    }
    ASSERT_GE(counts.size(), 2u) << r.err;
    EXPECT_EQ(counts.back(), n);
    EXPECT_GT(counts[0], 0u);
    EXPECT_LT(counts[counts.size() - 2], n) << "a line while the area was walked";
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end())) << r.err;
  }
}

// The built tool, its standard error a file or a pipe (on Windows too, under wine in CI): no
// progress unless asked; asked, plain lines that end with the last one.
TEST_F(ProgressRun, TheToolForcedToAFileWritesPlainLines) {
  const test::result plain = test::run_tool_exe(with({"-d"}));
  const test::result forced = test::run_tool_exe(with({"-d", "--progress"}));
  EXPECT_EQ(forced.out, plain.out);
  EXPECT_EQ(forced.status, plain.status);
  EXPECT_EQ(plain.err.find("files,"), std::string::npos);
  EXPECT_EQ(forced.err.find('\r'), std::string::npos);
  const std::regex expected(R"(dump_kwz: no files matching '[^\n]*missing\.kwz'\n)"
                            R"(dump_kwz: 12/12 files, 108 records, \d+\.\d MB/s, done in 0:0\d\n)");
  EXPECT_TRUE(std::regex_match(forced.err, expected)) << forced.err;
}

TEST(ProgressOptions, TheLastGivenCountsAndTheHelpNamesThem) {
  EXPECT_EQ(parse_options({"dump_kwz", "--progress", "f"}).plan.progress, progress_choice::always);
  EXPECT_EQ(parse_options({"dump_kwz", "--no-progress", "f"}).plan.progress, progress_choice::never);
  EXPECT_EQ(parse_options({"dump_kwz", "f"}).plan.progress, progress_choice::automatic);
  EXPECT_EQ(parse_options({"dump_kwz", "--progress", "--no-progress", "f"}).plan.progress, progress_choice::never);
  // A follow does not end: never progress, and a word where it was asked for.
  const parsed_command_line follow = parse_options({"dump_kwz", "--follow", "f"});
  EXPECT_EQ(follow.plan.progress, progress_choice::never);
  EXPECT_TRUE(follow.warnings.empty());
  const parsed_command_line asked = parse_options({"dump_kwz", "--follow", "--progress", "f"});
  EXPECT_EQ(asked.plan.progress, progress_choice::never);
  EXPECT_EQ(asked.warnings, std::vector<std::string>{"dump_kwz: --progress ignored with --follow\n"});
  EXPECT_NE(help_text().find("--progress"), std::string::npos);
  EXPECT_NE(help_text().find("--no-progress"), std::string::npos);
}

}  // namespace
}  // namespace kwz
