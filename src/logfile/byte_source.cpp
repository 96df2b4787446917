#include "logfile/byte_source.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kwz {

namespace {
constexpr std::size_t window_capacity = std::size_t{1} << 18;
}

std::unique_ptr<file_source> file_source::open(const std::string& name) {
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  return std::unique_ptr<file_source>(new file_source(fd));
}

file_source::file_source(int fd) : fd_(fd), window_(window_capacity) {}

file_source::~file_source() { ::close(fd_); }

// Refills the window so that it starts at position_. False at the end of the file (eof_) or on
// an error (error_).
bool file_source::fill() {
  window_start_ = position_;
  window_size_ = 0;
  if (os_position_ != position_) {
    if (position_ > static_cast<std::uint64_t>(INT64_MAX) ||
        ::lseek(fd_, static_cast<off_t>(position_), SEEK_SET) < 0) {
      error_ = errno != 0 ? errno : EINVAL;
      return false;
    }
    os_position_ = position_;
  }
  for (;;) {
    ssize_t n = ::read(fd_, window_.data(), window_.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno;
      return false;
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    window_size_ = static_cast<std::size_t>(n);
    os_position_ += static_cast<std::uint64_t>(n);
    return true;
  }
}

std::size_t file_source::read(void* buffer, std::size_t size) {
  eof_ = false;
  error_ = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    if (position_ < window_start_ || position_ - window_start_ >= window_size_) {
      if (!fill()) break;
    }
    std::size_t offset = static_cast<std::size_t>(position_ - window_start_);
    std::size_t take = window_size_ - offset;
    if (take > size - done) take = size - done;
    std::memcpy(out + done, window_.data() + offset, take);
    done += take;
    position_ += take;
  }
  return done;
}

std::size_t memory_source::read(void* buffer, std::size_t size) {
  eof_ = false;
  error_ = 0;
  std::uint64_t limit = size_ < fail_at_ ? size_ : fail_at_;
  std::size_t done = 0;
  if (position_ < limit) {
    std::uint64_t available = limit - position_;
    done = available < size ? static_cast<std::size_t>(available) : size;
    if (done > 0) std::memcpy(buffer, data_ + position_, done);
    position_ += done;
  }
  if (done < size) {
    if (position_ >= fail_at_ && fail_at_ < size_) {
      error_ = EIO;
    } else {
      eof_ = true;
    }
  }
  return done;
}

}  // namespace kwz
