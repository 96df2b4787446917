// Paired comparisons: a command of the tool against another command of the same tool, run back to
// back to /dev/null, each pair's ratio against the project's target for it: a window of time or a
// choice of channels against the whole dump, one output form against another.
#pragma once

#include <string>
#include <vector>

#include "cases.h"
#include "input_files.h"
#include "measurement.h"

namespace kwz::bench {

struct pair_spec {
  std::string id;
  std::string description;
  std::vector<std::string> command;    // the tool's arguments, the input included
  std::vector<std::string> yardstick;  // the same tool's arguments it is held against
  double target = 0;                   // the ratio command / yardstick ...
  bool at_most = true;                 // ... at most (or at least) this
  // The figure is the yardstick's time over the command's: how many times as fast (targets of
  // workers against one).
  bool speedup = false;
  bool show_rss = false;  // the peak memory of both commands too
};

struct pair_result {
  pair_spec spec;
  measurement command, yardstick;
};

// The pairs of the project's targets on the inputs (those on (c) on (a) when (c) is not written).
std::vector<pair_spec> benchmark_pairs(const input_sizes& sizes, const inputs& in);

// Saves both outputs once (the warm-up), then runs the two back to back setup.runs times.
pair_result run_pair(const bench_setup& setup, const pair_spec& spec);

void print_pairs(const bench_setup& setup, const std::vector<pair_result>& pairs);

}  // namespace kwz::bench
