// The history case: one simulated logger's daily downloads (tools/builder/download_sim.h; 365 of a
// 100,000-record ring at 10 s per record by default: about 36.5M records read, 3.2M distinct),
// timed side by side in one run: `--csv -d` of the files, `--history --csv -d` of the same files
// with the default workers and with one; against the targets (the history at most 0.5 of the
// plain CSV's wall time, peak RSS under 64 MiB, the default workers at least 4 times one), and
// whether both worker counts wrote the same bytes.
#pragma once

#include <cstdint>
#include <string>

#include "cases.h"

namespace kwz::bench {

// Writes the archive into `dir` (the truth's counts printed), runs the three commands
// setup.runs times each, interleaved, and prints the figures.
void run_history_case(const bench_setup& setup, const std::string& dir, std::uint32_t downloads);

}  // namespace kwz::bench
