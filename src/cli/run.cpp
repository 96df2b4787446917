#include "cli/run.h"

#include <cstring>

#include "cli/options.h"
#include "cli/patterns.h"
#include "render/emit.h"

namespace kwz {

void dump_source(byte_source& source, const std::string& name, const run_options& opt, output& out) {
  file_state fs(source, out, opt);
  if (opt.show_headers) {
    emit(out, "\nFile name: ");
    emit(out, name);
    emit(out, "\n");
  } else {
    emit(out, "\n");
  }
  walk_sections(fs);
  // fs and its buffers are released here, whatever way the walk ended.
}

void dump_file(const std::string& name, const run_options& opt, output& out) {
  std::unique_ptr<file_source> source = file_source::open(name);
  if (!source) {
    emit(out, "\n? Cannot open ");
    emit(out, name);
    emit(out, " for read\n");
    return;
  }
  dump_source(*source, name, opt, out);
  // The file is closed here, before the next one is opened.
}

int run_tool(const std::vector<std::string>& arguments, output& out) {
  const parsed_command_line command = parse_options(arguments);
  if (command.usage_error) {
    out.error_text(usage_text);
    return 1;
  }
  const std::vector<std::string> files =
      expand_file_patterns(arguments, command.first_pattern, arguments.size(), out);
  for (const std::string& name : files) {
    if (out.failed()) break;
    dump_file(name, command.options, out);
  }
  if (command.options.verbose) emit(out, "--End--\n");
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

}  // namespace kwz
