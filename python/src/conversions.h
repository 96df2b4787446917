// The native module's conversions between Python's values and the reading layer's: the keywords
// of a read call into its request, and what a read hands over (columns, headers, diagnostics)
// into numpy arrays that own the reader's buffers (no copy), Python strings (a file's bytes as
// Latin-1, as the JSON takes them) and dicts. Every function here runs with the GIL held.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "columns/column_files.h"
#include "columns/column_reader.h"
#include "columns/column_stream.h"
#include "logfile/problem.h"

namespace kwz {

namespace py = pybind11;

// Python to the reading layer.
std::vector<std::string> byte_strings(const std::vector<py::bytes>& keys);
// The request of a read of one file from its call's keywords: data_areas, alarm_areas, ends_only,
// chunk_rows, jobs and those of read_rows_of. A keyword the call does not know is a TypeError.
column_request file_request_of(const py::kwargs& keywords);
// The request of a read of many files: headers_only, data_areas (default true), alarm_areas
// (default false), jobs, stop_at_open_failure and those of read_rows_of; the files are opened by
// the request's caller.
files_request files_request_of(const py::kwargs& keywords);

// The reading layer to Python.
py::str latin1(std::string_view bytes);
// A diagnostic as a dict of the JSON problem object's members (a fault that cut a record off
// with the record's slot and position too); a read error of the medium as its words, the
// system's text and errno.
py::dict problem_dict(const met_problem& m);
py::list problem_list(const std::vector<met_problem>& problems);
// The words a record cut off by `fault` shows at its end in the text form: "?0421 Datapoint too
// short", "? Datapoint past end of record"; empty for no fault.
std::string fault_text(std::uint8_t fault, std::uint16_t value);
// A chunk's tables, their columns handed over (t is left empty).
py::dict data_dict(data_table&& t);
py::dict alarm_dict(alarm_table&& t);
// A data header's channel table as a list of dicts, or None where it does not fit.
py::object channel_list(const data_header_values& h);
// A chosen key that no channel table of the file has, as a problem: the key as given, the file's
// keys as text.
py::dict missing_dict(const missing_channel& m);
// Whether two files' data headers have the same channel tables.
bool same_tables(const std::vector<data_header_values>& a, const std::vector<data_header_values>& b);
// A file's headers and areas.
py::dict summary_dict(const file_summary& s);

}  // namespace kwz
