// The tool's run on the process's own standard streams, as main runs it (the terminals found as
// the tool finds them), but on a clock that moves 100 ms at every look: a run of a few hundred
// small files then passes many seconds of it, so that a test in a pseudo-terminal sees the
// progress line drawn, rewritten and erased without waiting.
#include <memory>
#include <string>
#include <vector>

#include "cli/run.h"
#include "output/standard_sinks.h"
#include "platform/std_streams.h"
#include "platform/terminal.h"

namespace {

class stepping_clock final : public kwz::progress_clock {
 public:
  std::uint64_t now_us() override { return now_ += 100'000; }

 private:
  std::uint64_t now_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  kwz::prepare_standard_output();
  const std::unique_ptr<kwz::sink> standard_output = kwz::standard_output_sink();
  const std::unique_ptr<kwz::sink> standard_error = kwz::standard_error_sink();
  kwz::output out(*standard_output, *standard_error);
  stepping_clock clock;
  const kwz::progress_place place{*standard_error, clock, kwz::is_terminal(kwz::standard_stream::error),
                                  kwz::is_terminal(kwz::standard_stream::output),
                                  kwz::terminal_columns(kwz::standard_stream::error)};
  return kwz::run_tool(arguments, out, &place);
}
