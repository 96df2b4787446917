// The form of a run, as the plan decides it from the command line: which of several output
// forms named together wins and what standard error says of the others, and which options are a
// usage error with the form chosen. Through the plan and through the real executable.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cli/options.h"
#include "support/harness.h"
#include "builder/sample_file.h"

namespace kwz::test {
namespace {

std::string ignored(const std::string& loser, const std::string& winner) {
  return "dump_kwz: " + loser + " ignored with " + winner + "\n";
}
const std::string alarms_apart =
    "dump_kwz: --csv writes the data records; the alarms are a table of their own, with -a alone\n";

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& w : words) text += w + " ";
  return text;
}

// The policy, one row per command line: the form the plan takes (and the CSV's table), its notes,
// and what the run writes. A run that goes ahead writes what the run of `same_as` alone writes
// (its standard output, its standard error after the lines of the forms ignored, its status); a
// usage error writes the notes and its line on standard error, nothing else, and status 1, before
// any file is read (the second pattern, which matches nothing, would be named on standard error).
TEST(Forms, PolicyTable) {
  using f = output_form;
  struct row {
    std::vector<std::string> options;
    output_form form;
    std::vector<std::string> notes;  // standard error's lines before the run's own
    std::vector<std::string> same_as;  // empty: a usage error
    std::string error = {};
    csv_table_kind table = csv_table_kind::data;
  };
  const std::string channels_refused =
      "dump_kwz: --channels does not work with --csv -a (the alarm table has no channel columns)\n";
  const row rows[] = {
      // One form alone: itself.
      {{"-v"}, f::text, {}, {"-v"}},
      {{"--json"}, f::json, {}, {"--json"}},
      {{"--csv", "-d"}, f::csv, {}, {"--csv", "-d"}},
      {{"--summary"}, f::summary, {}, {"--summary"}},
      {{"--html"}, f::page, {}, {"--html"}},
      // --json joins the summary: the JSON summary, no pair.
      {{"--json", "--summary"}, f::json_summary, {}, {"--summary", "--json"}},
      // Two forms: the first of --summary, --html, --csv, --json wins, whatever the order typed.
      {{"--summary", "--csv"}, f::summary, {ignored("--csv", "--summary")}, {"--summary"}},
      {{"--csv", "--summary", "-a"}, f::summary, {ignored("--csv", "--summary")}, {"--summary", "-a"}},
      {{"--summary", "--html"}, f::summary, {ignored("--html", "--summary")}, {"--summary"}},
      {{"--html", "--csv"}, f::page, {ignored("--csv", "--html")}, {"--html"}},
      {{"--csv", "--html", "-d", "-a"}, f::page, {ignored("--csv", "--html")}, {"--html", "-d", "-a"}},
      {{"--json", "--html"}, f::page, {ignored("--json", "--html")}, {"--html"}},
      {{"--json", "--csv", "-d"}, f::csv, {ignored("--json", "--csv")}, {"--csv", "-d"}},
      // The CSV's own word on the alarms comes after the forms ignored.
      {{"--json", "--csv"}, f::csv, {ignored("--json", "--csv"), alarms_apart}, {"--csv"}},
      // All four: the JSON summary, the others named in the order they rank.
      {{"--csv", "--json", "--html", "--summary"}, f::json_summary,
       {ignored("--html", "--summary"), ignored("--csv", "--summary")}, {"--summary", "--json"}},
      // The CSV's table: of the data, or with -a alone of the alarms. It shows no headers, so -h
      // alone chooses nothing there (as in the summary).
      {{"--csv", "-a"}, f::csv, {}, {"--csv", "-a"}, "", csv_table_kind::alarms},
      {{"--csv", "-h"}, f::csv, {alarms_apart}, {"--csv"}},
      {{"--summary", "-h", "-v"}, f::summary, {}, {"--summary"}},
      // A selection with every form that can use it; --channels, --from and --to with the summary.
      {{"--csv", "-d", "--channels=CH3,CH1", "--to=2026-12-01T08:30:00"}, f::csv, {},
       {"--csv", "-d", "--channels=CH3,CH1", "--to=2026-12-01T08:30:00"}},
      {{"--summary", "--channels=CH1", "--from=2026-12-01", "--to=2027-01-01"}, f::summary, {},
       {"--summary", "--channels=CH1", "--from=2026-12-01", "--to=2027-01-01"}},
      {{"-a", "--channels=CH1"}, f::text, {}, {"-a", "--channels=CH1"}},
      {{"--csv", "-a", "--from=2026-12-01T08:30:00"}, f::csv, {}, {"--csv", "-a", "--from=2026-12-01T08:30:00"}, "",
       csv_table_kind::alarms},
      // An option that cannot do its work in the form chosen: the alarm table has no channels.
      {{"--csv", "-a", "--channels=CH1"}, f::csv, {}, {}, channels_refused, csv_table_kind::alarms},
      {{"--json", "--csv", "-a", "--channels=CH1"}, f::csv, {ignored("--json", "--csv")}, {}, channels_refused,
       csv_table_kind::alarms},
      // Where another form wins, the option does its work there.
      {{"--html", "--csv", "-a", "--channels=CH1"}, f::page, {ignored("--csv", "--html")},
       {"--html", "-a", "--channels=CH1"}},
      {{"--summary", "--csv", "-a", "--channels=CH1"}, f::summary, {ignored("--csv", "--summary")},
       {"--summary", "-a", "--channels=CH1"}},
  };
  temp_dir dir;
  dir.write("s.kwz", sample_file());
  for (const row& r : rows) {
    const std::string shown = joined(r.options);
    std::vector<std::string> arguments = {"dump_kwz"};
    arguments.insert(arguments.end(), r.options.begin(), r.options.end());
    arguments.insert(arguments.end(), {"s.kwz", "none*.kwz"});
    const parsed_command_line command = parse_options(arguments);
    EXPECT_EQ(command.plan.form, r.form) << shown;
    if (r.form == output_form::csv) {
      EXPECT_EQ(command.plan.table, r.table) << shown;
    }
    EXPECT_EQ(command.warnings, r.notes) << shown;
    EXPECT_EQ(command.error, r.error) << shown;

    std::string notes, forms_ignored;  // the second: what the run of the winner alone does not write
    for (const std::string& n : r.notes) {
      notes += n;
      if (n.find(" ignored with ") != std::string::npos) forms_ignored += n;
    }
    const result got = run_tool_exe({arguments.begin() + 1, arguments.end()}, dir.path());
    if (r.same_as.empty()) {
      EXPECT_EQ(got.out, "") << shown;
      EXPECT_EQ(got.err, notes + r.error) << shown;
      EXPECT_EQ(got.status, 1) << shown;
      continue;
    }
    std::vector<std::string> alone = r.same_as;
    alone.insert(alone.end(), {"s.kwz", "none*.kwz"});
    const result expected = run_tool_exe(alone, dir.path());
    EXPECT_TRUE(same_text(got.out, expected.out)) << shown;
    EXPECT_EQ(got.err, forms_ignored + expected.err) << shown;
    EXPECT_EQ(got.status, expected.status) << shown;
  }
}

