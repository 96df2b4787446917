// The run over the files the patterns name, in its steps:
//   run_items      every argument from the first pattern on: its files, or that it named none;
//                  (the CSV: csv_table_of reads the files' headers first, csv_columns.h)
//   file_run       the printer's run_begin, then each item in order, or with several workers
//                  whole files on the workers of a pool, each into its own recording of standard
//                  output and standard error, written out in the run's order; a file is opened
//                  (open_item, or the copy kept from the headers' read) and walked (walk_source);
//   the printer's run_end, by the caller, once the pool's workers are done.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/plan.h"
#include "logfile/byte_source.h"
#include "logfile/selection.h"
#include "output/output.h"
#include "output/progress.h"
#include "parallel/parallel_areas.h"
#include "parallel/work_pool.h"
#include "report/printer.h"

// For the fuzz target's replayer, which builds against trees from before the run was a class.
#define KWZ_FILE_RUN_STEPS 1

namespace kwz {

// How the files of a run are walked: what the walk visits, and the workers that take records.
struct walk_options {
  selection chosen;
  parallel_options parallel;
  progress_tally* tally = nullptr;  // where the walk counts its records and bytes, if anywhere
};
// From the plan: its selection, and the workers (--jobs, or the usable cores up to 8).
walk_options walk_options_of(const run_plan& plan);

// One step of the run: a file to dump (opened already when `kept` holds it), or a pattern that
// named none.
struct run_item {
  std::string name;  // the file, or the pattern
  bool no_match = false;
  std::optional<opened_file> kept;
};

// Every argument from the first pattern on, in order: its files, or that it named none.
std::vector<run_item> run_items(const std::vector<std::string>& arguments, std::size_t first_pattern);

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
  // Given a tick after each file is written out, if any (the walk's tally counts for it).
  progress_meter* progress = nullptr;
};

// One file already open as `source` walked under the name its file-name line shows: the
// printer's file_begin, the file's size, the walk, file_end. False when a read of it failed.
// Each chosen channel a table of the file has is marked in `found`, when given. Areas are split
// among the workers of `pool`, or of a pool of the walk's own when none is given.
bool walk_source(byte_source& source, const std::string& name, const walk_options& walk, printer& p,
                 std::vector<bool>* found = nullptr, work_pool* pool = nullptr);

// The run's files with its printer, on the run's thread or the workers of `pool`; standard output
// and error as the run in order writes them, whatever the pool's workers.
class file_run {
 public:
  file_run(const walk_options& walk, printer& p, output& out, work_pool& pool, const file_run_options& options = {});

  // The printer's run_begin with the first file's name, then every item. False when an item
  // named no file or a file was not read whole.
  bool dump(std::vector<run_item>& items);
  // After dump: whether every channel the selection names was in a table of some file.
  bool found_every_channel() const;

 private:
  class file_jobs;  // the files on the pool's workers

  bool dump_in_order(std::vector<run_item>& items);
  // A pattern that named no file: its line on standard error.
  void no_match(const run_item& item);
  // One file's steps with the printer and output it is dumped with (the run's, or its own on a
  // worker): opened (or taken from `kept`), or its cannot-open lines (a failed copy of an input
  // that cannot seek is its reason) and the printer's; then walked, and closed before the next
  // file is opened. False when the file was not read whole.
  bool dump_file(run_item& item, const walk_options& walk, printer& p, output& out, std::vector<bool>& found);
  bool open_and_walk(run_item& item, const walk_options& walk, printer& p, output& out, std::vector<bool>& found);
  // The channels a file's walk found, into the run's.
  void note_found(const std::vector<bool>& found);

  const walk_options& walk_;
  printer& printer_;
  output& out_;
  work_pool& pool_;
  const file_run_options options_;
  std::vector<bool> found_;  // per channel the selection names
};

}  // namespace kwz
