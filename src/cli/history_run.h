// The run of --history and --coverage: the named files read as each logger's one series
// (parallel/history.h), its records written by the plan's printer, its report by the coverage
// printer.
#pragma once

#include <vector>

#include "cli/file_run.h"
#include "cli/plan.h"
#include "output/output.h"
#include "report/printer.h"

namespace kwz {

// False when an argument named no file, a file could not be opened or read whole, or a chosen
// channel is in no file. `p` is the plan's printer (unused by --coverage alone).
bool run_history(const run_plan& plan, std::vector<run_item>& items, printer& p, output& out);

}  // namespace kwz
