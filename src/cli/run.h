// The run over all files named on the command line.
#pragma once

#include <string>
#include <vector>

#include "cli/file_run.h"
#include "cli/options.h"
#include "cli/plan.h"
#include "cli/printers.h"
#include "output/output.h"
#include "output/progress.h"

namespace kwz {

// The whole tool: options, patterns, every file, the end marker. Returns the exit status: 1 after
// a usage error, a pattern that named no file, a file that could not be opened (or copied) or
// whose read failed (every other file is still dumped), or a failed write to standard output; 0
// otherwise, whatever the files held.
int run_tool(const std::vector<std::string>& arguments, output& out);

// Where a run may show its progress: standard error's own sink (written at once, beside the
// output layer), the clock, and which standard streams are terminals.
struct progress_place {
  sink& err;
  progress_clock& clock;
  bool error_on_terminal = false;
  bool output_on_terminal = false;
  unsigned columns = 0;  // of standard error's terminal; 0: not known
};
// run_tool with a place for its progress (--progress, --no-progress, or on a terminal).
int run_tool(const std::vector<std::string>& arguments, output& out, const progress_place* progress);

// run_tool on the process's own standard output and standard error: the whole of main.
int run_on_standard_streams(const std::vector<std::string>& arguments);

}  // namespace kwz
