#include <string>
#include <vector>
#include <unistd.h>

#include "cli/run.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  kwz::fd_sink standard_output(STDOUT_FILENO);
  kwz::fd_sink standard_error(STDERR_FILENO);
  kwz::output out(standard_output, standard_error);
  return kwz::run_tool(arguments, out);
}
