#include "cli/run.h"

#include <cerrno>

#include "cli/patterns.h"
#include "logfile/walk.h"
#include "output/standard_sinks.h"
#include "platform/cores.h"
#include "platform/error_text.h"
#include "platform/std_streams.h"
#include "report/html_printer.h"
#include "report/json_printer.h"
#include "report/text_printer.h"

namespace kwz {

namespace {

print_options print_options_of(const run_options& o) {
  return {o.verbose, o.show_headers, o.show_names, o.ignore_format};
}

// Opens one file and dumps it; a file that cannot be opened gets its line. The file is closed
// before the next one is opened. False when the medium failed: a read, or the copy of an input
// that cannot seek.
bool dump_file(const std::string& name, const walk_options& walk, printer& p, output& out,
               std::vector<bool>& channels_found) {
  const opened_file file = open_file_source(name);
  if (file.failed == opened_input::failure::cannot_copy) {
    std::string text = "dump_kwz: cannot copy '" + name + "' to a temporary file: ";
    text.append(error_text(file.error)).append("\n");
    out.error_text(text);
  }
  if (!file.source) {
    p.cannot_open(name);
    return file.failed != opened_input::failure::cannot_copy;
  }
  return dump_source(*file.source, name, walk, p, &channels_found);
}

// Every file the patterns name, then the printer's end of the run. False when the medium of a
// file failed (every file is still dumped).
bool dump_files(const std::vector<std::string>& arguments, const parsed_command_line& command, output& out) {
  const std::vector<std::string> files =
      expand_file_patterns(arguments, command.first_pattern, arguments.size(), out);
  const std::unique_ptr<printer> p = make_printer(command.options, out);
  const walk_options walk = walk_options_of(command.options);
  bool medium_whole = true;
  std::vector<bool> channels_found(walk.chosen.channels.size(), false);
  for (const std::string& name : files) {
    if (out.failed()) break;
    if (!dump_file(name, walk, *p, out, channels_found)) medium_whole = false;
  }
  p->run_end();
  // A channel that no file has is a failure of the run, like a file that cannot be opened.
  for (const bool found : channels_found) {
    if (!found) medium_whole = false;
  }
  return medium_whole;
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

std::unique_ptr<printer> make_printer(const run_options& options, output& out) {
  if (options.html) return std::make_unique<html_printer>(out, print_options_of(options));
  if (options.json) return std::make_unique<json_printer>(out, print_options_of(options));
  return std::make_unique<text_printer>(out, print_options_of(options));
}

walk_options walk_options_of(const run_options& options) {
  walk_options walk;
  walk.chosen.data_areas = options.show_data;
  walk.chosen.alarm_areas = options.show_alarms;
  walk.chosen.window = options.window;
  walk.chosen.channels = options.channels;
  if (options.jobs > 0) {
    walk.parallel.workers = options.jobs;
  } else {
    const unsigned cores = usable_cores();
    walk.parallel.workers = cores < default_jobs_max ? cores : default_jobs_max;
  }
  return walk;
}

bool dump_source(byte_source& source, const std::string& name, const walk_options& walk, printer& p,
                 std::vector<bool>* channels_found) {
  p.file_begin(name);
  if (std::uint64_t size = 0; source.size(size)) p.file_size(size);
  parallel_areas workers(p, walk.parallel);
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
  for (const std::string& unknown : command.unknown_options) {
    out.error_text("dump_kwz: ignoring unknown option '" + unknown + "'\n");
  }
  if (!command.error.empty()) {
    out.error_text(command.error);
    return 1;
  }
  bool medium_whole = true;
  if (command.action == run_action::help) {
    out.write(help_text());
  } else if (command.action == run_action::version) {
    out.write(version_text());
  } else if (command.usage_error) {
    out.error_text(usage_text);
    return 1;
  } else {
    medium_whole = dump_files(arguments, command, out);
  }
  const int status = finish_output(out);
  return status != 0 || !medium_whole ? 1 : 0;
}

int run_on_standard_streams(const std::vector<std::string>& arguments) {
  prepare_standard_output();
  const std::unique_ptr<sink> standard_output = standard_output_sink();
  const std::unique_ptr<sink> standard_error = standard_error_sink();
  output out(*standard_output, *standard_error);
  return run_tool(arguments, out);
}

}  // namespace kwz
