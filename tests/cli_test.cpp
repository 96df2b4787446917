// The command line end to end: the real executable on built files, with exact standard output,
// standard error and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <regex>

#include "cli/options.h"
#include "support/harness.h"
#include "builder/sample_file.h"

namespace kwz::test {
namespace {

const std::string usage(usage_text);

// A small file: a container with one alarm area of one alarm.
blob small_file(std::uint8_t number = 5) {
  return container({alarm_header({12, 0, 0}), area("ALRM", {alarm_record(12, 0, number, 1, "")}, 12)});
}
const std::string small_alarm_line = "1989/01/01 00:00:00.0000,ALARM5,1,\"\"\n";

TEST(Options, ParseTable) {
  struct row {
    std::vector<std::string> args;
    bool usage_error;
    const char* flags;  // v h d a n i as 0/1, as the plan shows and walks them
    std::size_t first_pattern;
  };
  const row rows[] = {
      {{}, true, "", 0},
      {{"-v"}, true, "", 0},
      {{"-d", "-a"}, true, "", 0},
      {{"f"}, false, "011100", 1},
      {{"-vh", "f"}, false, "111100", 2},  // -vh: only the second character counts, yet -h was not given
      {{"-h", "f"}, false, "010000", 2},
      {{"-d", "-a", "f"}, false, "001100", 3},
      {{"-", "-x", "--", "-V", "f"}, false, "011100", 5},
      {{"--", "-v", "f"}, false, "111100", 3},
      {{"-n", "-i", "-n", "f"}, false, "011111", 4},
      {{"f", "-v"}, false, "011100", 1},
      {{"-a", "", "-v"}, false, "000100", 2},  // an empty argument is a pattern
  };
  for (const row& r : rows) {
    std::vector<std::string> args = {"dump_kwz"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    parsed_command_line p = parse_options(args);
    std::string shown;
    for (const std::string& a : r.args) shown += a + " ";
    EXPECT_EQ(p.usage_error, r.usage_error) << shown;
    if (r.usage_error) continue;
    const print_options& o = p.plan.shown;
    const selection& c = p.plan.chosen;
    std::string flags = {o.verbose ? '1' : '0', o.show_headers ? '1' : '0', c.data_areas ? '1' : '0',
                         c.alarm_areas ? '1' : '0', o.show_names ? '1' : '0', o.ignore_format ? '1' : '0'};
    // -vh sets verbose only, so the default selection applies.
    EXPECT_EQ(flags, r.flags) << shown;
    EXPECT_EQ(p.first_pattern, r.first_pattern) << shown;
  }
}

TEST(Options, LongOptionsTable) {
  struct row {
    std::vector<std::string> args;
    bool usage_error;
    run_action action;
    bool json;
    std::vector<std::string> ignored;  // options named on standard error, as typed
    std::size_t first_pattern;
  };
  using a = run_action;
  const row rows[] = {
      {{"--json", "f"}, false, a::dump, true, {}, 2},
      {{"--json"}, true, a::dump, true, {}, 0},  // options only
      {{"--help"}, false, a::help, false, {}, 0},
      {{"-v", "--version", "f"}, false, a::version, false, {}, 0},
      // The first of --help and --version acts; nothing after it is looked at.
      {{"--help", "--version", "--jsno"}, false, a::help, false, {}, 0},
      {{"--jsno", "--json", "--json=1", "---", "f"}, false, a::dump, true, {"--jsno", "--json=1", "---"}, 5},
      {{"--JSON", "-", "--", "f"}, false, a::dump, false, {"--JSON"}, 4},
      // A value after '=' for an option that takes none makes it unknown; one that names a
      // value takes the next argument.
      {{"--help=x", "--jobs", "4", "f"}, false, a::dump, false, {"--help=x"}, 4},
      // After the first file name everything is a name.
      {{"f", "--help", "--jsno"}, false, a::dump, false, {}, 1},
  };
  for (const row& r : rows) {
    std::vector<std::string> args = {"dump_kwz"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const parsed_command_line p = parse_options(args);
    std::string shown;
    for (const std::string& arg : r.args) shown += arg + " ";
    EXPECT_EQ(p.usage_error, r.usage_error) << shown;
    EXPECT_EQ(p.action, r.action) << shown;
    EXPECT_EQ(p.options.json, r.json) << shown;
    std::vector<std::string> warnings;
    for (const std::string& arg : r.ignored) warnings.push_back("dump_kwz: ignoring unknown option '" + arg + "'\n");
    EXPECT_EQ(p.warnings, warnings) << shown;
    if (!r.usage_error && r.action == a::dump) {
      EXPECT_EQ(p.first_pattern, r.first_pattern) << shown;
    }
  }
}

TEST(Cli, HelpAndVersionGoToStandardOutputWithStatusZero) {
  temp_dir dir;
  dir.write("a.kwz", small_file());
  const result help = run_tool_exe({"-v", "--help", "a.kwz"}, dir.path());
  EXPECT_EQ(help.out.substr(0, usage.size()), usage);  // the usage text first, then the long options
  for (const char* option : {"--json", "--summary", "--help", "--version"}) {
    EXPECT_NE(help.out.find("\n           " + std::string(option) + " "), std::string::npos) << option;
  }
  EXPECT_EQ(help.out.find("ALARM"), std::string::npos) << "no file is read";
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.status, 0);

  // The project's version from CMake, in three parts.
  const result version = run_tool_exe({"--version"});
  EXPECT_EQ(version.out, "dump_kwz " DUMP_KWZ_VERSION "\n");
  EXPECT_TRUE(std::regex_match(version.out, std::regex("dump_kwz 13\\.[0-9]+\\.[0-9]+\n"))) << version.out;
  EXPECT_EQ(version.err, "");
  EXPECT_EQ(version.status, 0);
}

TEST(Cli, HelpTextWhole) {
  // The usage text, then the long options, their names padded to one column.
  const result help = run_tool_exe({"--help"});
  EXPECT_EQ(help.out,
            "\ndump_kwz Ver 13 - dump contents of specified .KWZ file(s)\n"
            " Usage:    dump_kwz [options] <infile>\n"
            " Options:  -v  verbose\n"
            "           -h  show headers only\n"
            "           -d  show data only\n"
            "           -a  show alarms only\n"
            "           -n  show column names (headings)\n"
            "           -i  ignore format spec in header\n"
            " Long options (a value as --option=V or --option V):\n"
            "           --json            one JSON object per line instead of the text (see the man page)\n"
            "           --csv             one CSV table of the data records (with -a alone: of the alarms); "
            "--csv=spreadsheet to open in a spreadsheet\n"
            "           --summary         a line per file and record area: records, first and last time, channels\n"
            "           --html            one self-contained HTML page of all the files, with a chart of every channel\n"
            "           --channels=K1,K2  only these channels (keys as --json names them, or #index), in this order\n"
            "           --from=TIME       only records from TIME on (2026-12-01T08:00:00[.ffffff][Z|+HH:MM], or a date)\n"
            "           --to=TIME         only records before TIME\n"
            "           --history         each logger's records once, in time order, from all the files (by the serial number)\n"
            "           --coverage        only a report of each logger's files: gaps, clock steps, changes, conflicts\n"
            "           --gap=DURATION    with --coverage: a gap is records further apart than this (250ms, 10s, 5min, 2h, 1d)\n"
            "           --time=CLOCK      times as stored (logger, the default), with the logger's offset (offset), or "
            "in UTC (utc)\n"
            "           --zone=+HH:MM     the offset of files whose job header has none, for --time and zoned TIMEs\n"
            "           --follow          dump the one file, then write its new records as the logger adds them, until Ctrl+C\n"
            "           --interval=DUR    with --follow: look at least this often (250ms, 2s, 1min; default 250ms)\n"
            "           --poll            with --follow: look every --interval, without the system's change notices\n"
            "           --jobs=N          format records on N threads, 1 to 64 (default: the usable cores, at most 8)\n"
            "           --progress        show how far the run is on standard error, also to a file or pipe\n"
            "           --no-progress     never show it (default: where standard error is a terminal, after a second)\n"
            "           --raw             a file's texts and names as their bytes on a terminal too (no stand-ins for control bytes)\n"
            "           --help            show this text and exit\n"
            "           --version         show the version and exit\n");
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.status, 0);
}

// Which stream a piece of a run's output goes to.
enum class stream { out, err };
struct piece {
  stream to;
  std::string text;
};

// Command lines through the real executable, each with what it writes, piece by piece in the
// order it writes them, and its status: files that cannot be read and options that are ignored
// are named on standard error, where they fall among the output. Through /bin/sh both streams
// also go into one file, which shows that order.
TEST(Cli, CommandLines) {
  temp_dir dir;
  dir.write("a.kwz", small_file());
  dir.write("std.kwz", container({data_header({16, 0, 0}, {channel{}}), area("DATA", {data_record(8, 0, {int_point(42)})}, 16)}));
  dir.write("junk.bin", bytes({'P', 'K', 3, 4, 0, 0, 0, 0, 1, 2}));
  const bool links = !on_windows;  // Windows: WindowsFiles.HeldByAnotherProgram
  if (links) std::filesystem::create_symlink("missing-target", fs_path(dir.path() + "/b.kwz"));  // a dangling link
  const std::string alarm = "\n" + small_alarm_line;
  const std::string verbose_alarm = "\n1 records\n    0: 0a70," + small_alarm_line;
  const std::string data = "\n1989/01/01 00:00:00.0000, 42\n";
  const std::string headers =
      "\nFile name: a.kwz\n\nQZQZ #1 start: 0x8 size: 0x28\n\nAHDR start: 0x10 size: 0xc\nOldest record:      0x0\n"
      "Newest record:      0x0\nBytes/record:       0xc\n\nALRM start: 0x24 size: 0xc\n";
  auto no_match = [](const std::string& pattern) { return "dump_kwz: no files matching '" + pattern + "'\n"; };
  auto unknown = [](const std::string& option) { return "dump_kwz: ignoring unknown option '" + option + "'\n"; };
  auto counts_as = [](const std::string& option) {
    return "dump_kwz: '" + option + "' counts as '" + option.substr(0, 2) + "'; give each option on its own\n";
  };
  using enum stream;
  struct row {
    std::vector<std::string> args;
    std::vector<piece> written;
    int status;
    bool needs_link = false;
  };
  const row rows[] = {
      // A pattern that matches nothing is named, and the run goes on with the next argument.
      {{"-d", "std.kwz", "none.kwz", "std.kwz"}, {{out, data}, {err, no_match("none.kwz")}, {out, data}}, 1},
      {{"-v", "-a", "nothing*.kwz", "a.kwz"}, {{err, no_match("nothing*.kwz")}, {out, verbose_alarm + "--End--\n"}}, 1},
      {{"-a", "nothing", "none"}, {{err, no_match("nothing")}, {err, no_match("none")}}, 1},
      // After the first file name everything is a name, "-v" too.
      {{"-a", "a.kwz", "-v"}, {{out, alarm}, {err, no_match("-v")}}, 1},
      // A file that cannot be opened: the reason before its line; the next file is dumped.
      {{"-a", "*.kwz"},
       {{out, alarm}, {err, "dump_kwz: cannot open 'b.kwz': No such file or directory\n"},
        {out, "\n? Cannot open b.kwz for read\n"}, {out, "\n"}},
       1, true},
      // Damage inside a file is a diagnostic, not a failure.
      {{"-a", "junk.bin", "a.kwz"}, {{out, "\n? Cannot read QZQZ section\n" + alarm}}, 0},
      // Short options: only the second character counts; anything else is named.
      {{"-x", "-a", "a.kwz"}, {{err, unknown("-x")}, {out, alarm}}, 0},
      {{"-xyz", "-a", "a.kwz"}, {{err, unknown("-xyz")}, {out, alarm}}, 0},
      {{"-vh", "-a", "a.kwz"}, {{err, counts_as("-vh")}, {out, verbose_alarm + "--End--\n"}}, 0},
      {{"-hd", "a.kwz"}, {{err, counts_as("-hd")}, {out, headers}}, 0},
      {{"-", "--", "-a", "a.kwz"}, {{out, alarm}}, 0},  // ignored without a word
      {{"--", "-v", "-a", "a.kwz"}, {{out, verbose_alarm + "--End--\n"}}, 0},  // "--" does not end the options
      {{"--jsno", "-a", "-V", "--", "--x=1", "a.kwz"}, {{err, unknown("--jsno")}, {err, unknown("-V")}, {err, unknown("--x=1")}, {out, alarm}}, 0},
      // Usage errors: the usage text after any warning.
      {{}, {{err, usage}}, 1},
      {{"-v"}, {{err, usage}}, 1},
      {{"-d", "-a"}, {{err, usage}}, 1},
      {{"--jsno"}, {{err, unknown("--jsno")}, {err, usage}}, 1},
      // An option with a value takes it after '=' or as the next argument, whatever that holds.
      {{"--jobs", "2", "-a", "a.kwz"}, {{out, alarm}}, 0},
      {{"--jobs", "x", "a.kwz"}, {{err, "dump_kwz: invalid --jobs value 'x'\n"}}, 1},
      {{"--jobs", "-a", "a.kwz"}, {{err, "dump_kwz: invalid --jobs value '-a'\n"}}, 1},
      {{"-x", "-a", "--jobs"}, {{err, unknown("-x")}, {err, "dump_kwz: option '--jobs' needs a value (--jobs=N or --jobs N)\n"}}, 1},
  };
  for (const row& r : rows) {
    std::string shown;
    for (const std::string& a : r.args) shown += a + " ";
    if (r.needs_link && !links) continue;
    std::string expected_out, expected_err, expected_both;
    for (const piece& p : r.written) {
      (p.to == out ? expected_out : expected_err) += p.text;
      expected_both += p.text;
    }
    const result got = run_tool_exe(r.args, dir.path());
    EXPECT_EQ(got.out, expected_out) << shown;
    EXPECT_EQ(got.err, expected_err) << shown;
    EXPECT_EQ(got.status, r.status) << shown;
    if (have_posix_shell()) {
      const result both = run_tool_exe(r.args, dir.path(), "2>&1");
      EXPECT_EQ(both.out, expected_both) << shown << "(both streams in one)";
    }
  }
}

TEST(Cli, DumpsFilesInOrderAndEndsWithTheMarker) {
  temp_dir dir;
  dir.write("a.kwz", small_file());
  dir.write("b.kwz", small_file());
  result r = run_tool_exe({"-v", "-a", "b.kwz", "a.kwz", "b.kwz"}, dir.path());
  const std::string one = "\n1 records\n" + std::string("    0: 0a70,") + small_alarm_line;
  EXPECT_EQ(r.out, one + one + one + "--End--\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Cli, FileNameLineShowsTheDirectoryPartAsTyped) {
  temp_dir dir;
  dir.make_dir("logs");
  dir.write("logs/a.kwz", small_file());
  dir.write("logs/data[1].kwz", small_file());
  dir.make_dir("logs/sub.kwz");  // a directory: skipped
  result r = run_tool_exe({"-h", "logs/*.kwz", "logs//data[1].kwz"}, dir.path());
  EXPECT_EQ(r.out,
            "\nFile name: logs/a.kwz\n\nQZQZ #1 start: 0x8 size: 0x28\n\nAHDR start: 0x10 size: 0xc\n"
            "Oldest record:      0x0\nNewest record:      0x0\nBytes/record:       0xc\n\nALRM start: 0x24 size: 0xc\n"
            "\nFile name: logs/data[1].kwz\n\nQZQZ #1 start: 0x8 size: 0x28\n\nAHDR start: 0x10 size: 0xc\n"
            "Oldest record:      0x0\nNewest record:      0x0\nBytes/record:       0xc\n\nALRM start: 0x24 size: 0xc\n"
            "\nFile name: logs//data[1].kwz\n\nQZQZ #1 start: 0x8 size: 0x28\n\nAHDR start: 0x10 size: 0xc\n"
            "Oldest record:      0x0\nNewest record:      0x0\nBytes/record:       0xc\n\nALRM start: 0x24 size: 0xc\n");
  EXPECT_EQ(r.err, "");
}

TEST(Cli, DataOnlyOutput) {
  temp_dir dir;
  blob file = container({job_header({.timezone = 9999}), data_header({16, 0, 0}, {channel{}}),
                         area("DATA", {data_record(8, 0, {int_point(42)})}, 16), small_file()});
  dir.write("a.kwz", file);
  result r = run_tool_exe({"-d", "-n", "a.kwz"}, dir.path());
  EXPECT_EQ(r.out, "\n\"Timestamp\",\"Temp\"\n1989/01/01 00:00:00.0000, 42\n");
}

TEST(Cli, FailedWriteIsReportedWithStatusOne) {
  SKIP_WITHOUT_POSIX_SHELL("/bin/sh to redirect to /dev/full");  // Windows: WindowsStreams.FullDiskGivesTheWriteErrorMessage
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  std::fclose(full);
  temp_dir dir;
  dir.write("a.kwz", small_file());
  result r = run_tool_exe({"-a", "a.kwz"}, dir.path(), "> /dev/full");
  EXPECT_EQ(r.err, "dump_kwz: error writing output: No space left on device\n");
  EXPECT_EQ(r.status, 1);
}

TEST(Cli, ClosedPipeEndsQuietly) {
  SKIP_WITHOUT_POSIX_SHELL("/bin/sh for a pipe to head");  // Windows: WindowsStreams.ClosedPipeEndsQuietlyWithStatusOne
  temp_dir dir;
  // Enough records that the output outgrows the pipe and the tool's buffer many times.
  std::vector<blob> records(100000, data_record(8, 0, {int_point(7)}));
  dir.write("big.kwz", container({data_header({16, 0, 99999}, {channel{}}), area("DATA", records, 1600000)}));
  result r = run_tool_exe({"-d", "big.kwz"}, dir.path(), "| head -c 100 > /dev/null");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);  // the pipeline's status is head's
}

std::string read_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "(cannot open " + path + ")";
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  return text;
}

TEST(Cli, SampleFileDumpsAsRecorded) {
  // The shipped sample and its recorded dumps stay in step with the generator and the tool, and
  // the tool writes exactly those bytes on every platform ("\n", never "\r\n").
  struct golden {
    std::vector<std::string> options;
    const char* recorded;  // in samples/
  };
  const golden runs[] = {
      {{"-v"}, "sample.txt"},
      {{"--json", "-v"}, "sample.jsonl"},
  };
  const std::string root = DUMP_KWZ_SOURCE_DIR;
  for (const golden& g : runs) {
    std::vector<std::string> arguments = g.options;
    arguments.push_back("samples/sample.kwz");
    result r = run_tool_exe(arguments, root);
    EXPECT_EQ(r.out, read_file(root + "/samples/" + g.recorded)) << g.recorded;
    EXPECT_EQ(r.err, "") << g.recorded;
    EXPECT_EQ(r.status, 0) << g.recorded;
  }
  const std::string shipped = read_file(root + "/samples/sample.kwz");
  EXPECT_EQ(blob(shipped.begin(), shipped.end()), sample_file()) << "regenerate with: ./build/make_sample samples/sample.kwz";
}

// Damaged files through the real executable: its bytes are those of the in-process dump, whose
// lines the tests of the walk fix, and each shows the diagnostic it is about.
TEST(Cli, DamagedFilesDumpAsInProcess) {
  struct damaged {
    const char* what;
    blob file;
    std::vector<std::string> options;
    const char* line;  // a line the dump holds
  };
  const blob sample = sample_file();
  std::vector<blob> records(3, data_record(8, 0, {int_point(7)}));
  blob bad_prefix = container({data_header({16, 0, 2}, {channel{}}), area("DATA", records, 48)});
  bad_prefix[bad_prefix.size() - 15] = 0x12;  // the last record's prefix
  const damaged files[] = {
      {"one byte short", blob(sample.begin(), sample.end() - 1), {"-h", "-v"},
       "? File ends before the end of QZQZ #2 (at 0x695, 0x1 bytes missing)\n"},
      {"cut inside a walked area", blob(sample.begin(), sample.begin() + 0x640), {"-v"}, "? Cannot read file (at 0x"},
      {"not a log file", bytes({'P', 'K', 3, 4, 0, 0, 0, 0, 1, 2}), {}, "? Cannot read QZQZ section\n"},
      {"empty", {}, {"-v"}, "? Cannot read QZQZ section\n"},
      {"slots far past the end", container({data_header({12, 0, (1u << 28) - 1}, {}), section_header("DATA", 12u << 28)}),
       {"-d"}, "?0fffffff More records past the end of the file (at 0x78)\n"},
      {"a bad record prefix", bad_prefix, {"-d", "-v"}, "Bad record prefix (at 0x"},
      {"an unknown section", container({section("ZZZZ", bytes({1, 2, 3, 4}))}), {"-h"}, "Unknown section tag (at 0x"},
  };
  temp_dir dir;
  for (const damaged& d : files) {
    dir.write("damaged.kwz", d.file);
    std::vector<std::string> arguments = d.options;
    arguments.push_back("damaged.kwz");
    const result real = run_tool_exe(arguments, dir.path());
    const result in_process = dump(d.file, d.options, "damaged.kwz");
    EXPECT_EQ(real.out, in_process.out + (std::find(d.options.begin(), d.options.end(), "-v") != d.options.end() ? "--End--\n" : ""))
        << d.what;
    EXPECT_NE(real.out.find(d.line), std::string::npos) << d.what << ":\n" << real.out;
    EXPECT_EQ(real.err, "") << d.what;
    EXPECT_EQ(real.status, 0) << d.what;
  }
}

// One pattern over a folder of names in mixed case, through the real executable: case-sensitive
// in byte order on Linux; on Windows case-insensitive in the order NTFS lists the folder, and
// never through a short 8.3 name (data.kwz1 is DATA~1.KWZ there).
TEST(Cli, PatternOverMixedCaseNames) {
  temp_dir dir;
  for (const char* name : {"b.kwz", "A.KWZ", "a2.kwz", "data.kwz1", "Zeta.Kwz", "_x.kwz", "[1].kwz",
                           "\xc3\xa9t\xc3\xa9.kwz", "\xc3\x89T\xc3\x89" "2.kwz", "readme.txt"}) {
    dir.write(name, small_file());
  }
  dir.make_dir("sub.kwz");
  const std::vector<std::string> linux_order = {"[1].kwz", "_x.kwz", "a2.kwz", "b.kwz", "\xc3\x89T\xc3\x89" "2.kwz",
                                                "\xc3\xa9t\xc3\xa9.kwz"};
  const std::vector<std::string> windows_order = {"A.KWZ", "a2.kwz", "b.kwz", "Zeta.Kwz", "[1].kwz", "_x.kwz",
                                                  "\xc3\xa9t\xc3\xa9.kwz", "\xc3\x89T\xc3\x89" "2.kwz"};
  const result r = run_tool_exe({"-h", "-a", "*.kwz"}, dir.path());
  std::string names;
  for (std::size_t at = r.out.find("File name: "); at != std::string::npos; at = r.out.find("File name: ", at + 1)) {
    names += r.out.substr(at + 11, r.out.find('\n', at) - at - 11) + "\n";
  }
  std::string expected;
  for (const std::string& n : on_windows ? windows_order : linux_order) expected += n + "\n";
  EXPECT_EQ(names, expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A device that reads as empty: not a log file, like an empty one.
TEST(Cli, DeviceThatReadsEmpty) {
  const std::string device = on_windows ? "NUL" : "/dev/null";
  const result r = run_tool_exe({"-v", device});
  EXPECT_EQ(r.out, "\nFile name: " + device + "\n? Cannot read QZQZ section\n--End--\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace kwz::test

namespace kwz::test {
namespace {

// Peak memory of a run over `count` small files matched by one pattern, with 32 descriptors.
result dump_many(const temp_dir& dir, int count) {
  const std::string sub = "many" + std::to_string(count);
  dir.make_dir(sub);
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/f%05d.kwz", sub.c_str(), i);
    dir.write(name, small_file());
  }
  return run_tool_exe({"-a", sub + "/*.kwz"}, dir.path(), "", "ulimit -n 32; ");
}

TEST(CliManyFiles, ThousandsOfFilesUnderADescriptorLimit) {
  SKIP_WITHOUT_POSIX_SHELL("ulimit -n of /bin/sh");
  temp_dir dir;
  result few = dump_many(dir, 20);
  result many = dump_many(dir, 2000);
  ASSERT_EQ(many.status, 0) << many.err;
  EXPECT_EQ(many.err, "");
  // Every file dumped: each file closed after its run, or the limit of 32 would stop the run.
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += "\n" + small_alarm_line;
  EXPECT_EQ(many.out, expected);
  // Memory does not grow with the number of files (the list of 2000 names is about 40 KB).
  // AddressSanitizer keeps freed blocks in quarantine, and ThreadSanitizer keeps a shadow of
  // every block the workers touched, so there the figure says nothing.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KWZ_UNDER_TSAN 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(KWZ_UNDER_TSAN)
  EXPECT_LT(many.max_rss_kib, few.max_rss_kib + 2048) << few.max_rss_kib << " KiB for 20 files";
#endif
}

}  // namespace
}  // namespace kwz::test
