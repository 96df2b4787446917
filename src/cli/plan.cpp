#include "cli/plan.h"

#include <string_view>

#include "cli/options.h"

namespace kwz {

namespace {

// A flag that names an output form. The rows are in the order the forms win: the first row whose
// flag is given decides the form, and every other given flag is ignored with a word, but the one
// that joins the winner (its name in joined_by), which makes the form `joined` with it.
struct form_flag {
  std::string_view name;  // as typed
  bool (*given)(const run_options& options);
  output_form form;
  std::string_view joined_by = {};
  output_form joined = output_form::text;
};

constexpr form_flag form_flags[] = {
    {"--summary", [](const run_options& o) { return o.summary; }, output_form::summary, "--json",
     output_form::json_summary},
    {"--html", [](const run_options& o) { return o.html; }, output_form::page},
    {"--csv", [](const run_options& o) { return o.csv; }, output_form::csv},
    {"--json", [](const run_options& o) { return o.json; }, output_form::json},
};

// What each form is called in a message, and whether it shows the headers (where it does not,
// -h alone chooses nothing: the default selection holds).
struct form_traits {
  output_form form;
  std::string_view name;
  bool shows_headers;
};

constexpr form_traits traits_of_forms[] = {
    {output_form::text, "the text", true},           {output_form::json, "--json", true},
    {output_form::csv, "--csv", false},              {output_form::summary, "--summary", false},
    {output_form::json_summary, "--summary --json", false}, {output_form::page, "--html", true},
};

const form_traits& traits_of(output_form form) {
  for (const form_traits& t : traits_of_forms) {
    if (t.form == form) return t;
  }
  return traits_of_forms[0];
}

// An option that cannot do its work in a form: given with it, the run is a usage error. A row
// per option and form; with the CSV, alarm_table_only narrows the row to its table of alarms.
struct refusal {
  std::string_view option;  // as named in the message
  bool (*given)(const run_options& options);
  output_form form;
  bool alarm_table_only;
  std::string_view why;  // said after the form, in parentheses
};

constexpr refusal refusals[] = {
    {"--channels", [](const run_options& o) { return !o.channels.empty(); }, output_form::csv, true,
     "the alarm table has no channel columns"},
};

std::string refusal_line(const refusal& r, const run_plan& plan) {
  std::string line = "dump_kwz: ";
  line.append(r.option).append(" does not work with ");
  if (plan.form == output_form::csv && plan.table == csv_table_kind::alarms) {
    line.append("--csv -a");
  } else {
    line.append(traits_of(plan.form).name);
  }
  if (!r.why.empty()) line.append(" (").append(r.why).append(")");
  return line.append("\n");
}

}  // namespace

planned_run plan_run(const run_options& options) {
  planned_run result;
  run_plan& plan = result.plan;

  const form_flag* winner = nullptr;
  for (const form_flag& f : form_flags) {
    if (f.given(options)) {
      winner = &f;
      break;
    }
  }
  if (winner != nullptr) {
    plan.form = winner->form;
    for (const form_flag& f : form_flags) {
      if (&f == winner || !f.given(options)) continue;
      if (f.name == winner->joined_by) {
        plan.form = winner->joined;
      } else {
        std::string note = "dump_kwz: ";
        note.append(f.name).append(" ignored with ").append(winner->name).append("\n");
        result.notes.push_back(std::move(note));
      }
    }
  }

  // Without any of -h, -d and -a all three are shown; naming some shows just those.
  bool headers = options.show_headers;
  bool data = options.show_data;
  bool alarms = options.show_alarms;
  if (!data && !alarms && !(headers && traits_of(plan.form).shows_headers)) data = alarms = headers = true;

  plan.shown = {options.verbose, headers, options.show_names, options.ignore_format};
  plan.jobs = options.jobs;
  selection& chosen = plan.chosen;
  chosen.data_areas = data;
  chosen.alarm_areas = alarms;
  chosen.ends_only = plan.form == output_form::summary || plan.form == output_form::json_summary;
  chosen.window = options.window;
  chosen.channels = options.channels;
  if (plan.form == output_form::csv) {
    // One table: of the data records, or with -a alone of the alarms.
    plan.table = alarms && !data ? csv_table_kind::alarms : csv_table_kind::data;
    chosen.alarm_areas = plan.table == csv_table_kind::alarms;
    if (data && alarms) {
      result.notes.emplace_back(
          "dump_kwz: --csv writes the data records; the alarms are a table of their own, with -a alone\n");
    }
  }

  for (const refusal& r : refusals) {
    if (r.form != plan.form || !r.given(options)) continue;
    if (r.alarm_table_only && plan.table != csv_table_kind::alarms) continue;
    result.error = refusal_line(r, plan);
    break;
  }
  return result;
}

}  // namespace kwz
