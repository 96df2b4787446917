// The timed runs of one command on one sink, and their figures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "child_process.h"

namespace kwz::bench {

struct measurement {
  std::string what;       // the command as shown in the table
  std::string sink_name;  // "/dev/null" or "pipe"
  std::uint64_t input_bytes = 0;   // the file the command reads
  std::uint64_t output_bytes = 0;  // 0: not known (xxd to /dev/null)
  std::uint64_t records = 0;       // 0: not a record count (yardsticks)
  std::vector<child_result> runs;

  // Of the wall times.
  double median() const;
  double min() const;
  double max() const;
  long peak_rss_kib() const;  // the highest ru_maxrss over the runs
  // The run whose wall time is nearest the median, for its CPU times.
  const child_result& median_run() const;
};

// The median of a list of values (the mean of the middle two for an even count); 0 when empty.
double median_of(std::vector<double> values);

// Run i of `of` over run i of `over`, for every i: the pairs ran back to back, so a drift of the
// machine's speed touches both alike. Both must hold the same number of runs.
std::vector<double> pairwise_ratios(const measurement& of, const measurement& over);

}  // namespace kwz::bench
