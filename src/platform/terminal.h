// Whether a standard stream shows on a terminal (a tty, or a Windows console): where the
// progress of a run may be drawn. One implementation per platform.
#pragma once

#include "platform/std_streams.h"

namespace kwz {

bool stream_is_terminal(standard_stream stream);
// The columns of the terminal a standard stream shows on; 0 where it is none, or not told.
unsigned terminal_columns(standard_stream stream);

}  // namespace kwz
