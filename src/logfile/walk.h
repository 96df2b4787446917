// The walk over one log file: its sections from the first byte, the header sections, and the
// record areas as rings, all handed out as events.
#pragma once

#include <vector>

#include "logfile/area_walk.h"
#include "logfile/byte_source.h"
#include "logfile/log_events.h"
#include "logfile/selection.h"

namespace kwz {

// How a file's walk went, for the exit status.
struct walk_outcome {
  bool read_error = false;  // a read failed: the medium, not the file's contents
  // Per channel key of the selection: whether a channel table of the file has it.
  std::vector<bool> channels_found;
};

// Walks the file from its first byte until its run ends, visiting what `chosen` selects. A
// hand-off, when given, may take the records of walkable areas elsewhere.
walk_outcome walk_file(byte_source& source, const selection& chosen, log_events& events,
                       record_hand_off* hand_off = nullptr);

}  // namespace kwz
