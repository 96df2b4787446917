// The run over all files named on the command line.
#pragma once

#include <string>
#include <vector>

#include "logfile/logfile.h"

namespace kwz {

// Dumps one file already open as `source` under the name shown in its file-name line.
void dump_source(byte_source& source, const std::string& name, const run_options& opt, output& out);

// Opens one file and dumps it; a file that cannot be opened gets its message.
void dump_file(const std::string& name, const run_options& opt, output& out);

// The whole tool: options, patterns, every file, the end marker. Returns the exit status
// (1 after a usage error or a failed write to standard output, 0 otherwise).
int run_tool(const std::vector<std::string>& arguments, output& out);

}  // namespace kwz
