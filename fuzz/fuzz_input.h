// One fuzz input taken apart and dumped as the tool dumps it, for the fuzz target
// (dump_fuzz.cpp, whose head comment gives the input's layout) and the replay (replay.cpp).
//
// This file and fuzz_input.cpp build against the tree they are in and against older trees as
// well: fuzz/replay_compare.sh compiles them against the libraries of the build before a change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/options.h"
#include "logfile/byte_source.h"
#include "parallel/parallel_areas.h"
#include "parallel/work_pool.h"

namespace kwz::fuzz {

// The four bytes that announce the second option byte, at the start of what follows the harness.
inline constexpr std::string_view second_options_mark = "OPT2";

struct fuzz_input {
  run_options options;
  std::string name = "fuzz.kwz";
  bool cannot_open_first = false;
  std::uint32_t run_bytes = 40;
  std::vector<read_fault> faults;
  std::vector<std::pair<const std::uint8_t*, std::size_t>> files;  // at least one
  // Where the second option byte's mark is or would go (after the option byte and the harness),
  // and where the files start.
  std::size_t head_end = 0;
  std::size_t files_at = 0;
  bool has_second = false;
  std::uint8_t second = 0;
};

// size > 0.
fuzz_input parse(const std::uint8_t* data, std::size_t size);

// The input with its option byte's low seven bits `options` (bit 7, which announces the harness,
// as it was) and its second option byte `second`, or none when `second` is negative.
std::vector<std::uint8_t> with_options(const std::uint8_t* data, std::size_t size, std::uint8_t options, int second);

// What one run wrote: standard output (up to the byte budget), and both streams in the order
// they were written, standard error's writes marked. failed: standard output's budget was spent.
struct run_output {
  std::string joined;
  std::string standard_output;
  bool failed = false;
};

// Dumps the input's files as the tool does (a usage error of the options: its line on standard
// error, and no file read) with the workers given, on `pool` (one of the workers' count) or a pool
// of its own.
run_output dump(const fuzz_input& in, const parallel_options& parallel, std::size_t budget, work_pool* pool = nullptr);

// Whether the run with several workers agrees with the run with one: the same bytes in the same
// order; after standard output's budget was spent (each run stops on its own schedule there) what
// reached standard output, as far as both got.
bool same_run(const run_output& one, const run_output& many);

// The workers of the fuzz's second run: three, taking every area of two records or more in runs
// of the input's size.
inline parallel_options many_workers(const fuzz_input& in) { return {3, 2, in.run_bytes}; }

}  // namespace kwz::fuzz
