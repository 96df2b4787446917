#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output/std_streams.h"

namespace kwz {

namespace {

class fd_sink final : public sink {
 public:
  explicit fd_sink(int fd) : fd_(fd) {}
  int write(const char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return 0;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<sink> standard_output_sink() { return std::make_unique<fd_sink>(STDOUT_FILENO); }
std::unique_ptr<sink> standard_error_sink() { return std::make_unique<fd_sink>(STDERR_FILENO); }

// A pipe of the default 64 KiB makes the tool and its reader take turns every 64 KiB; a larger
// one lets whole output buffers through at once.
void prepare_standard_output() {
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode)) ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
}

}  // namespace kwz
