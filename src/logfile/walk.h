// The walk over one log file: its sections from the first byte, the header sections, and the
// record areas as rings, all handed out as events.
#pragma once

#include "logfile/byte_source.h"
#include "logfile/log_events.h"
#include "logfile/parallel_walk.h"

namespace kwz {

// Which record areas are walked (the others are skipped unread), and on how many threads.
struct walk_options {
  bool data_areas = true;
  bool alarm_areas = true;
  parallel_options parallel;
};

// How a file's walk went, for the exit status.
struct walk_outcome {
  bool read_error = false;  // a read failed: the medium, not the file's contents
};

// Walks the file from its first byte until its run ends.
walk_outcome walk_file(byte_source& source, const walk_options& options, log_events& events);

}  // namespace kwz
