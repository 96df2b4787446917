/*
 * Puts the file handle on POSIX calls: the stored integer is a file descriptor, and failed opens,
 * reads, writes and seeks hand an errno value to the caller. Reading, writing and seeking share
 * the offset the kernel keeps for the descriptor, so position_ is not used here. Positional reads
 * carry their own offset and leave the shared one alone.
 */
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os_file.h"

namespace kwz {

namespace {
int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }
}  // namespace

void os_file::close() {
  if (handle_ != invalid) ::close(fd_of(handle_));
  // Marks the object as not open, so a repeated call does nothing; the system may have given the
  // same number to another file by then.
  handle_ = invalid;
}

os_file os_file::open_read(const std::string& name, int& error) {
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    return {};
  }
  return os_file(fd);
}

os_file os_file::temporary(int& error) {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the fallback name below would land in the root
  // folder.
  const std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  // An unnamed file where the file system has them; otherwise a named one, unlinked at once.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // Any failure of the first open leads here, so the error reported is the one from mkostemp.
  if (fd < 0) {
    std::string name = folder + "/dump_kwz.XXXXXX";
    // mkostemp replaces the X's in place, so afterwards `name` holds the real name that unlink
    // needs.
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
      error = errno;
      return {};
    }
    ::unlink(name.c_str());
  }
  return os_file(fd);
}

// Pipes and sockets never seek; of the rest, what the system lets seek does (files, disks,
// directories, /dev/zero), and what it does not is read once in order (a terminal).
bool os_file::seekable() const {
  struct stat st {};
  if (::fstat(fd_of(handle_), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return false;
  // Moving by 0 from the current position tests seeking without changing where the next read
  // starts.
  return ::lseek(fd_of(handle_), 0, SEEK_CUR) >= 0;
}

std::int64_t os_file::read(void* buffer, std::size_t size, int& error) {
  for (;;) {
    const ssize_t n = ::read(fd_of(handle_), buffer, size);
    if (n >= 0) return n;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

std::int64_t os_file::read_at(void* buffer, std::size_t size, std::uint64_t position, int& error) const {
  // A larger position would turn negative in the cast to a signed 64-bit off_t.
  if (position > static_cast<std::uint64_t>(INT64_MAX)) {
    error = EINVAL;
    return -1;
  }
  for (;;) {
    const ssize_t n = ::pread(fd_of(handle_), buffer, size, static_cast<off_t>(position));
    if (n >= 0) return n;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

bool os_file::write_all(const void* buffer, std::size_t size, int& error) {
  const auto* p = static_cast<const char*>(buffer);
  while (size > 0) {
    const ssize_t n = ::write(fd_of(handle_), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    // A write may take only part: of 10 bytes with 4 written, the next round starts 4 further on
    // with 6 left.
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool os_file::seek(std::uint64_t position, int& error) {
  if (position > static_cast<std::uint64_t>(INT64_MAX)) {
    error = EINVAL;
    return false;
  }
  if (::lseek(fd_of(handle_), static_cast<off_t>(position), SEEK_SET) < 0) {
    error = errno;
    return false;
  }
  return true;
}

bool os_file::size(std::uint64_t& bytes) const {
  struct stat st {};
  if (::fstat(fd_of(handle_), &st) != 0 || st.st_size < 0) return false;
  bytes = static_cast<std::uint64_t>(st.st_size);
  return true;
}

}  // namespace kwz
