// A logger simulator: writes a log file's data ring in a logger's order, one record at a time
// (the record into the slot after the newest, then the indexes), for the follow's tests and its
// benchmark. Record n carries the value n in its "N" channel and the time first_time + n * step,
// so a reader can tell every record apart. Writes can be torn (the record's first half, a pause,
// the rest; or the indexes before the record) and the file replaced by a new one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "builder/log_builder.h"

namespace kwz::test {

struct ring_logger_options {
  std::uint32_t capacity = 100;  // data records the ring holds
  std::uint64_t first_time = 0;  // of record 0; 0: 2026-01-01
  std::uint64_t step_us = 100000;
  std::string job = "SIM";
};

class ring_logger {
 public:
  // Writes the file with an empty ring (and an empty alarm ring).
  ring_logger(std::string path, const ring_logger_options& options);
  ~ring_logger();
  ring_logger(const ring_logger&) = delete;
  ring_logger& operator=(const ring_logger&) = delete;

  static constexpr std::uint32_t bytes_per_record = 24;

  // The next record, then its indexes: one step of the logger.
  void write_next();
  // A torn write: the first half of the next record; finish() writes the rest, then the indexes.
  void write_half();
  // The other torn write: the indexes first; finish() then writes the record.
  void write_index_first();
  void finish();
  // Replaces the file by a new one of the same name (written aside, then renamed over it), whose
  // ring starts empty; the numbers of the records go on.
  void replace();

  std::uint64_t written() const { return next_; }  // records written whole
  const std::string& path() const { return path_; }
  std::uint64_t geometry_at() const { return geometry_at_; }  // the DHDR body: bytes per record, oldest, newest
  std::uint64_t area_at() const { return area_at_; }          // slot 0
  // The bytes of record n.
  blob record(std::uint64_t n) const;
  std::uint64_t time_of(std::uint64_t n) const { return first_time_ + n * step_; }

 private:
  enum class pending { none, rest_of_record, record_after_index };
  void create(const std::string& name);
  void put(std::uint64_t position, const std::uint8_t* bytes, std::size_t size);
  void put_indexes();
  std::uint64_t slot_position(std::uint32_t slot) const { return area_at_ + std::uint64_t{slot} * bytes_per_record; }

  std::string path_;
  ring_logger_options options_;
  std::uint64_t first_time_;
  std::uint64_t step_;
  std::FILE* file_ = nullptr;
  std::uint64_t geometry_at_ = 0;  // the DHDR body: bytes per record, oldest, newest
  std::uint64_t area_at_ = 0;      // slot 0 of the DATA area
  std::uint64_t next_ = 0;         // number of the next record
  std::uint64_t in_ring_ = 0;      // records the ring holds
  std::uint32_t newest_ = 0;
  std::uint32_t oldest_ = 0;
  pending pending_ = pending::none;
};

}  // namespace kwz::test
