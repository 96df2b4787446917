/*
 * Turns the form a plan settled on into the one matching printer, handed to the caller to own.
 */
#include "cli/printers.h"

#include "page/html_printer.h"
#include "report/json_printer.h"
#include "report/summary_printer.h"
#include "report/text_printer.h"

namespace kwz {

std::unique_ptr<printer> make_printer(const run_plan& plan, output& out, const csv_table& table) {
  switch (plan.form) {
    // Given a time window, plan_run clears ends_only, so this flag turns true.
    case output_form::summary: return std::make_unique<summary_printer>(out, false, !plan.chosen.ends_only, plan.shown.clock);
    case output_form::json_summary: return std::make_unique<summary_printer>(out, true, !plan.chosen.ends_only, plan.shown.clock);
    case output_form::page: return std::make_unique<html_printer>(out, plan.shown);
    case output_form::csv: return std::make_unique<csv_printer>(out, plan.shown, table);
    case output_form::json: return std::make_unique<json_printer>(out, plan.shown);
    // Leaves for the return below, which also catches values outside the enumeration.
    case output_form::text: break;
  }
  return std::make_unique<text_printer>(out, plan.shown);
}

}  // namespace kwz
