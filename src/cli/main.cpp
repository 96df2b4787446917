#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/run.h"

namespace {

// A pipe of the default 64 KiB makes the tool and its reader take turns every 64 KiB; a larger
// one lets whole output buffers through at once. Where the system refuses, nothing changes.
void widen_output_pipe() {
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) == 0 && S_ISFIFO(st.st_mode)) ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
}

}  // namespace

int main(int argc, char** argv) {
  widen_output_pipe();
  std::vector<std::string> arguments(argv, argv + argc);
  kwz::fd_sink standard_output(STDOUT_FILENO);
  kwz::fd_sink standard_error(STDERR_FILENO);
  kwz::output out(standard_output, standard_error);
  return kwz::run_tool(arguments, out);
}
