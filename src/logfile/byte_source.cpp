#include "logfile/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace kwz {

namespace {

constexpr std::size_t window_capacity = std::size_t{1} << 18;
constexpr std::size_t window_min = std::size_t{1} << 12;

// A window as large as the file, between window_min and window_capacity: a small file costs no
// more memory than it holds. A file that grows later is read through the same window, in turns.
std::size_t window_for(const os_file& file) {
  std::uint64_t size = 0;
  if (!file.size(size) || size >= window_capacity) return window_capacity;
  return size < window_min ? window_min : static_cast<std::size_t>(size);
}

}  // namespace

// Most reads lie inside the window: one copy.
std::size_t windowed_source::read(void* buffer, std::size_t size) {
  eof_ = false;
  error_ = 0;
  if (in_window(size)) {
    std::memcpy(buffer, window_.data() + (position_ - window_start_), size);
    position_ += size;
    return size;
  }
  return read_outside(buffer, size);
}

const std::uint8_t* windowed_source::view(std::size_t size) {
  if (!in_window(size)) return nullptr;
  eof_ = false;
  error_ = 0;
  const std::uint8_t* bytes = window_.data() + (position_ - window_start_);
  position_ += size;
  return bytes;
}

file_source::file_source(os_file file) : windowed_source(window_for(file)), file_(std::move(file)) {}

opened_file open_file_source(const std::string& name) {
  opened_input input = open_input(name);
  opened_file result;
  result.failed = input.failed;
  result.error = input.error;
  result.copied = input.copied;
  if (input.failed == opened_input::failure::none) result.source = std::make_unique<file_source>(std::move(input.file));
  return result;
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

std::size_t file_source::read_outside(void* buffer, std::size_t size) {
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

std::int64_t file_source::read_at(void* buffer, std::size_t size, std::uint64_t position, int& error) const {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t n = file_.read_at(out + done, size - done, position + done, error);
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

window_source::window_source(const byte_source& base) : windowed_source(window_capacity), base_(base) {}

std::size_t window_source::read_outside(void* buffer, std::size_t size) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    if (position_ >= window_start_ && position_ - window_start_ < window_size_) {
      const auto offset = static_cast<std::size_t>(position_ - window_start_);
      const std::size_t take = std::min(window_size_ - offset, size - done);
      std::memcpy(out + done, window_.data() + offset, take);
      done += take;
      position_ += take;
      continue;
    }
    int error = 0;
    const std::int64_t n = base_.read_at(window_.data(), window_.size(), position_, error);
    if (n > 0) {
      window_start_ = position_;
      window_size_ = static_cast<std::size_t>(n);
      continue;
    }
    window_size_ = 0;
    if (n == 0) {
      eof_ = true;
      break;
    }
    // The window failed: the bytes asked for alone, which may lie before the bad spot.
    const std::size_t wanted = size - done;
    const std::int64_t got = base_.read_at(out + done, wanted, position_, error);
    if (got < 0) {
      error_ = error;
      break;
    }
    done += static_cast<std::size_t>(got);
    position_ += static_cast<std::uint64_t>(got);
    if (static_cast<std::size_t>(got) < wanted) eof_ = true;
    break;
  }
  return done;
}

// The fault that ends a read of size bytes at `position` soonest, and the bad byte where it does;
// faults_.size() when the read meets no fault before the end of the data (bad: the end).
std::size_t memory_source::fault_in(std::uint64_t position, std::size_t size, std::uint64_t& bad) const {
  std::size_t first = faults_.size();
  bad = size_;
  for (std::size_t i = 0; i < faults_.size(); ++i) {
    const read_fault& f = faults_[i];
    const std::uint64_t at = std::max(position, f.from);
    if (f.times > 0 && position < f.to && at < bad && at - position < size) {
      bad = at;
      first = i;
    }
  }
  return first;
}

std::int64_t memory_source::read_at(void* buffer, std::size_t size, std::uint64_t position, int& error) const {
  std::uint64_t bad = 0;
  if (fault_in(position, size, bad) < faults_.size()) {
    error = EIO;
    return -1;
  }
  if (position >= size_) return 0;
  const std::size_t n = size_ - position < size ? static_cast<std::size_t>(size_ - position) : size;
  std::memcpy(buffer, data_ + position, n);
  return static_cast<std::int64_t>(n);
}

std::size_t memory_source::read(void* buffer, std::size_t size) {
  eof_ = false;
  error_ = 0;
  // The read ends at the end of the data, or at the first bad byte it needs.
  std::uint64_t limit = 0;
  const std::size_t failing = fault_in(position_, size, limit);
  std::size_t done = 0;
  if (position_ < limit) {
    const std::uint64_t available = limit - position_;
    done = available < size ? static_cast<std::size_t>(available) : size;
    if (done > 0) std::memcpy(buffer, data_ + position_, done);
    position_ += done;
  }
  if (done < size) {
    if (failing < faults_.size()) {
      error_ = EIO;
      --faults_[failing].times;
    } else {
      eof_ = true;
    }
  }
  return done;
}

}  // namespace kwz
