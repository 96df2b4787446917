// A printer: one output form of the walk. It takes the walk's events and the run's own (a file
// begins, cannot be opened, the run ends) and writes them into the output its caller hands in.
#pragma once

#include <string_view>

#include "logfile/log_events.h"

namespace kwz {

// What a printer shows beyond what the walk selects.
struct print_options {
  bool verbose = false;        // record indexes and prefixes, counts, EOF!, the end marker
  bool show_headers = false;   // file name, container and section lines, headers, channel map
  bool show_names = false;     // a heading line before the records of each area
  bool ignore_format = false;  // values written without their channel's format spec
};

class printer : public log_events {
 public:
  // Before the walk of a file that could be opened, with the name as given.
  virtual void file_begin(std::string_view name) = 0;
  virtual void cannot_open(std::string_view name) = 0;
  // After the last file.
  virtual void run_end() = 0;
};

}  // namespace kwz
