#include "cli/run.h"

#include <cerrno>
#include <memory>
#include <optional>

#include "cli/csv_columns.h"
#include "cli/file_run.h"
#include "cli/follow_run.h"
#include "cli/history_run.h"
#include "output/standard_sinks.h"
#include "platform/error_text.h"
#include "platform/std_streams.h"
#include "platform/terminal.h"

namespace kwz {

namespace {

// --follow: one file, no more, no less (a pattern that named none says so as in any run).
bool follow_run(std::vector<run_item>& items, const walk_options& walk, const run_plan& plan, printer& p,
                output& out) {
  std::size_t files = 0;
  for (const run_item& item : items) {
    if (item.no_match) {
      out.error_text("dump_kwz: no files matching '" + item.name + "'\n");
    } else {
      ++files;
    }
  }
  if (files != 1) {
    if (files > 1) out.error_text("dump_kwz: --follow takes one file; " + std::to_string(files) + " were named\n");
    return false;
  }
  for (run_item& item : items) {
    if (item.no_match) continue;
    item.kept.reset();
    const bool followed = follow_file(item.name, walk, plan, p, out);
    p.run_end();
    return followed;
  }
  return false;
}

// The run of the command line's files: its items, the CSV's columns (the files' headers read
// first), the printer of the plan, every item, then the printer's end of the run. False when an
// argument named no file, a file was not read whole, or a chosen channel is in no file (every
// other file is still dumped). With a meter, the run counts into its tally, and it is ended
// (erased, or its last line) after the run's last output.
bool run_files(const std::vector<std::string>& arguments, const parsed_command_line& command, output& out,
               progress_meter* meter) {
  const run_plan& plan = command.plan;
  walk_options walk = walk_options_of(plan);
  std::vector<run_item> items = run_items(arguments, command.first_pattern);
  file_run_options run_options;
  // The output outlives the meter: it stops telling it of its writes however the run ends.
  struct watched {
    output& out;
    explicit watched(output& o) : out(o) {}
    watched(const watched&) = delete;
    watched& operator=(const watched&) = delete;
    ~watched() { out.watch(nullptr); }
  } unwatch_at_end{out};
  if (meter != nullptr) {
    std::uint64_t files = 0;
    for (const run_item& item : items) files += item.no_match ? 0 : 1;
    meter->begin(files);
    walk.tally = &meter->tally();
    run_options.progress = meter;
    out.watch(meter);
  }
  csv_table table = plan.form == output_form::csv ? csv_table_of(plan, items) : csv_table{};
  table.logger = plan.history;
  const std::unique_ptr<printer> p = make_printer(plan, out, table);
  if (plan.follow) return follow_run(items, walk, plan, *p, out);
  if (plan.history) {
    const bool all_done = run_history(plan, items, *p, out);
    if (!plan.coverage || plan.form == output_form::page) p->run_end();
    return all_done;
  }
  bool all_read = true;
  bool every_channel = true;
  {
    work_pool pool(walk.parallel.workers > 1 ? walk.parallel.workers : 0);
    file_run run(walk, *p, out, pool, run_options);
    all_read = run.dump(items);
    every_channel = run.found_every_channel();
  }
  p->run_end();
  if (meter != nullptr) {
    out.flush();
    meter->end();
  }
  return all_read && every_channel;
}

// Flushes standard output: status 0, or 1 with the reason on standard error when a write
// failed (a pipe closed by its reader ends the run quietly).
int finish_output(output& out) {
  if (!out.flush()) {
    if (out.error_code() != EPIPE) {
      std::string text = "dump_kwz: error writing output: ";
      text += error_text(out.error_code());
      text += '\n';
      out.error_text(text);
    }
    return 1;
  }
  return 0;
}

}  // namespace

int run_tool(const std::vector<std::string>& arguments, output& out) { return run_tool(arguments, out, nullptr); }

int run_tool(const std::vector<std::string>& arguments, output& out, const progress_place* progress) {
  const parsed_command_line command = parse_options(arguments);
  if (command.options.raw) out.show_on_terminals(false, false);
  for (const std::string& warning : command.warnings) out.error_text(warning);
  if (!command.error.empty()) {
    out.error_text(command.error);
    return 1;
  }
  bool all_read = true;
  if (command.action == run_action::help) {
    out.write(help_text());
  } else if (command.action == run_action::version) {
    out.write(version_text());
  } else if (command.usage_error) {
    out.error_lines(usage_text);
    return 1;
  } else {
    std::optional<progress_meter> meter;
    if (progress != nullptr) {
      const progress_choice choice = command.plan.progress;
      const bool automatic = choice == progress_choice::automatic && progress->error_on_terminal &&
                             !progress->output_on_terminal;
      if (choice == progress_choice::always || automatic) {
        const progress_style style = progress->error_on_terminal ? progress_style::rewritten : progress_style::lines;
        progress_timing timing = timing_of(style);
        timing.columns = progress->columns;
        meter.emplace(progress->err, progress->clock, style, timing,
                      progress->error_on_terminal && progress->output_on_terminal);
      }
    }
    all_read = run_files(arguments, command, out, meter ? &*meter : nullptr);
  }
  const int status = finish_output(out);
  return status != 0 || !all_read ? 1 : 0;
}

int run_on_standard_streams(const std::vector<std::string>& arguments) {
  prepare_standard_output();
  const std::unique_ptr<sink> standard_output = standard_output_sink();
  const std::unique_ptr<sink> standard_error = standard_error_sink();
  output out(*standard_output, *standard_error);
  // Stand-ins for a file's control bytes where a stream is a terminal (not with --raw).
  out.show_on_terminals(is_terminal(standard_stream::output), is_terminal(standard_stream::error));
  const bool error_on_terminal = is_terminal(standard_stream::error);
  const progress_place progress{*standard_error, steady_progress_clock(), error_on_terminal,
                                is_terminal(standard_stream::output),
                                error_on_terminal ? terminal_columns(standard_stream::error) : 0};
  return run_tool(arguments, out, &progress);
}

}  // namespace kwz
