// The process's standard output and standard error as the system gives them; one implementation
// per platform.
#pragma once

#include <cstddef>

namespace kwz {

enum class standard_stream { output, error };

// One write of up to size bytes: the bytes written (at least one), or 0 with `error` set to an
// errno value (EPIPE for a closed pipe). Interrupted writes are retried here.
std::size_t write_some(standard_stream stream, const char* data, std::size_t size, int& error);

// Whether the stream is a terminal (a tty; on Windows a console), where a text's control bytes
// would act instead of showing.
bool is_terminal(standard_stream stream);

// Readies standard output for a long run of writes (a larger pipe, binary mode); where the
// system refuses, nothing changes.
void prepare_standard_output();

}  // namespace kwz
