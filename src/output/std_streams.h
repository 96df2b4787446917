// Standard output and standard error as sinks of the output layer; one implementation per
// platform.
#pragma once

#include <memory>

#include "output/output.h"

namespace kwz {

// Unbuffered sinks over the process's standard output and standard error. Writes retry short
// writes and interruptions; a failure returns its errno value (EPIPE for a closed pipe).
std::unique_ptr<sink> standard_output_sink();
std::unique_ptr<sink> standard_error_sink();

enum class standard_stream { output, error };
// What the sinks ask of the platform: one write of up to size bytes, the bytes written (at least
// one), or 0 with `error` set. Interrupted writes are retried here.
std::size_t write_some(standard_stream stream, const char* data, std::size_t size, int& error);

// Readies standard output for a long run of writes (a larger pipe, binary mode); where the
// system refuses, nothing changes.
void prepare_standard_output();

}  // namespace kwz
