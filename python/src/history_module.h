// The native side of dump_kwz.read_history and dump_kwz.coverage: a logger's history read by
// the tool's own merge (parallel/history.h) into the package's columns.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>
#include <string>

#include "logfile/byte_source.h"

namespace kwz {

// Adds read_history and coverage to the module; files are opened with `open`.
void add_history_functions(pybind11::module_& m, std::function<opened_file(const std::string&)> open);

}  // namespace kwz
