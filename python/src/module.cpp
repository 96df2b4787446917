// dump_kwz._core: the Python package's way into the reading layer, its bindings. Thin on purpose:
// it opens a file (or bytes, for tests), runs a columnar read (columns/column_stream.h) with the
// GIL released, and hands each chunk over through the conversions (conversions.h); many files are
// read into one table (columns/column_files.h), and a pattern expands by the tool's own rules
// (cli/patterns.h). The reads take their options as keywords. The frames are made in Python.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli/patterns.h"
#include "columns/column_files.h"
#include "columns/column_reader.h"
#include "columns/column_stream.h"
#include "conversions.h"
#include "history_module.h"
#include "follow.h"
#include "logfile/byte_source.h"
#include "logfile/column_names.h"
#include "logfile/selection.h"
#include "logfile/time_text.h"
#include "platform/cores.h"
#include "platform/dir_search.h"
#include "report/messages.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace kwz {
namespace {

// How long a wait for the walk lasts before Python's signals (Ctrl-C) are looked at.
constexpr std::chrono::milliseconds signal_check{50};

// An open log file: its bytes through one source, which every read views through a window of
// its own.
class log_source {
 public:
  explicit log_source(std::shared_ptr<const byte_source> base) : base_(std::move(base)) {}
  const std::shared_ptr<const byte_source>& base() const {
    if (!base_) throw py::value_error("I/O operation on closed file.");
    return base_;
  }
  void close() { base_.reset(); }
  bool closed() const { return !base_; }

 private:
  std::shared_ptr<const byte_source> base_;
};

// The package's one way to open a file by its name, for open() and for a read of many files: a
// directory is refused here (the system would open one, and its reads would fail).
opened_file open_named_file(const std::string& name) {
  if (is_directory(name)) {
    opened_file refused;
    refused.failed = opened_input::failure::cannot_open;
    refused.error = EISDIR;
    return refused;
  }
  return open_file_source(name);
}

// Bytes in memory with media faults where the caller says: for tests.
struct memory_file {
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<memory_source> source;
};

// A log file opened by the package's one opener (open_named_file); OSError with the errno and the
// name when it cannot be.
std::shared_ptr<log_source> open_file(const py::object& path) {
  const py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
  const std::string name = encoded;
  opened_file opened;
  {
    const py::gil_scoped_release unlocked;
    opened = open_named_file(name);
  }
  if (!opened.source) {
    errno = opened.error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
    throw py::error_already_set();
  }
  return std::make_shared<log_source>(std::shared_ptr<const byte_source>(std::move(opened.source)));
}

std::shared_ptr<log_source> open_bytes(const py::bytes& data, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& faults) {
  auto file = std::make_shared<memory_file>();
  const std::string_view view = data;
  file->bytes.assign(view.begin(), view.end());
  std::vector<read_fault> bad;
  for (const auto& [from, to] : faults) bad.emplace_back(from, to);
  file->source = std::make_unique<memory_source>(file->bytes.data(), file->bytes.size(), std::move(bad));
  // The source lives as long as the bytes it reads.
  return std::make_shared<log_source>(std::shared_ptr<const byte_source>(file, file->source.get()));
}

// A read over a file: chunks of rows as they fill, then the last one with the summary. A call
// waiting for a chunk keeps the stream alive, so that another thread may close it meanwhile.
class py_stream {
 public:
  py_stream(const log_source& source, column_request request)
      : stream_(std::make_shared<column_stream>(source.base(), std::move(request))) {}

