// The run over the files the patterns name: each file dumped, in order, or with several workers
// whole files on the workers of a pool, each into its own recording of standard output and
// standard error, written out in the run's order.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/run.h"
#include "logfile/byte_source.h"
#include "output/output.h"
#include "parallel/work_pool.h"
#include "report/printer.h"

namespace kwz {

// One step of the run: a file to dump (opened already when `kept` holds it), or a pattern that
// named none.
struct run_item {
  std::string name;  // the file, or the pattern
  bool no_match = false;
  std::optional<opened_file> kept;
};

// The most a run of files on the workers held at once ahead of the output: the bytes of the
// files' recordings with the memory their printers held for output to come (the page's
// figures and parts, sink::hold), and the places of runs formatted ahead in the splits of their
// areas.
struct held_peaks {
  std::size_t recorded_bytes = 0;
  std::size_t places = 0;
};

// How the files of a run are opened, and how many bytes the recordings of the files on the
// workers (with what their printers hold for output to come) may hold in all before their
// turns; where the peaks are told, if anywhere (after a run
// of several files on several workers; the others record nothing).
struct file_run_options {
  std::function<opened_file(const std::string& name)> open = open_file_source;
  std::size_t recording_limit = std::size_t{16} << 20;
  held_peaks* peaks = nullptr;
};

// Dumps the items in order with the run's printer `p` (its run_begin first, with the first file's
// name); standard output and error as the run in order writes them, whatever the pool's workers.
// False when an item named no file or a file was not read whole; each chosen channel a file has
// is marked in channels_found.
bool dump_items(std::vector<run_item>& items, const walk_options& walk, printer& p, output& out, work_pool& pool,
                std::vector<bool>& channels_found, const file_run_options& run = {});

}  // namespace kwz
