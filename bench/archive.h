// The archives: a year of downloads (365 files of a 100,000-record ring), and downloads of many
// channels (40 of 64, one of 720), in every output form, the default workers, side by side with
// the baseline build when one is given: the wall time and the peak memory of the whole run,
// against the targets (peak RSS under 64 MiB; with a baseline, the wall time within 5% of the
// baseline's), and whether the two builds wrote the same bytes.
#pragma once

#include <vector>

#include "cases.h"
#include "input_files.h"
#include "measurement.h"

namespace kwz::bench {

struct archive_result {
  std::string form;  // the options, as shown
  measurement tool, baseline;  // to /dev/null, run i of each back to back; baseline empty without one
  std::uint64_t tool_bytes = 0, baseline_bytes = 0;  // the output, through a pipe once
  bool same_output = true;  // the baseline's bytes hashed the same
};

// Each form once through a pipe, its bytes hashed (the warm-up), then setup.runs times to
// /dev/null, the baseline's runs right after the tool's.
std::vector<archive_result> run_archive(const bench_setup& setup, const fleet& archive);

void print_archive(const bench_setup& setup, const fleet& archive, const std::vector<archive_result>& results);

}  // namespace kwz::bench
