#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/std_streams.h"

namespace kwz {

std::size_t write_some(standard_stream stream, const char* data, std::size_t size, int& error) {
  const int fd = stream == standard_stream::output ? STDOUT_FILENO : STDERR_FILENO;
  for (;;) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    error = n < 0 ? errno : EIO;
    return 0;
  }
}

bool is_terminal(standard_stream stream) {
  return ::isatty(stream == standard_stream::output ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

// A pipe of the default 64 KiB makes the tool and its reader take turns every 64 KiB; a larger
// one lets whole output buffers through at once.
void prepare_standard_output() {
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode)) ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
}

}  // namespace kwz
