#include <unistd.h>

#include "platform/terminal.h"

namespace kwz {

bool stream_is_terminal(standard_stream stream) {
  return ::isatty(stream == standard_stream::output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

}  // namespace kwz
