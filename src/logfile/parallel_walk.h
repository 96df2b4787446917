// A ring of records formatted on several threads: runs of consecutive slots, in the ring's order
// and split at its wrap, are read with positional reads and formatted into batches by workers,
// and the batches are written in order by the calling thread.
#pragma once

#include <cstdint>

#include "logfile/byte_source.h"
#include "logfile/log_events.h"

namespace kwz {

// How many threads format records, the smallest area that is split among them, and how many
// bytes of records a worker takes at a time (at least one record).
struct parallel_options {
  unsigned workers = 1;
  std::uint32_t min_records = 8192;
  std::uint32_t run_bytes = std::uint32_t{1} << 18;
};

// The ring's records in runs of consecutive slots: runs of up to run_bytes (at least one record)
// before the wrap, then after it, so that every run is one stretch of the file. Runs are numbered
// from 0 in the ring's order; a run's records are ring indexes (0: the oldest record).
class ring_runs {
 public:
  ring_runs(const area_info& area, std::uint32_t run_bytes);

  struct run {
    std::uint32_t first;  // ring index
    std::uint32_t count;
  };
  std::uint64_t total() const { return total_; }
  run at(std::uint64_t k) const;

 private:
  static std::uint64_t div_up(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }
  run clip(std::uint64_t first, std::uint64_t end) const;

  area_info area_;
  std::uint32_t per_run_;
  std::uint32_t before_wrap_;  // ring indexes before the wrap to slot 0
  std::uint64_t runs_before_;
  std::uint64_t total_;
};

// Whether an area is formatted in parallel: more than one worker, enough records, records small
// enough for a worker's buffers, every slot of the ring inside the source, and a consumer that
// formats in batches.
bool can_walk_in_parallel(const byte_source& source, const area_info& area, const parallel_options& options);

// Formats ring indexes [0, area.count) of a walkable area (its header's channel table `data` for
// DATA areas). Returns the ring index from which the caller goes on one record at a time:
// area.count when every record was written; the first record a worker could not read (a read
// error, a file that shrank) or format (no memory) otherwise, everything before it written. When
// the consumer stops (its output failed) the walk stops after the batch whose write failed.
std::uint32_t walk_in_parallel(const byte_source& source, log_events& events, const area_info& area,
                               const data_header* data, const parallel_options& options);

}  // namespace kwz
