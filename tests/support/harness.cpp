// The in-process run, the same on every platform; harness_posix.cpp and harness_win32.cpp run
// the real executable.
#include "support/harness.h"

#include "cli/options.h"
#include "cli/run.h"

#ifndef DUMP_KWZ_EXE
#define DUMP_KWZ_EXE "dump_kwz"
#endif

namespace kwz::test {

result dump(const blob& file, const std::vector<std::string>& options, const std::string& name,
            std::vector<read_fault> faults) {
  std::vector<std::string> arguments = {"dump_kwz"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(name);
  const parsed_command_line command = parse_options(arguments);
  string_sink out, err;
  int status = 0;
  {
    output text(out, err);
    const std::unique_ptr<printer> p = make_printer(command.options, text);
    memory_source source(file.data(), file.size(), std::move(faults));
    status = dump_source(source, name, command.options, *p) ? 0 : 1;
  }
  return {out.text(), err.text(), status};
}

std::string tool_path() { return DUMP_KWZ_EXE; }

}  // namespace kwz::test
