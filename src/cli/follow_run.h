// --follow: the one file dumped as any other, then watched, its new records written in the same
// form and selection as the logger adds them, each look's records flushed before the next wait.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cli/file_run.h"
#include "cli/plan.h"
#include "output/output.h"
#include "report/printer.h"

namespace kwz {

// What a follow is handed besides the plan: a way to wait between looks (the platform's watch
// unless given; tests step the looks themselves) and when to stop.
struct follow_hooks {
  // Called instead of the platform's wait before each look; null: the platform's watch.
  std::function<void()> wait;
  // True when the follow is to end (besides a stop signal, a failed output, or --to).
  std::function<bool()> done;
};

// The follow of `name`: false when it could not be followed (not a file on disk, cannot be opened,
// not a log file: said on standard error) or a read of the dump failed. The printer's run_begin
// comes first; its run_end is the caller's.
bool follow_file(const std::string& name, const walk_options& walk, const run_plan& plan, printer& p, output& out,
                 const follow_hooks& hooks = {});

}  // namespace kwz