  // The next chunk as a dict, or None once the last one has been handed over.
  py::object next() {
    const std::shared_ptr<column_stream> stream = stream_;
    if (!stream || done_) return py::none();
    column_chunk chunk;
    column_stream::status status = column_stream::status::waiting;
    while (status == column_stream::status::waiting) {
      {
        const py::gil_scoped_release unlocked;
        status = stream->next(chunk, signal_check);
      }
      if (status == column_stream::status::waiting && PyErr_CheckSignals() != 0) {
        close();
        throw py::error_already_set();
      }
    }
    const bool last = status == column_stream::status::last;
    py::dict d;
    d["last"] = last;
    d["data"] = data_dict(std::move(chunk.data));
    d["alarms"] = alarm_dict(std::move(chunk.alarms));
    py::list problems = problem_list(chunk.problems);
    d["problems_dropped"] = chunk.problems_dropped;
    if (last) {
      done_ = true;
      const py::dict summary = summary_dict(stream->summary());
      for (const py::handle m : py::list(summary["missing_channels"])) problems.append(m);
      d["summary"] = summary;
    }
    d["problems"] = problems;
    return d;
  }

  // Stops the walk; its thread (which never waits for Python) is joined when the last user of
  // the stream lets go of it.
  void close() {
    std::shared_ptr<column_stream> stream = std::move(stream_);
    if (!stream) return;
    const py::gil_scoped_release unlocked;
    stream->stop();
    stream.reset();
  }

