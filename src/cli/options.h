// The command line: options first, then patterns. A short option counts by its second character
// only; a long option ("--json") by its whole name, from a table in options.cpp, with its value
// (if its row names one) after '=' or as the next argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/plan.h"
#include "logfile/selection.h"

namespace kwz {

inline constexpr std::string_view usage_text =
    "\ndump_kwz Ver 13 - dump contents of specified .KWZ file(s)\n"
    " Usage:    dump_kwz [options] <infile>\n"
    " Options:  -v  verbose\n"
    "           -h  show headers only\n"
    "           -d  show data only\n"
    "           -a  show alarms only\n"
    "           -n  show column names (headings)\n"
    "           -i  ignore format spec in header\n";

// The flags of the command line as given; fixed once the options are parsed. The run reads the
// plan made of them (cli/plan.h), not these.
struct run_options {
  bool verbose = false;
  bool show_headers = false;
  bool show_data = false;
  bool show_alarms = false;
  bool show_names = false;
  bool ignore_format = false;
  // The output forms: of several named together the plan takes the one that wins.
  bool json = false;     // --json: one JSON object per line instead of the text
  bool csv = false;      // --csv: one table of the records
  bool spreadsheet = false;  // --csv=spreadsheet: that table for a spreadsheet (BOM, formulas defused)
  bool raw = false;          // --raw: a file's bytes as they are on a terminal too
  bool html = false;     // --html: one HTML page of every file, with charts
  bool summary = false;  // --summary: a line per record area instead of the dump (with --json, objects)
  unsigned jobs = 0;     // --jobs N: threads that format records; 0: the usable cores, at most 8
  std::vector<std::string> channels;  // --channels K1,K2,...: these channels, in this order
  time_window window;                 // --from TIME, --to TIME (without a zone: as typed)
  clock_bounds bounds;                // --from TIME, --to TIME as typed, zones kept
  time_clock clock = time_clock::logger;  // --time=logger|offset|utc
  std::optional<std::int32_t> zone;       // --zone=+HH:MM: the offset of files that state none
  bool history = false;               // --history: each logger's distinct records once, in time order
  bool coverage = false;              // --coverage: only the report of what each logger's files cover
  std::uint64_t gap_us = 0;           // --gap DURATION, in microseconds; 0: the logger's own default
  bool follow = false;                // --follow: watch the one file and write its new records
  bool interval_given = false;
  std::uint64_t interval_us = 250000;  // --interval DURATION: the longest wait between looks
  bool poll = false;                  // --poll: with --follow, no change notices of the system
  progress_choice progress = progress_choice::automatic;  // --progress, --no-progress: the last given
};

inline constexpr unsigned jobs_max = 64;
inline constexpr unsigned default_jobs_max = 8;

// What the run does: dump the files, or only show the help or the version.
enum class run_action { dump, help, version };

struct parsed_command_line {
  bool usage_error = false;  // no argument, or options only (with the dump action)
  // A bad or missing option value, or an option that cannot work with the form of the plan:
  // this message and status 1, no run.
  std::string error;
  run_action action = run_action::dump;
  run_options options;
  run_plan plan;                  // of the options, with a dump whose options were parsed whole
  std::size_t first_pattern = 0;  // index of the first file pattern in the arguments
  // Lines for standard error on options that are ignored, in the order of the arguments: an
  // unknown option, a short option with more characters after its letter; then the plan's notes.
  std::vector<std::string> warnings;
  std::string from_text, to_text;  // --from and --to as typed
};

// arguments[0] is the program name. --help and --version act at once: the arguments after
// them are not looked at.
parsed_command_line parse_options(const std::vector<std::string>& arguments);

// --help: the usage text, then a line for each long option.
std::string help_text();
// --version: "dump_kwz 13.1.0\n", from the project's version.
std::string version_text();

}  // namespace kwz
