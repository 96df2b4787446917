#include "logfile/byte_source.h"

#include <cerrno>
#include <cstring>

namespace kwz {

namespace {
constexpr std::size_t window_capacity = std::size_t{1} << 18;
}

file_source::file_source(const std::string& name) : file_(name) {
  if (file_.is_open()) window_.resize(window_capacity);
}

// Refills the window so that it starts at position_. False at the end of the file (eof_) or on
// an error (error_).
bool file_source::fill() {
  window_start_ = position_;
  window_size_ = 0;
  if (os_position_ != position_) {
    if (!file_.seek(position_, error_)) return false;
    os_position_ = position_;
  }
  const std::int64_t n = file_.read(window_.data(), window_.size(), error_);
  if (n < 0) return false;
  if (n == 0) {
    eof_ = true;
    return false;
  }
  window_size_ = static_cast<std::size_t>(n);
  os_position_ += static_cast<std::uint64_t>(n);
  return true;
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
    const auto offset = static_cast<std::size_t>(position_ - window_start_);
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
  const std::uint64_t limit = size_ < fail_at_ ? size_ : fail_at_;
  std::size_t done = 0;
  if (position_ < limit) {
    const std::uint64_t available = limit - position_;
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
