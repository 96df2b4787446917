// A file as the platform gives it; one implementation per platform. Errors are errno values, so
// that messages show the same words on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace kwz {

class os_file {
 public:
  os_file() = default;
  ~os_file() { close(); }
  os_file(os_file&& other) noexcept
      : handle_(std::exchange(other.handle_, invalid)), position_(other.position_) {}
  os_file& operator=(os_file&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, invalid);
      position_ = other.position_;
    }
    return *this;
  }
  os_file(const os_file&) = delete;
  os_file& operator=(const os_file&) = delete;

  // Opens `name` (UTF-8) for reading; on failure the result is not is_open() and `error` tells why.
  static os_file open_read(const std::string& name, int& error);
  // A new unnamed file for reading and writing in the system's temporary folder ($TMPDIR or
  // /tmp; on Windows the folder GetTempPathW names), deleted when it is closed.
  static os_file temporary(int& error);

  bool is_open() const { return handle_ != invalid; }
  // Whether the file can be read at any position (a regular file or a disk), rather than only
  // once in order (a pipe, a terminal, a socket).
  bool seekable() const;

  // Reads up to size bytes at the current position: the count read (0 at the end of the file),
  // or -1 with `error` set. Interrupted reads are retried.
  std::int64_t read(void* buffer, std::size_t size, int& error);
  // Reads up to size bytes at `position` without moving the current position, so several threads
  // may read one file at once: the count read (0 at or past the end), or -1 with `error` set.
  std::int64_t read_at(void* buffer, std::size_t size, std::uint64_t position, int& error) const;
  // Writes all size bytes at the current position; false with `error` set.
  bool write_all(const void* buffer, std::size_t size, int& error);
  // Moves the current position; false with `error` set when the file cannot seek there.
  bool seek(std::uint64_t position, int& error);
  // The file's size now; false when it cannot be told.
  bool size(std::uint64_t& bytes) const;

 private:
  static constexpr std::intptr_t invalid = -1;
  explicit os_file(std::intptr_t handle) : handle_(handle) {}
  void close();  // the platform's own; leaves the file not open

  std::intptr_t handle_ = invalid;
  // Where read() and write_all() go on, where the system's positional reads move the file's own
  // position (Windows): there every read of a file that can seek is positional, so that read()
  // and read_at() can be mixed. Unused where positional reads leave it alone (POSIX pread).
  std::uint64_t position_ = 0;
};

}  // namespace kwz
