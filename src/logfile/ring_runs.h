// A ring's records cut into runs of consecutive slots, for reading elsewhere than in the walk's
// own order (on other threads): each run is one stretch of the file, read with one positional
// read.
#pragma once

#include <cstdint>
#include <vector>

#include "logfile/byte_source.h"
#include "logfile/log_events.h"

namespace kwz {

// Runs of up to run_bytes (at least one record) before the ring's wrap, then after it, so that
// no run crosses the wrap. Runs are numbered from 0 in the ring's order; a run's records are ring
// indexes (0: the oldest record).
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

// Whether every slot of the ring lies inside the source as it stands now.
bool ring_inside(const byte_source& source, const area_info& area);

// Reads a run's records, one after another, into `bytes` with one positional read (safe on
// several threads at once). Returns how many arrived whole: fewer than the run's count after a
// read error or where the file has shrunk since.
std::uint32_t read_run(const byte_source& source, const area_info& area, ring_runs::run r, std::vector<std::uint8_t>& bytes);

}  // namespace kwz
