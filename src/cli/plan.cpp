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
  std::string_view joined_by = {};
  output_form form = output_form::text;
  output_form joined = output_form::text;
};

constexpr form_flag form_flags[] = {
    {.name = "--summary",
     .given = [](const run_options& o) { return o.summary; },
     .joined_by = "--json",
     .form = output_form::summary,
     .joined = output_form::json_summary},
    {.name = "--html", .given = [](const run_options& o) { return o.html; }, .form = output_form::page},
    {.name = "--csv", .given = [](const run_options& o) { return o.csv && !o.spreadsheet; }, .form = output_form::csv},
    {.name = "--csv=spreadsheet", .given = [](const run_options& o) { return o.csv && o.spreadsheet; }, .form = output_form::csv},
    {.name = "--json", .given = [](const run_options& o) { return o.json; }, .form = output_form::json},
};

// What each form is called in a message, whether it shows the headers (where it does not, -h
// alone chooses nothing: the default selection holds), and whether it takes only the oldest and
// the newest record of each area.
struct form_traits {
  std::string_view name;
  output_form form;
  bool shows_headers;
  bool ends_only;
};

constexpr form_traits traits_of_forms[] = {
    {"the text", output_form::text, true, false},
    {"--json", output_form::json, true, false},
    {"--csv", output_form::csv, false, false},
    {"--summary", output_form::summary, false, true},
    {"--summary --json", output_form::json_summary, false, true},
    {"--html", output_form::page, true, false},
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
    {"--coverage", [](const run_options& o) { return o.coverage; }, output_form::csv, false,
     "the report is text or JSON"},
    {"--coverage", [](const run_options& o) { return o.coverage; }, output_form::summary, false, ""},
    {"--coverage", [](const run_options& o) { return o.coverage; }, output_form::json_summary, false, ""},
    {"--history", [](const run_options& o) { return o.history; }, output_form::summary, false, ""},
    {"--history", [](const run_options& o) { return o.history; }, output_form::json_summary, false, ""},
    {"--follow", [](const run_options& o) { return o.follow; }, output_form::summary, false,
     "a follow writes records as they come"},
    {"--follow", [](const run_options& o) { return o.follow; }, output_form::json_summary, false,
     "a follow writes records as they come"},
    {"--follow", [](const run_options& o) { return o.follow; }, output_form::page, false,
     "a follow writes records as they come"},
};

std::string refusal_line(const refusal& r, const run_plan& plan) {
  std::string line = "dump_kwz: ";
  line.append(r.option).append(" does not work with ");
  if (plan.form == output_form::csv && plan.table == csv_table_kind::alarms) {
    line.append(plan.spreadsheet ? "--csv=spreadsheet -a" : "--csv -a");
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
  const form_traits& traits = traits_of(plan.form);
  bool headers = options.show_headers;
  bool data = options.show_data;
  bool alarms = options.show_alarms;
  // A history shows records only: -h alone chooses nothing there, as in a summary.
  const bool history = options.history || options.coverage;
  if (!data && !alarms && !(headers && traits.shows_headers && !history)) data = alarms = headers = true;
  if (history) headers = false;
  // The page of a history charts its data records: a logger is one series of them.
  if (history && plan.form == output_form::page) {
    alarms = false;
    data = true;
  }

  plan.shown = {options.verbose, headers, options.show_names, options.ignore_format, options.clock, options.zone};
  plan.jobs = options.jobs;
  plan.history = history;
  plan.coverage = options.coverage;
  plan.gap_us = options.gap_us;
  plan.follow = options.follow;
  plan.interval_us = options.interval_us;
  plan.poll_only = options.poll;
  if (!options.follow && (options.interval_given || options.poll)) {
    result.notes.emplace_back(options.poll ? "dump_kwz: --poll ignored without --follow\n"
                                           : "dump_kwz: --interval ignored without --follow\n");
  }
  selection& chosen = plan.chosen;
  chosen.data_areas = data;
  chosen.alarm_areas = alarms;
  // A summary reads the two end records of each area; with a window, every record's time, to
  // count and time those in the window.
  chosen.ends_only = traits.ends_only && options.window.everything();
  chosen.window = options.window;
  chosen.clock = options.clock;
  chosen.zone = options.zone;
  chosen.bounds = options.bounds;
  chosen.clock_window = options.bounds.zoned() || (options.clock == time_clock::utc && (options.bounds.from || options.bounds.to));
  chosen.channels = options.channels;
  if (plan.form == output_form::csv) {
    // One table: of the data records, or with -a alone of the alarms.
    plan.table = alarms && !data ? csv_table_kind::alarms : csv_table_kind::data;
    plan.spreadsheet = options.spreadsheet;
    chosen.alarm_areas = plan.table == csv_table_kind::alarms;
    if (data && alarms) {
      result.notes.emplace_back(
          "dump_kwz: --csv writes the data records; the alarms are a table of their own, with -a alone\n");
    }
  }

  if (plan.follow && options.progress == progress_choice::always) {
    result.notes.emplace_back("dump_kwz: --progress ignored with --follow\n");
  }
  plan.progress = plan.follow ? progress_choice::never : options.progress;

  for (const refusal& r : refusals) {
    if (r.form != plan.form || !r.given(options)) continue;
    if (r.alarm_table_only && plan.table != csv_table_kind::alarms) continue;
    result.error = refusal_line(r, plan);
    break;
  }
  // A history reads many downloads whole; a follow watches one file as it grows.
  if (result.error.empty() && plan.history && plan.follow) {
    result.error = std::string("dump_kwz: ") + (options.coverage ? "--coverage" : "--history") +
                   " does not work with --follow\n";
  }
  // A history is merged and written in the logger's clock as stored: its records do not carry
  // the offset that governs each of them to the writers.
  if (result.error.empty() && plan.history && options.clock != time_clock::logger) {
    result.error = std::string("dump_kwz: ") + (options.coverage ? "--coverage" : "--history") +
                   " does not work with --time=" + (options.clock == time_clock::utc ? "utc" : "offset") +
                   " (a history is in the logger's clock as stored)\n";
  }
  if (result.error.empty() && plan.history && options.bounds.zoned()) {
    result.error = std::string("dump_kwz: ") + (options.coverage ? "--coverage" : "--history") +
                   " does not work with a zoned --from or --to (a history is in the logger's clock as stored)\n";
  }
  return result;
}

}  // namespace kwz
