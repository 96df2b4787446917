// The columns of the CSV table, known before its header row: the keys a selection names, or those
// of every channel table of the named files, found by a walk of their headers alone.
#pragma once

#include <string>
#include <vector>

#include "cli/file_run.h"
#include "cli/plan.h"
#include "logfile/byte_source.h"
#include "report/csv_printer.h"

namespace kwz {

// The table the plan asks for. The files' headers are read first when the columns are theirs;
// an input that cannot seek was copied for that, and its copy (or the failure to copy it) is kept
// in its item, for the run itself.
csv_table csv_table_of(const run_plan& plan, std::vector<run_item>& items);

// The table the plan asks for before any file's keys are added, and whether its columns are the
// keys of the files' channel tables.
csv_table csv_table_for(const run_plan& plan);
bool uses_file_keys(const csv_table& table);
// Adds the keys of the channel tables of one file, read from its headers alone.
void add_file_keys(byte_source& source, csv_table& table);

}  // namespace kwz
