// The printer of a run's plan: the one place that turns the plan's form into a printer.
#pragma once

#include <memory>

#include "cli/plan.h"
#include "output/output.h"
#include "report/csv_printer.h"
#include "report/printer.h"

namespace kwz {

// The printer of the plan's form, writing into `out`; with the CSV, of `table` (the table
// csv_table_for made of this plan, with the columns it takes).
std::unique_ptr<printer> make_printer(const run_plan& plan, output& out, const csv_table& table = {});

}  // namespace kwz
