// The benchmark's cases: the table of tool commands on the input files, and the timed runs of one
// case with its yardsticks and, when given, the baseline build of the tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "input_files.h"
#include "measurement.h"

namespace kwz::bench {

// One row of the table: the tool's options on one input file.
struct case_spec {
  std::string id;           // names the case in the report and on the command line
  std::string description;  // what the file holds
  const input_file* input = nullptr;
  std::vector<std::string> options;  // before the file name
};

// The table. The rows point into `in`, which may be written after the table is made; (c) is
// left out unless sizes.big.
std::vector<case_spec> benchmark_cases(const input_sizes& sizes, const inputs& in);

// What every case runs; all paths absolute.
struct bench_setup {
  int runs = 5;
  std::string tool;
  std::string baseline;  // empty: no baseline
  std::vector<std::string> baseline_options;  // the baseline's own, before each case's
  bool workers_compared = false;  // the baseline is the tool with --jobs=1
  std::string launcher;
  std::string xxd;
  std::string cat;
  std::string folder;  // for the saved output texts
};

struct case_result {
  case_spec spec;
  std::string tool_command;  // as shown: "dump_kwz -d a.kwz"
  std::uint64_t tool_output_bytes = 0;
  std::uint64_t baseline_output_bytes = 0;
  bool baseline_output_same = true;  // the baseline wrote byte for byte the tool's text
  measurement tool_null, tool_pipe, baseline_null, baseline_pipe, xxd_null, cat_null, cat_pipe;
  bool has_baseline() const { return !baseline_null.runs.empty(); }
};

// Saves the output of the tool (and of the baseline) once to a file, which is also the warm-up,
// then times, setup.runs times over, one after the other: the tool to /dev/null, the baseline to
// /dev/null, the tool through a pipe, the baseline through a pipe, xxd of the input to /dev/null,
// and cat of the tool's saved output to /dev/null and through a pipe. The runs are interleaved so
// that a drift of the machine's speed touches every command alike.
case_result run_case(const bench_setup& setup, const case_spec& spec);

}  // namespace kwz::bench
