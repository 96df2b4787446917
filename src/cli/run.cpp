#include "cli/run.h"

#include <cerrno>

#include "cli/patterns.h"
#include "logfile/walk.h"
#include "output/std_streams.h"
#include "platform/error_text.h"
#include "report/text_printer.h"

namespace kwz {

namespace {

print_options print_options_of(const run_options& o) {
  return {o.verbose, o.show_headers, o.show_names, o.ignore_format};
}

walk_selection selection_of(const run_options& o) { return {o.show_data, o.show_alarms}; }

// Opens one file and dumps it; a file that cannot be opened gets its line. The file is closed
// before the next one is opened. False when the medium failed: a read, or the copy of an input
// that cannot seek.
bool dump_file(const std::string& name, const run_options& options, printer& p, output& out) {
  const opened_file file = open_file_source(name);
  if (file.failed == opened_file::failure::cannot_copy) {
    std::string text = "dump_kwz: cannot copy '" + name + "' to a temporary file: ";
    text.append(error_text(file.error)).append("\n");
    out.error_text(text);
  }
  if (!file.source) {
    p.cannot_open(name);
    return file.failed != opened_file::failure::cannot_copy;
  }
  return dump_source(*file.source, name, options, p);
}

}  // namespace

std::unique_ptr<printer> make_printer(const run_options& options, output& out) {
  return std::make_unique<text_printer>(out, print_options_of(options));
}

bool dump_source(byte_source& source, const std::string& name, const run_options& options, printer& p) {
  p.file_begin(name);
  return !walk_file(source, selection_of(options), p).read_error;
}

int run_tool(const std::vector<std::string>& arguments, output& out) {
  const parsed_command_line command = parse_options(arguments);
  if (command.usage_error) {
    out.error_text(usage_text);
    return 1;
  }
  const std::vector<std::string> files =
      expand_file_patterns(arguments, command.first_pattern, arguments.size(), out);
  const std::unique_ptr<printer> p = make_printer(command.options, out);
  bool medium_failed = false;
  for (const std::string& name : files) {
    if (out.failed()) break;
    if (!dump_file(name, command.options, *p, out)) medium_failed = true;
  }
  p->run_end();
  if (!out.flush()) {
    if (out.error_code() != EPIPE) {
      std::string text = "dump_kwz: error writing output: ";
      text += error_text(out.error_code());
      text += '\n';
      out.error_text(text);
    }
    return 1;
  }
  return medium_failed ? 1 : 0;
}

int run_on_standard_streams(const std::vector<std::string>& arguments) {
  prepare_standard_output();
  const std::unique_ptr<sink> standard_output = standard_output_sink();
  const std::unique_ptr<sink> standard_error = standard_error_sink();
  output out(*standard_output, *standard_error);
  return run_tool(arguments, out);
}

}  // namespace kwz
