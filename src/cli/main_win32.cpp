#include <string>
#include <vector>

#include "cli/run.h"
#include "platform/win32.h"

// The arguments as the system holds them, UTF-16, and as the tool takes them, UTF-8 (linked with
// -municode, which makes wmain the entry point).
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) arguments.push_back(kwz::win32::utf8_of(argv[i]));
  return kwz::run_on_standard_streams(arguments);
}
