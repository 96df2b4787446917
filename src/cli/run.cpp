#include "cli/run.h"

#include <cerrno>
#include <optional>

#include "cli/csv_columns.h"
#include "cli/file_run.h"
#include "cli/patterns.h"
#include "logfile/walk.h"
#include "output/standard_sinks.h"
#include "platform/cores.h"
#include "platform/error_text.h"
#include "platform/std_streams.h"

namespace kwz {

namespace {

// Every argument from the first pattern on, in order: its files, or that it named none.
std::vector<run_item> items_of(const std::vector<std::string>& arguments, std::size_t first_pattern) {
  std::vector<run_item> items;
  std::vector<std::string> files;
  for (std::size_t i = first_pattern; i < arguments.size(); ++i) {
    files.clear();
    if (!expand_file_pattern(arguments[i], files)) items.push_back({arguments[i], true, std::nullopt});
    for (std::string& name : files) items.push_back({std::move(name), false, std::nullopt});
  }
  return items;
}

// Every argument from the first pattern on, in order, then the printer's end of the run. The
// CSV's columns come before its first row, so there the files' headers are read first. False
// when an argument named no file, a file was not read whole, or a chosen channel is in no file
// (every other file is still dumped).
bool dump_files(const std::vector<std::string>& arguments, const parsed_command_line& command, output& out) {
  const run_plan& plan = command.plan;
  const walk_options walk = walk_options_of(plan);
  std::vector<run_item> items = items_of(arguments, command.first_pattern);
  csv_table table;
  if (plan.form == output_form::csv) {
    std::vector<std::string> files;
    for (const run_item& item : items) {
      if (!item.no_match) files.push_back(item.name);
    }
    std::vector<std::optional<opened_file>> kept;
    table = csv_table_of(plan, files, kept);
    for (std::size_t i = 0, k = 0; i < items.size(); ++i) {
      if (!items[i].no_match && k < kept.size()) items[i].kept = std::move(kept[k++]);
      else if (!items[i].no_match) ++k;
    }
  }
  const std::unique_ptr<printer> p = make_printer(plan, out, table);
  std::vector<bool> channels_found(walk.chosen.channels.size(), false);
  bool all_read = true;
  {
    work_pool pool(walk.parallel.workers > 1 ? walk.parallel.workers : 0);
    all_read = dump_items(items, walk, *p, out, pool, channels_found);
  }
  p->run_end();
  for (const bool found : channels_found) {
    if (!found) all_read = false;
  }
  return all_read;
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

walk_options walk_options_of(const run_plan& plan) {
  walk_options walk;
  walk.chosen = plan.chosen;
  if (plan.jobs > 0) {
    walk.parallel.workers = plan.jobs;
  } else {
    const unsigned cores = usable_cores();
    walk.parallel.workers = cores < default_jobs_max ? cores : default_jobs_max;
  }
  return walk;
}

bool dump_source(byte_source& source, const std::string& name, const walk_options& walk, printer& p,
                 std::vector<bool>* channels_found, work_pool* pool) {
  p.file_begin(name);
  if (std::uint64_t size = 0; source.size(size)) p.file_size(size);
  std::optional<work_pool> own_pool;
  if (pool == nullptr) pool = &own_pool.emplace(walk.parallel.workers > 1 ? walk.parallel.workers : 0);
  parallel_areas workers(p, *pool, walk.parallel);
  const walk_outcome outcome = walk_file(source, walk.chosen, p, &workers);
  p.file_end();
  if (channels_found != nullptr) {
    for (std::size_t k = 0; k < outcome.channels_found.size() && k < channels_found->size(); ++k) {
      if (outcome.channels_found[k]) (*channels_found)[k] = true;
    }
  }
  return !outcome.read_error;
}

int run_tool(const std::vector<std::string>& arguments, output& out) {
  const parsed_command_line command = parse_options(arguments);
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
    out.error_text(usage_text);
    return 1;
  } else {
    all_read = dump_files(arguments, command, out);
  }
  const int status = finish_output(out);
  return status != 0 || !all_read ? 1 : 0;
}

int run_on_standard_streams(const std::vector<std::string>& arguments) {
  prepare_standard_output();
  const std::unique_ptr<sink> standard_output = standard_output_sink();
  const std::unique_ptr<sink> standard_error = standard_error_sink();
  output out(*standard_output, *standard_error);
  return run_tool(arguments, out);
}

}  // namespace kwz