// The header pass that finds the CSV's columns opens every file once before the run: a run whose
// form is not the CSV makes none, whatever forms were named with it.
TEST(Forms, OnlyTheCsvReadsTheHeadersFirst) {
  SKIP_WITHOUT_POSIX_SHELL("strace to count the opens");
  if (strace_missing()) GTEST_SKIP() << "strace is not installed";
  temp_dir dir;
  const std::string path = dir.write("s.kwz", sample_file());
  const std::string log = dir.path() + "/strace.log";
  const auto opens = [&](std::vector<std::string> options) {
    options.push_back(path);
    const result r = run_tool_under({"env", "ASAN_OPTIONS=" + asan_options_under_strace(), "strace", "-f", "-o", log,
                                     "-e", "trace=open,openat", "-P", path},
                                    options);
    EXPECT_EQ(r.status, 0) << r.err;
    std::ifstream in(log);
    int count = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.find("open") != std::string::npos) ++count;
    }
    return count;
  };
  EXPECT_EQ(opens({"--csv", "-d"}), 2);
  EXPECT_EQ(opens({"--html", "--csv"}), 1);
  EXPECT_EQ(opens({"--csv", "--summary"}), 1);
  EXPECT_EQ(opens({"--html"}), 1);
}

}  // namespace
}  // namespace kwz::test
