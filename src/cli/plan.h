// The plan of a run, decided once where the options are parsed: the form its output takes, what
// that form shows, what the walk visits and, for the CSV, which table. Every part of the run
// reads the plan; none looks at the form flags of the command line again.
//
// The rules are two tables in plan.cpp, one row per flag or option:
// - the output forms in the order they win: of two named together the first wins, and standard
//   error says "dump_kwz: --X ignored with --Y" (a flag that joins a form, as --json makes the
//   summary a JSON one, is not its rival);
// - the options that cannot do their work in some form: named with it, a usage error before any
//   file is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "logfile/selection.h"
#include "report/printer.h"

namespace kwz {

struct run_options;

enum class output_form : std::uint8_t {
  text,          // the dump as lines of text
  json,          // --json: one JSON object per line
  csv,           // --csv: one table of the data records, or of the alarms
  summary,       // --summary: a line per record area
  json_summary,  // --summary --json: an object per record area
  page,          // --html: one HTML page of every file
};

// The CSV's one table: of the data records, or (with -a alone) of the alarms.
enum class csv_table_kind : std::uint8_t { data, alarms };

struct run_plan {
  output_form form = output_form::text;
  csv_table_kind table = csv_table_kind::data;  // with output_form::csv
  print_options shown;                          // -v, -h, -n, -i, as the printers read them
  selection chosen;                             // the areas, records and channels the walk visits
  unsigned jobs = 0;                            // --jobs; 0: the usable cores, at most 8
  // --follow: the one file dumped, then its new records as they come, every look at most
  // interval_us apart; with the system's change notices unless poll_only.
  bool follow = false;
  std::uint64_t interval_us = 250000;
  bool poll_only = false;
};

// A plan, or the usage error that stops the run.
struct planned_run {
  run_plan plan;
  // Lines for standard error before the run: the forms ignored, in the order they rank, then the
  // CSV's word on the alarms it leaves out.
  std::vector<std::string> notes;
  std::string error;  // a usage error: this line on standard error, status 1, no file read
};

// The plan of the options as parsed (the default selection applied here: without -h, -d and -a
// all is shown; -h does not count in a form that shows no headers).
planned_run plan_run(const run_options& options);

// plan_run's plan alone, for callers that build the options themselves.
inline run_plan plan_of(const run_options& options) { return plan_run(options).plan; }

}  // namespace kwz
