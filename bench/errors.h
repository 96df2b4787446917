// Failures and interruption, shared by the benchmark's parts.
#pragma once

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kwz::bench {

// A bad command line: reported with the usage text.
struct usage_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws errno's error with `what` as the context.
[[noreturn]] inline void fail_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// From now on SIGINT and SIGTERM only set a flag: the run stops after the current child or input
// file, so that the temporary folder is still removed.
void catch_interrupts();
bool interrupted();
// Throws "interrupted" once one of those signals came.
void stop_if_interrupted();

}  // namespace kwz::bench
