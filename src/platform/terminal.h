// The width of the terminal a standard stream shows on (whether it is one: is_terminal in
// std_streams.h). One implementation per platform.
#pragma once

#include "platform/std_streams.h"

namespace kwz {

// The columns of the terminal a standard stream shows on; 0 where it is none, or not told.
unsigned terminal_columns(standard_stream stream);

}  // namespace kwz
