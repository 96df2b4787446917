// The one interface every read of a log file goes through: an open file, or bytes in memory
// (tests, the fuzzer). Positions are 64-bit here; messages show their low 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "logfile/os_file.h"

namespace kwz {

class byte_source {
 public:
  virtual ~byte_source() = default;
  // Reads up to size bytes at the current position and moves past them. A short count means the
  // end of the data was reached (eof()) or the read failed (error() is then its errno). Both
  // flags describe the latest read only.
  virtual std::size_t read(void* buffer, std::size_t size) = 0;
  virtual std::uint64_t tell() const = 0;
  // Moves to an absolute position; a position past the end is allowed, reads there find the end.
  virtual void seek(std::uint64_t position) = 0;
  bool eof() const { return eof_; }
  int error() const { return error_; }

  void skip(std::uint64_t count) { seek(tell() + count); }

 protected:
  bool eof_ = false;
  int error_ = 0;
};

// A file read through a large window, so that reading record after record costs no system call
// per record. Seeks within the window cost nothing either.
class file_source final : public byte_source {
 public:
  // The file is open() when it could be opened; open_error() tells why not.
  explicit file_source(const std::string& name);

  bool is_open() const { return file_.is_open(); }
  int open_error() const { return file_.open_error(); }

  std::size_t read(void* buffer, std::size_t size) override;
  std::uint64_t tell() const override { return position_; }
  void seek(std::uint64_t position) override { position_ = position; }

 private:
  bool fill();

  os_file file_;
  std::vector<std::uint8_t> window_;
  std::uint64_t window_start_ = 0;  // file position of window_[0]
  std::size_t window_size_ = 0;     // valid bytes in window_
  std::uint64_t position_ = 0;      // logical read position
  std::uint64_t os_position_ = 0;   // where the file itself stands
};

// Bytes in memory (not copied: they must outlive the source). A read that reaches fail_at
// stops there with EIO, so tests can show a read error.
class memory_source final : public byte_source {
 public:
  memory_source(const std::uint8_t* data, std::size_t size, std::uint64_t fail_at = UINT64_MAX)
      : data_(data), size_(size), fail_at_(fail_at) {}

  std::size_t read(void* buffer, std::size_t size) override;
  std::uint64_t tell() const override { return position_; }
  void seek(std::uint64_t position) override { position_ = position; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::uint64_t fail_at_;
  std::uint64_t position_ = 0;
};

}  // namespace kwz
