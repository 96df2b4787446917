// A file opened for reading, as the platform gives it; one implementation per platform. Errors
// are errno values, so that messages show the same words on every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kwz {

class os_file {
 public:
  // Opens `name` (UTF-8) for reading; on failure the file is not open() and error() tells why.
  explicit os_file(const std::string& name);
  ~os_file();
  os_file(const os_file&) = delete;
  os_file& operator=(const os_file&) = delete;

  bool is_open() const { return open_; }
  int open_error() const { return open_error_; }

  // Reads up to size bytes at the current position: the count read (0 at the end of the file),
  // or -1 with `error` set. Interrupted reads are retried.
  std::int64_t read(void* buffer, std::size_t size, int& error);
  // Moves the current position; false with `error` set when the file cannot seek there.
  bool seek(std::uint64_t position, int& error);

 private:
  std::intptr_t handle_ = -1;
  bool open_ = false;
  int open_error_ = 0;
};

}  // namespace kwz
