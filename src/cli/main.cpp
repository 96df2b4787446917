/*
 * Runs the tool on the arguments as given; both sinks are declared before the output that refers
 * to them, so they outlive it.
 */
#include <string>
#include <vector>

#include "cli/run.h"
#include "output/std_streams.h"

int main(int argc, char** argv) {
  kwz::prepare_standard_output();
  const std::vector<std::string> arguments(argv, argv + argc);
  const std::unique_ptr<kwz::sink> standard_output = kwz::standard_output_sink();
  const std::unique_ptr<kwz::sink> standard_error = kwz::standard_error_sink();
  kwz::output out(*standard_output, *standard_error);
  return kwz::run_tool(arguments, out);
}
