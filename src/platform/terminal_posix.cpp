/*
 * One TIOCGWINSZ ioctl gives the width; a stream that is no terminal fails it, hence 0.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/terminal.h"

namespace kwz {

unsigned terminal_columns(standard_stream stream) {
  struct winsize size {};
  if (::ioctl(stream == standard_stream::output ? STDOUT_FILENO : STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace kwz
