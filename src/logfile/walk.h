// The walk over one log file: its sections from the first byte, the header sections, and the
// record areas as rings, all handed out as events.
#pragma once

#include "logfile/byte_source.h"
#include "logfile/log_events.h"

namespace kwz {

// Which record areas are walked; the others are skipped unread.
struct walk_selection {
  bool data_areas = true;
  bool alarm_areas = true;
};

// How a file's walk went, for the exit status.
struct walk_outcome {
  bool read_error = false;  // a read failed: the medium, not the file's contents
};

// Walks the file from its first byte until its run ends.
walk_outcome walk_file(byte_source& source, const walk_selection& selection, log_events& events);

}  // namespace kwz