 private:
  std::shared_ptr<column_stream> stream_;
  bool done_ = false;
};

std::unique_ptr<py_stream> start_read(const log_source& source, const py::kwargs& keywords) {
  return std::make_unique<py_stream>(source, file_request_of(keywords));
}

// The files a pattern names by the tool's rules, in their order.
std::vector<py::bytes> expand_pattern(const py::bytes& pattern) {
  const std::string text = pattern;
  std::vector<std::string> names;
  {
    const py::gil_scoped_release unlocked;
    bool any_entry = false;
    names = search_pattern(text, any_entry);
  }
  std::vector<py::bytes> out;
  out.reserve(names.size());
  for (const std::string& n : names) out.emplace_back(n);
  return out;
}

// Files a read of many files takes from memory by name, each with media faults: for tests.
using memory_files = std::unordered_map<std::string, std::pair<std::vector<std::uint8_t>, std::vector<read_fault>>>;

memory_files files_in_memory(const py::dict& memory) {
  memory_files files;
  for (const auto& [name, entry] : memory) {
    const auto content = entry.cast<std::pair<py::bytes, std::vector<std::pair<std::uint64_t, std::uint64_t>>>>();
    const std::string_view bytes = content.first;
    std::vector<read_fault> faults;
    for (const auto& [from, to] : content.second) faults.emplace_back(from, to);
    files[name.cast<std::string>()] = {std::vector<std::uint8_t>(bytes.begin(), bytes.end()), std::move(faults)};
  }
  return files;
}

// Many files read into one table on `jobs` threads, with the GIL released; the table's columns as
// a chunk's "data", and per file what became of it: its rows (which follow those of the files
// before it), the errno of a failed open, its problems and its channel tables (per data header a
// list of channels, None where it does not fit; a file whose tables are those of the file before
// it shares that one's list, which is not to be changed), and with alarm_areas its "alarms" (as a
// chunk's, a table per file). With headers_only no record area is
// walked (the keywords: files_request_of). `memory` names files read from bytes instead, {name: (bytes, [(from, to), ...])},
// whose reads fail with EIO in those ranges (for tests). `progress`, unless None, is called as
// progress(files_done, files, rows_done) every 50 ms while the read runs, and once at its end;
// what it raises stops the read.
py::dict read_files(const std::vector<py::bytes>& names, const py::dict& memory, const py::object& progress,
                    const py::kwargs& keywords) {
  files_request request = files_request_of(keywords);
  request.open = open_named_file;
  if (!memory.empty()) {
    // Held by the request, which outlives every source it opens.
    auto files = std::make_shared<const memory_files>(files_in_memory(memory));
    request.open = [files](const std::string& name) {
      const auto found = files->find(name);
      if (found == files->end()) return open_named_file(name);
      opened_file opened;
      const auto& [bytes, faults] = found->second;
      opened.source = std::make_unique<memory_source>(bytes.data(), bytes.size(), faults);
      return opened;
    };
  }
  auto read = std::make_unique<column_files>(byte_strings(names), std::move(request));
  for (;;) {
    bool done = false;
    {
      const py::gil_scoped_release unlocked;
      done = read->wait(signal_check);
    }
    bool stop = false;
    if (!progress.is_none()) {
      const column_files::progress now = read->done_so_far();
      try {
        progress(now.files, names.size(), now.rows);
      } catch (py::error_already_set& e) {
        e.restore();  // Python holds the error again, as after a signal
        stop = true;
      }
    }
    if (done && !stop) break;
    if (stop || PyErr_CheckSignals() != 0) {
      {
        const py::gil_scoped_release unlocked;
        read.reset();  // stops the read and joins its threads
      }
      throw py::error_already_set();  // with the GIL: it takes the error Python holds
    }
  }
  files_table table = read->hand_over();
  {
    const py::gil_scoped_release unlocked;
    read.reset();
  }
  py::list files;
  const file_part* previous = nullptr;
  py::object previous_tables;
  for (file_part& f : table.files) {
    py::dict d;
    d["rows"] = f.rows;
    d["opened"] = f.opened;
    d["errno"] = f.failed == opened_input::failure::none ? py::object(py::none()) : py::object(py::int_(f.error));
    d["cannot_copy"] = f.failed == opened_input::failure::cannot_copy;
    py::list problems = problem_list(f.problems);
    d["channel_tables"] = py::none();
    if (f.opened) {
      if (previous == nullptr || !same_tables(previous->summary.data_headers, f.summary.data_headers)) {
        py::list tables;
        for (const data_header_values& h : f.summary.data_headers) tables.append(channel_list(h));
        previous_tables = std::move(tables);
        previous = &f;
      }
      d["channel_tables"] = previous_tables;
      for (const missing_channel& m : f.summary.missing_channels) problems.append(missing_dict(m));
    }
    // The offset that governs each area walked (None where none is known), and each job
    // header's own (None for none or a bad one), for the package's clocks.
    py::list zones, job_zones;
    for (const area_values& a : f.summary.areas) zones.append(a.zone ? py::object(py::int_(*a.zone)) : py::object(py::none()));
    for (const job_values& j : f.summary.jobs) {
      const bool stated = j.timezone_valid && j.timezone_minutes != timezone_none;
      job_zones.append(stated ? py::object(py::int_(j.timezone_minutes)) : py::object(py::none()));
    }
    d["zones"] = zones;
    d["job_zones"] = job_zones;
    d["problems"] = problems;
    d["problems_dropped"] = f.problems_dropped;
    if (f.opened && f.alarms.rows > 0) d["alarms"] = alarm_dict(std::move(f.alarms));
    files.append(d);
  }
  return py::dict("data"_a = data_dict(std::move(table.data)), "files"_a = files);
}

// Which channels of a table (by its keys' bytes) the keys (as _tables.walk_key makes them) name,
// as the walk chooses them, and which keys it lacks.
py::tuple choose(const std::vector<py::bytes>& table_keys, const std::vector<py::bytes>& keys) {
  data_header h;
  h.keys = byte_strings(table_keys);
  h.channels.resize(h.keys.size());
  const channel_choice choice = choose_channels(h, byte_strings(keys));
  return py::make_tuple(choice.channels, choice.missing);
}

}  // namespace
}  // namespace kwz

