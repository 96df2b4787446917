// The command line: options first (only the second character of each counts), then patterns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// The six flags of the command line; fixed once the options are parsed.
struct run_options {
  bool verbose = false;
  bool show_headers = false;
  bool show_data = false;
  bool show_alarms = false;
  bool show_names = false;
  bool ignore_format = false;
  unsigned jobs = 0;  // --jobs=N: threads that format records; 0: the usable cores, at most 8

  // Without any of -h, -d and -a all three are shown.
  void apply_default_selection() {
    if (!show_data && !show_alarms && !show_headers) show_data = show_alarms = show_headers = true;
  }
};

inline constexpr unsigned jobs_max = 64;
inline constexpr unsigned default_jobs_max = 8;

struct parsed_command_line {
  bool usage_error = false;  // no argument, or options only: the usage text
  std::string error;         // a bad option value: this message instead of the usage text
  run_options options;
  std::size_t first_pattern = 0;  // index of the first file pattern in the arguments
};

// arguments[0] is the program name.
parsed_command_line parse_options(const std::vector<std::string>& arguments);

}  // namespace kwz
