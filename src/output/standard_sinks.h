// Standard output and standard error as sinks of the output layer.
#pragma once

#include <memory>

#include "output/output.h"

namespace kwz {

// Unbuffered sinks over the process's standard output and standard error. Writes retry short
// writes and interruptions; a failure returns its errno value (EPIPE for a closed pipe).
std::unique_ptr<sink> standard_output_sink();
std::unique_ptr<sink> standard_error_sink();

}  // namespace kwz