PYBIND11_MODULE(_core, m) {
  using namespace kwz;
  m.doc() = "The reading layer of dump_kwz: columnar reads of log files (see the package dump_kwz).";

  py::class_<log_source, std::shared_ptr<log_source>>(m, "Source")
      .def("read", &start_read,
           "Starts a read on a thread of its own, of the keywords data_areas, alarm_areas, ends_only, channels, "
           "start, end, places, prefixes, offsets, strict, chunk_rows, jobs; its chunks come from the returned "
           "stream.")
      .def("close", &log_source::close)
      .def_property_readonly("closed", &log_source::closed);

  py::class_<py_stream>(m, "Stream")
      .def("next", &py_stream::next, "The next chunk as a dict, or None after the last one.")
      .def("close", &py_stream::close, "Stops the read and joins its thread.");

  m.def("open_file", &open_file, "path"_a, "Opens a log file; OSError (FileNotFoundError, ...) when it cannot.");
  m.def("open_bytes", &open_bytes, "data"_a, "faults"_a = std::vector<std::pair<std::uint64_t, std::uint64_t>>{},
        "A log file's bytes in memory; reads of a byte in a fault's [from, to) fail with EIO.");
  m.def(
      "parse_time",
      [](const std::string& text) -> std::optional<std::uint64_t> { return parse_time(text); }, "text"_a,
      "Microseconds since 1989-01-01 of a time text as --from takes it, or None.");
  m.def(
      "parse_typed_time",
      [](const std::string& text) -> std::optional<std::pair<std::uint64_t, std::optional<std::int32_t>>> {
        const std::optional<typed_time> t = parse_typed_time(text);
        if (!t) return std::nullopt;
        return std::pair{t->us, t->zone_minutes};
      },
      "text"_a,
      "(microseconds since 1989-01-01 as typed, the zone's minutes east of UTC or None) of a time text as "
      "--from takes it, or None.");
  m.def(
      "parse_zone", [](const std::string& text) { return parse_zone(text); }, "text"_a,
      "Minutes east of UTC of an offset as --zone takes it (+HH:MM, -HH:MM, Z), or None.");
  m.def(
      "parse_duration",
      [](const std::string& text) {
        std::string why;
        const std::optional<std::uint64_t> us = parse_duration(text, &why);
        if (!us) throw py::value_error("'" + text + "' " + why);
        return *us;
      },
      "text"_a, "Microseconds of a DURATION as the tool takes it (250ms, 10s, 5min, 2h, 1d); ValueError otherwise.");
  m.def("choose_channels", &choose, "table_keys"_a, "keys"_a);
  m.def("expand_pattern", &expand_pattern, "pattern"_a,
        "The files a pattern names by the tool's rules ('*' and '?' in the last component, byte-wise order, "
        "directories left out).");
  m.def("read_files", &read_files, "names"_a, py::kw_only(), "memory"_a = py::dict(), "progress"_a = py::none(),
        "Reads many files into one table on `jobs` threads, of the keywords headers_only, channels, start, end, "
        "places, prefixes, offsets, strict, jobs, stop_at_open_failure; its columns, and what became of each file.");
  m.def("fault_text", &fault_text, "fault"_a, "value"_a);
  m.def(
      "no_channel_text",
      [](const py::bytes& key, const py::bytes& where, const std::vector<py::bytes>& keys) {
        return py::bytes(no_channel_text(std::string(key), std::string(where), byte_strings(keys)));
      },
      "key"_a, "where"_a, "keys"_a, "The tool's words for a key that no channel table has.");
  m.def(
      "column_names",
      [](const std::vector<std::string>& keys, const std::vector<std::string>& wanted) {
        return free_column_names(keys, wanted);
      },
      "keys"_a, "wanted"_a,
        "The names of further columns wanted in this order beside the channel keys: a key keeps its name, a "
        "further column whose name is taken (by a key or a column before it) gets '_' appended until it is free.");
  m.def("usable_cores", &usable_cores);
  add_history_functions(m, open_named_file);
  bind_follow(m);
  // What the rows of a channel's "cells" say, and the statuses without a value by name.
  m.attr("CELLS") = py::dict("none"_a = cell::none, "real"_a = cell::real, "integer"_a = cell::integer,
                             "text"_a = cell::text, "timestamp"_a = cell::timestamp, "duration"_a = cell::duration,
                             "raw_status"_a = cell::raw_status, "named_status"_a = cell::named_status);
  py::dict names;
  for (int status = 0; status < 16; ++status) {
    const std::string_view name = status_name(static_cast<std::uint8_t>(status));
    if (!name.empty()) names[py::int_(status)] = std::string(name);
  }
  m.attr("STATUS_NAMES") = names;
}
