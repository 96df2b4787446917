#include "cli/run.h"

#include <cerrno>
#include <cstring>

#include "cli/patterns.h"
#include "logfile/walk.h"
#include "report/json_printer.h"
#include "report/text_printer.h"

namespace kwz {

namespace {

print_options print_options_of(const run_options& o) {
  return {o.verbose, o.show_headers, o.show_names, o.ignore_format};
}

walk_selection selection_of(const run_options& o) { return {o.show_data, o.show_alarms}; }

// Opens one file and dumps it; a file that cannot be opened gets its line. The file is closed
// before the next one is opened.
void dump_file(const std::string& name, const run_options& options, printer& p) {
  file_source source(name);
  if (!source.is_open()) {
    p.cannot_open(name);
    return;
  }
  dump_source(source, name, options, p);
}

// Every file the patterns name, then the printer's end of the run.
void dump_files(const std::vector<std::string>& arguments, const parsed_command_line& command, output& out) {
  const std::vector<std::string> files =
      expand_file_patterns(arguments, command.first_pattern, arguments.size(), out);
  const std::unique_ptr<printer> p = make_printer(command.options, out);
  for (const std::string& name : files) {
    if (out.failed()) break;
    dump_file(name, command.options, *p);
  }
  p->run_end();
}

// Flushes standard output: status 0, or 1 with the reason on standard error when a write
// failed (a pipe closed by its reader ends the run quietly).
int finish_output(output& out) {
  if (!out.flush()) {
    if (out.error_code() != EPIPE) {
      std::string text = "dump_kwz: error writing output: ";
      text += std::strerror(out.error_code());
      text += '\n';
      out.error_text(text);
    }
    return 1;
  }
  return 0;
}

}  // namespace

std::unique_ptr<printer> make_printer(const run_options& options, output& out) {
  if (options.json) return std::make_unique<json_printer>(out, print_options_of(options));
  return std::make_unique<text_printer>(out, print_options_of(options));
}

void dump_source(byte_source& source, const std::string& name, const run_options& options, printer& p) {
  p.file_begin(name);
  walk_file(source, selection_of(options), p);
}

int run_tool(const std::vector<std::string>& arguments, output& out) {
  const parsed_command_line command = parse_options(arguments);
  for (const std::string& unknown : command.unknown_options) {
    out.error_text("dump_kwz: ignoring unknown option '" + unknown + "'\n");
  }
  if (command.action == run_action::help) {
    out.write(help_text());
  } else if (command.action == run_action::version) {
    out.write(version_text());
  } else if (command.usage_error) {
    out.error_text(usage_text);
    return 1;
  } else {
    dump_files(arguments, command, out);
  }
  return finish_output(out);
}

}  // namespace kwz
