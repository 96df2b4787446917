// Cost flat as files grow: a ring of 30,000,000 records of eight floats (1.7 GB, near the end of
// the format's 32-bit positions) against one of 3,000,000, in `-d` and `--html` with the default
// workers and `--summary`, run in turns: the time per record and the peak memory of each, and
// their ratios, larger over smaller, against the targets (at most 1.1: the larger may be cheaper
// per record, where the process's start weighs less).
#pragma once

#include <cstdint>

#include "cases.h"

namespace kwz::bench {

// Writes the two rings into setup.folder, runs and prints the comparison, deletes the rings.
void run_flat(const bench_setup& setup, std::uint32_t small_records, std::uint32_t large_records);

}  // namespace kwz::bench
