/*
 * Implements os_file on POSIX descriptors, handing failures back as errno values; the descriptor
 * is held from a successful open until the destructor closes it.
 */
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

#include "logfile/os_file.h"

namespace kwz {

os_file::os_file(const std::string& name) {
  int fd;
  // A signal can interrupt the open, which is then simply tried again.
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    open_error_ = errno;
    return;
  }
  handle_ = fd;
  open_ = true;
}

os_file::~os_file() {
  if (open_) ::close(static_cast<int>(handle_));
}

std::int64_t os_file::read(void* buffer, std::size_t size, int& error) {
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n >= 0) return n;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

bool os_file::seek(std::uint64_t position, int& error) {
  // off_t is signed: a larger position would turn negative in the cast below.
  if (position > static_cast<std::uint64_t>(INT64_MAX)) {
    error = EINVAL;
    return false;
  }
  if (::lseek(static_cast<int>(handle_), static_cast<off_t>(position), SEEK_SET) < 0) {
    error = errno;
    return false;
  }
  return true;
}

}  // namespace kwz
