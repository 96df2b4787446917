// The one interface every read of a log file goes through: an open file, or bytes in memory
// (tests, the fuzzer). Positions are 64-bit here; messages show their low 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/open_input.h"
#include "platform/os_file.h"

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
  // The size of the data as it stands now; false when it cannot be told.
  virtual bool size(std::uint64_t& bytes) const = 0;
  // Reads up to size bytes at `position` without moving the current position or touching the
  // flags; safe to call from several threads at once. The count read (short at the end of the
  // data), or -1 with `error` set.
  virtual std::int64_t read_at(void* buffer, std::size_t size, std::uint64_t position, int& error) const = 0;

  void skip(std::uint64_t count) { seek(tell() + count); }

  // The next size bytes where the source holds them in memory already, moving past them as a
  // read does; null (nothing moved) where it does not, and a read must fetch them. The bytes
  // stay valid until the next call on the source.
  virtual const std::uint8_t* view(std::size_t size) {
    (void)size;
    return nullptr;
  }

 protected:
  bool eof_ = false;
  int error_ = 0;
};

// A source read through a window of its own: reads and views inside the window are one copy or
// none; what lies outside it, each kind of source fetches its own way (read_outside).
class windowed_source : public byte_source {
 public:
  std::size_t read(void* buffer, std::size_t size) final;
  const std::uint8_t* view(std::size_t size) final;
  std::uint64_t tell() const final { return position_; }
  void seek(std::uint64_t position) final { position_ = position; }

 protected:
  explicit windowed_source(std::size_t capacity) : window_(capacity) {}
  // A read that does not lie inside the window as a whole.
  virtual std::size_t read_outside(void* buffer, std::size_t size) = 0;
  bool in_window(std::size_t size) const {
    return position_ >= window_start_ && window_size_ >= size && position_ - window_start_ <= window_size_ - size;
  }

  std::vector<std::uint8_t> window_;
  std::uint64_t window_start_ = 0;  // position of window_[0]
  std::size_t window_size_ = 0;     // valid bytes in window_
  std::uint64_t position_ = 0;      // logical read position
};

// A file read through a large window, so that reading record after record costs no system call
// per record. Seeks within the window cost nothing either.
class file_source final : public windowed_source {
 public:
  explicit file_source(os_file file);

  bool size(std::uint64_t& bytes) const override { return file_.size(bytes); }
  std::int64_t read_at(void* buffer, std::size_t size, std::uint64_t position, int& error) const override;

 private:
  std::size_t read_outside(void* buffer, std::size_t size) override;
  bool fill();

  os_file file_;
  std::uint64_t os_position_ = 0;  // where the file itself stands
};

// A source of its own over another source's positional reads: its own position and its own
// window, so that several walks may read one open file at once, each on its own thread, and the
// other source's position is never moved. Where a window cannot be read because the medium fails
// inside it, the read falls back to the bytes it was asked for, so that a bad spot costs only the
// reads that touch it, as with the file's own window.
class window_source final : public windowed_source {
 public:
  explicit window_source(const byte_source& base);

  bool size(std::uint64_t& bytes) const override { return base_.size(bytes); }
  std::int64_t read_at(void* buffer, std::size_t size, std::uint64_t position, int& error) const override {
    return base_.read_at(buffer, size, position, error);
  }

 private:
  std::size_t read_outside(void* buffer, std::size_t size) override;

  const byte_source& base_;
};

// A named file opened for the walk (see open_input: an input that cannot seek is read from a
// temporary copy).
struct opened_file {
  std::unique_ptr<byte_source> source;  // null on failure
  opened_input::failure failed = opened_input::failure::none;
  int error = 0;        // errno of the failure
  bool copied = false;  // read from a temporary copy of an input that cannot seek
};
opened_file open_file_source(const std::string& name);

// Where a memory source's medium is bad, so tests can show read errors: a read that needs a byte
// of [from, to) fails there with EIO, after the bytes before it; only the first `times` such
// reads fail. A dead medium from a position on: {from}; a transient fault: times 1.
struct read_fault {
  std::uint64_t from = UINT64_MAX;
  std::uint64_t to = UINT64_MAX;
  std::uint64_t times = UINT64_MAX;
  read_fault() = default;
  read_fault(std::uint64_t from_position, std::uint64_t to_position = UINT64_MAX,
             std::uint64_t failing_reads = UINT64_MAX)  // NOLINT(google-explicit-constructor): a position is a fault
      : from(from_position), to(to_position), times(failing_reads) {}
};

// Bytes in memory (not copied: they must outlive the source).
class memory_source final : public byte_source {
 public:
  memory_source(const std::uint8_t* data, std::size_t size, std::vector<read_fault> faults = {})
      : data_(data), size_(size), faults_(std::move(faults)) {}

  std::size_t read(void* buffer, std::size_t size) override;
  std::uint64_t tell() const override { return position_; }
  void seek(std::uint64_t position) override { position_ = position; }
  bool size(std::uint64_t& bytes) const override {
    bytes = size_;
    return true;
  }
  // Fails with EIO where a fault that still has failures left covers the range, without using
  // one of them up: the read that follows in order is the one that counts.
  std::int64_t read_at(void* buffer, std::size_t size, std::uint64_t position, int& error) const override;

 private:
  std::size_t fault_in(std::uint64_t position, std::size_t size, std::uint64_t& bad) const;

  const std::uint8_t* data_;
  std::size_t size_;
  std::vector<read_fault> faults_;
  std::uint64_t position_ = 0;
};

}  // namespace kwz
