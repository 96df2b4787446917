// The run over all files named on the command line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/plan.h"
#include "cli/printers.h"
#include "logfile/byte_source.h"
#include "logfile/selection.h"
#include "output/output.h"
#include "parallel/parallel_areas.h"
#include "report/printer.h"

namespace kwz {

// How the files of a run are walked: what the walk visits, and the workers that take records.
struct walk_options {
  selection chosen;
  parallel_options parallel;
};
// From the plan: its selection, and the workers (--jobs, or the usable cores up to 8).
walk_options walk_options_of(const run_plan& plan);

// Dumps one file already open as `source` under the name shown in its file-name line. False when
// a read of it failed.
// Each channel key of the selection that a channel table of the file has is marked in
// channels_found, when given.
// Areas are split among the workers of `pool`, or of a pool of the walk's own when none is given.
bool dump_source(byte_source& source, const std::string& name, const walk_options& walk, printer& p,
                 std::vector<bool>* channels_found = nullptr, work_pool* pool = nullptr);

// The whole tool: options, patterns, every file, the end marker. Returns the exit status: 1 after
// a usage error, a pattern that named no file, a file that could not be opened (or copied) or
// whose read failed (every other file is still dumped), or a failed write to standard output; 0
// otherwise, whatever the files held.
int run_tool(const std::vector<std::string>& arguments, output& out);

// run_tool on the process's own standard output and standard error: the whole of main.
int run_on_standard_streams(const std::vector<std::string>& arguments);

}  // namespace kwz
