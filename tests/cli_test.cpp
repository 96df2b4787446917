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
    const char* flags;  // v h d a n i as 0/1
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
    const run_options& o = p.options;
    std::string flags = {o.verbose ? '1' : '0', o.show_headers ? '1' : '0', o.show_data ? '1' : '0',
                         o.show_alarms ? '1' : '0', o.show_names ? '1' : '0', o.ignore_format ? '1' : '0'};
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
    std::vector<std::string> unknown;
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
    EXPECT_EQ(p.unknown_options, r.unknown) << shown;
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
  for (const char* option : {"--json", "--help", "--version"}) {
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
            " Long options:\n"
            "           --json            one JSON object per line instead of the text (see the man page)\n"
            "           --csv             one CSV table of the data records (with -a alone: of the alarms)\n"
            "           --html            one self-contained HTML page of all the files, with a chart of every channel\n"
            "           --channels=K1,K2  only these channels (keys as --json names them, or #index), in this order\n"
            "           --from=TIME       only records from TIME on (2026-12-01T08:00:00[.ffffff], or a date)\n"
            "           --to=TIME         only records before TIME\n"
            "           --jobs=N          format records on N threads, 1 to 64 (default: the usable cores, at most 8)\n"
            "           --help            show this text and exit\n"
            "           --version         show the version and exit\n");
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.status, 0);
}

TEST(Cli, UnknownLongOptionsAreNamedOnStandardErrorAndIgnored) {
  temp_dir dir;
  dir.write("a.kwz", small_file());
  const result plain = run_tool_exe({"-a", "a.kwz"}, dir.path());
  const result r = run_tool_exe({"--jsno", "-a", "--", "--x=1", "a.kwz"}, dir.path());
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.err, "dump_kwz: ignoring unknown option '--jsno'\ndump_kwz: ignoring unknown option '--x=1'\n");
  EXPECT_EQ(r.status, 0);
  // With options only, the warning comes before the usage text.
  const result only = run_tool_exe({"--jsno"});
  EXPECT_EQ(only.err, "dump_kwz: ignoring unknown option '--jsno'\n" + usage);
  EXPECT_EQ(only.status, 1);
}

TEST(Cli, UsageErrors) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{}, {"-v"}, {"-d", "-a"}}) {
    result r = run_tool_exe(args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage);
    EXPECT_EQ(r.status, 1);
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

TEST(Cli, UnlistedOptionsAreIgnored) {
  temp_dir dir;
  dir.write("a.kwz", small_file());
  result plain = run_tool_exe({"-a", "a.kwz"}, dir.path());
  for (const char* odd : {"-", "-x", "--", "-V"}) {
    result r = run_tool_exe({odd, "-a", "a.kwz"}, dir.path());
    EXPECT_EQ(r.out, plain.out) << odd;
    EXPECT_EQ(r.status, 0) << odd;
  }
  // "--" does not end the options: a following -v still counts.
  EXPECT_EQ(run_tool_exe({"--", "-v", "-a", "a.kwz"}, dir.path()).out.substr(0, 12), "\n1 records\n ");
}

TEST(Cli, PatternsAfterTheFirstFileAreFileNames) {
  temp_dir dir;
  dir.write("a.kwz", small_file());
  result r = run_tool_exe({"-a", "a.kwz", "-v"}, dir.path());
  EXPECT_EQ(r.out, "\n" + small_alarm_line);  // no verbose output, no end marker
  EXPECT_EQ(r.err, "dump_kwz: no files matching '-v'\n");
  EXPECT_EQ(r.status, 0);
}

TEST(Cli, NoMatchEndsTheExpansion) {
  temp_dir dir;
  dir.write("a.kwz", small_file());
  result first = run_tool_exe({"-v", "nothing*.kwz", "a.kwz"}, dir.path());
  EXPECT_EQ(first.out, "--End--\n");
  EXPECT_EQ(first.err, "dump_kwz: no files matching 'nothing*.kwz'\n");
  EXPECT_EQ(first.status, 0);
  result second = run_tool_exe({"-a", "a.kwz", "nothing*.kwz", "a.kwz"}, dir.path());
  EXPECT_EQ(second.out, "\n" + small_alarm_line);
  EXPECT_EQ(second.err, "dump_kwz: no files matching 'nothing*.kwz'\n");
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

TEST(Cli, FileThatCannotBeOpened) {
  if (on_windows) GTEST_SKIP() << "needs a symbolic link; on Windows: WindowsFiles.HeldByAnotherProgram";
  temp_dir dir;
  dir.write("b.kwz", small_file());
  std::filesystem::create_symlink("missing-target", fs_path(dir.path() + "/a.kwz"));  // a dangling link
  result r = run_tool_exe({"-a", "*.kwz"}, dir.path());
  EXPECT_EQ(r.out, "\n? Cannot open a.kwz for read\n\n" + small_alarm_line);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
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
  // AddressSanitizer keeps freed blocks in quarantine, so there the figure says nothing.
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(many.max_rss_kib, few.max_rss_kib + 2048) << few.max_rss_kib << " KiB for 20 files";
#endif
}

}  // namespace
}  // namespace kwz::test
