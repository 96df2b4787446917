// dump_kwz._core: the Python package's way into the reading layer. Thin on purpose: it opens a
// file (or bytes, for tests), runs a columnar read (columns/column_stream.h) with the GIL released,
// and hands each chunk over as numpy arrays that own the reader's buffers (no copy), the texts as
// Python strings, the headers and diagnostics as dicts. Many files are read into one table
// (columns/column_files.h), and a pattern expands by the tool's own rules (cli/patterns.h). The
// frames are made in Python.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "cli/patterns.h"
#include "logfile/byte_source.h"
#include "logfile/selection.h"
#include "logfile/time_text.h"
#include "platform/cores.h"
#include "platform/dir_search.h"
#include "platform/error_text.h"
#include "render/number_format.h"
#include "columns/column_files.h"
#include "columns/column_reader.h"
#include "columns/column_stream.h"
#include "report/messages.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace kwz {
namespace {

// How long a wait for the walk lasts before Python's signals (Ctrl-C) are looked at.
constexpr std::chrono::milliseconds signal_check{50};

// A file's bytes as a Python str, each byte one code point (Latin-1), as the JSON takes them.
py::str latin1(std::string_view bytes) {
  PyObject* s = PyUnicode_DecodeLatin1(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), nullptr);
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

// A column handed to numpy: the array owns its memory from here on.
template <typename T>
py::array owned_array(column_buffer<T>&& v, const py::dtype& dtype) {
  if (v.empty()) return py::array(dtype, std::vector<py::ssize_t>{0});
  const auto size = static_cast<py::ssize_t>(v.size());
  T* data = v.release();
  const py::capsule owner(data, [](void* p) { std::free(p); });
  return py::array(dtype, {size}, {static_cast<py::ssize_t>(sizeof(T))}, data, owner);
}
template <typename T>
py::array owned_array(column_buffer<T>&& v) {
  return owned_array(std::move(v), py::dtype::of<T>());
}

// An object array of the texts of the rows whose `is_text` holds, None elsewhere. Texts that
// repeat (a channel of states) share one str.
template <typename IsText>
py::array text_objects(const column_buffer<std::uint64_t>& ends, const column_buffer<char>& bytes, std::size_t rows,
                       IsText is_text) {
  py::array objects = py::module_::import("numpy").attr("full")(rows, py::none(), "dtype"_a = "object");
  auto** items = static_cast<PyObject**>(objects.mutable_data());
  std::unordered_map<std::string_view, py::str> seen;
  constexpr std::size_t seen_max = 4096;
  for (std::size_t r = 0; r < rows && r < ends.size(); ++r) {
    if (!is_text(r)) continue;
    const std::uint64_t begin = r == 0 ? 0 : ends[r - 1];
    if (begin > ends[r] || ends[r] > bytes.size()) continue;  // never: the reader keeps them in order
    const std::string_view text(bytes.data() + begin, static_cast<std::size_t>(ends[r] - begin));
    py::str s;
    if (const auto found = seen.find(text); found != seen.end()) {
      s = found->second;
    } else {
      s = latin1(text);
      if (seen.size() < seen_max) seen.emplace(text, s);
    }
    Py_XDECREF(items[r]);
    items[r] = s.release().ptr();
  }
  return objects;
}

// A diagnostic as a dict of the JSON problem object's members (a fault that cut a record off with
// the record's slot and position too); a read error of the medium as its words, the system's text
// and errno.
py::dict problem_dict(const met_problem& m) {
  const problem& p = m.p;
  py::dict d;
  d["message"] = latin1(words_of(p));
  if (form_of(p.kind).place == message_place::standard_error) {
    d["error"] = error_text(p.error);
    d["errno"] = p.error;
    return d;
  }
  for_each_member(p, [&](std::string_view name, std::uint64_t value) { d[py::str(name)] = value; });
  if (m.in_record) {
    d["slot"] = m.record.slot;
    d["at"] = m.record.position;
  }
  return d;
}

// The words a record cut off by `fault` shows at its end in the text form: "?0421 Datapoint too
// short", "? Datapoint past end of record".
std::string fault_text(std::uint8_t fault, std::uint16_t value) {
  if (fault < 1 || fault > 3) return {};
  char text[message_text_max];
  return {text, write_problem_text(text, fault_problem(static_cast<record_fault>(fault), value))};
}

// How many of a column's rows hold each cell code, so that the frame's dtype is chosen without a
// pass in Python. A column of one kind throughout (the common case) is seen at word speed.
column_buffer<std::int64_t> count_cells(const column_buffer<cell_code>& cells, std::size_t rows) {
  column_buffer<std::int64_t> counts;
  counts.resize(256, 0);
  counts[cell::none] = static_cast<std::int64_t>(rows - std::min(rows, cells.size()));
  const std::size_t n = std::min(rows, cells.size());
  if (n == 0) return counts;
  const auto* bytes = reinterpret_cast<const unsigned char*>(cells.data());
  const unsigned char first = bytes[0];
  const std::uint64_t pattern = 0x0101010101010101ull * first;
  std::size_t same = 0;
  for (std::uint64_t word = 0; same + 8 <= n; same += 8) {
    std::memcpy(&word, bytes + same, 8);
    if (word != pattern) break;
  }
  while (same < n && bytes[same] == first) ++same;
  counts[first] += static_cast<std::int64_t>(same);
  for (std::size_t r = same; r < n; ++r) ++counts[bytes[r]];
  return counts;
}

py::dict data_dict(data_table&& t) {
  py::dict d;
  const std::size_t rows = t.rows;
  std::vector<column_buffer<std::int64_t>> counts(t.channels.size());
  {
    const py::gil_scoped_release unlocked;
    for (std::size_t k = 0; k < t.channels.size(); ++k) counts[k] = count_cells(t.channels[k].cells, rows);
  }
  d["rows"] = rows;
  d["time_us"] = owned_array(std::move(t.time_us));
  d["slot"] = owned_array(std::move(t.slot));
  d["at"] = owned_array(std::move(t.at));
  d["prefix"] = owned_array(std::move(t.prefix));
  d["has_offsets"] = owned_array(std::move(t.has_offsets));
  d["fault"] = owned_array(std::move(t.fault));
  d["fault_value"] = owned_array(std::move(t.fault_value));
  py::list channels;
  for (std::size_t k = 0; k < t.channels.size(); ++k) {
    channel_column& c = t.channels[k];
    py::dict col;
    col["key"] = latin1(c.key);
    const column_buffer<cell_code>& cells = c.cells;
    if (!c.text_ends.empty()) {
      col["texts"] = text_objects(c.text_ends, c.text_bytes, rows, [&](std::size_t r) {
        return r < cells.size() && cells[r] == cell_code{cell::text};
      });
    }
    c.text_bytes = column_buffer<char>();
    c.text_ends = column_buffer<std::uint64_t>();
    col["counts"] = owned_array(std::move(counts[k]));
    col["cells"] = owned_array(std::move(c.cells), py::dtype::of<std::uint8_t>());
    col["reals"] = owned_array(std::move(c.reals), py::dtype::of<float>());
    col["integers"] = owned_array(std::move(c.integers));
    col["times"] = owned_array(std::move(c.times));
    col["raw"] = owned_array(std::move(c.raw));
    col["offsets"] = owned_array(std::move(c.offsets));
    col["prefixes"] = owned_array(std::move(c.prefixes));
    channels.append(col);
  }
  d["channels"] = channels;
  return d;
}

py::dict alarm_dict(alarm_table&& t) {
  py::dict d;
  d["rows"] = t.rows;
  d["texts"] = text_objects(t.text_ends, t.text_bytes, t.rows, [](std::size_t) { return true; });
  d["time_us"] = owned_array(std::move(t.time_us));
  d["number"] = owned_array(std::move(t.number));
  d["transition"] = owned_array(std::move(t.transition));
  d["slot"] = owned_array(std::move(t.slot));
  d["at"] = owned_array(std::move(t.at));
  d["prefix"] = owned_array(std::move(t.prefix));
  return d;
}

std::string hex_digest(const std::array<std::uint8_t, digest_size>& digest) {
  std::string s(2 * digest_size, '\0');
  write_hex_bytes(s.data(), digest.data(), digest.size());
  return s;
}

// A data header's channel table as a list of dicts, or None where it does not fit.
py::object channel_list(const data_header_values& h) {
  if (!h.channels_fit) return py::none();
  py::list channels;
  for (std::size_t j = 0; j < h.channels.size(); ++j) {
    const channel_values& c = h.channels[j];
    channels.append(py::dict("index"_a = j, "key"_a = latin1(c.key), "identifier"_a = latin1(c.identifier),
                             "name"_a = latin1(c.name), "units"_a = latin1(c.units), "format"_a = latin1(c.format),
                             "prefix"_a = c.prefix));
  }
  return channels;
}

// A key as the package gave it: the bytes of a str in UTF-8, a lone surrogate U+DC80 to U+DCFF
// standing for a byte beyond it (_tables.walk_key).
py::str given_key(std::string_view bytes) {
  PyObject* s = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

// A chosen key that no channel table of the file has, as a problem: the key as given, the file's
// keys as text.
py::dict missing_dict(const missing_channel& m) {
  py::list keys;
  for (const std::string& k : m.file_keys) keys.append(latin1(k));
  return py::dict("message"_a = "No such channel", "key"_a = given_key(m.key), "channels"_a = keys);
}

bool same_tables(const std::vector<data_header_values>& a, const std::vector<data_header_values>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const data_header_values& x, const data_header_values& y) {
                      return x.channels_fit == y.channels_fit && x.channels == y.channels;
                    });
}

py::dict summary_dict(const file_summary& s) {
  py::list jobs;
  for (const job_values& j : s.jobs) {
    py::dict d;
    d["job"] = latin1(j.name);
    d["schedule_type"] = latin1(j.schedule_type);
    d["schedule"] = latin1(j.schedule);
    d["serial"] = latin1(j.serial);
    d["timezone_minutes"] = j.timezone_valid ? py::object(py::int_(j.timezone_minutes)) : py::object(py::none());
    d["sha1"] = hex_digest(j.digest);
    if (!j.timezone_valid) {
      d["problem"] = problem_dict({problem::bad_timezone(j.timezone_minutes)});
    }
    jobs.append(d);
  }
  py::list data_headers;
  for (const data_header_values& h : s.data_headers) {
    py::dict d;
    d["oldest"] = h.geometry.oldest;
    d["newest"] = h.geometry.newest;
    d["bytes_per_record"] = h.geometry.bytes_per_record;
    d["datapoints"] = h.channel_count;
    d["channels"] = channel_list(h);
    data_headers.append(d);
  }
  py::list alarm_headers;
  for (const record_geometry& g : s.alarm_headers) {
    alarm_headers.append(py::dict("oldest"_a = g.oldest, "newest"_a = g.newest, "bytes_per_record"_a = g.bytes_per_record));
  }
  py::list areas;
  for (const area_values& a : s.areas) {
    py::dict d("tag"_a = a.kind == area_kind::data ? "DATA" : "ALRM", "start"_a = a.start, "size"_a = a.length,
               "records"_a = a.count);
    d["first_time_us"] = a.has_first ? py::object(py::int_(a.first_us)) : py::object(py::none());
    d["last_time_us"] = a.has_last ? py::object(py::int_(a.last_us)) : py::object(py::none());
    areas.append(d);
  }
  py::list missing;
  for (const missing_channel& m : s.missing_channels) missing.append(missing_dict(m));
  return py::dict("jobs"_a = jobs, "data_headers"_a = data_headers, "alarm_headers"_a = alarm_headers, "areas"_a = areas,
                  "missing_channels"_a = missing);
}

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

// Bytes in memory with media faults where the caller says: for tests.
struct memory_file {
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<memory_source> source;
};

std::shared_ptr<log_source> open_file(const py::object& path) {
  const py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
  const std::string name = encoded;
  opened_file opened;
  {
    const py::gil_scoped_release unlocked;
    opened = open_file_source(name);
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
    py::list problems;
    for (const met_problem& p : chunk.problems) problems.append(problem_dict(p));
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

std::vector<std::string> byte_strings(const std::vector<py::bytes>& keys) {
  std::vector<std::string> out;
  out.reserve(keys.size());
  for (const py::bytes& k : keys) out.emplace_back(std::string(k));
  return out;
}

// The channels, the window and the columns of the rows, as a read of one file and a read of many
// take them.
void choose_rows(selection& chosen, column_options& options, const std::optional<std::vector<py::bytes>>& channels,
                 std::optional<std::uint64_t> from, std::optional<std::uint64_t> to, bool places, bool prefixes,
                 bool offsets, bool strict) {
  if (channels) chosen.channels = byte_strings(*channels);
  if (from) chosen.window.from = *from;
  if (to) {
    chosen.window.has_to = true;
    chosen.window.to = *to;
  }
  options.places = places;
  options.prefixes = prefixes;
  options.offsets = offsets;
  options.stop_at_problem = strict;
}

std::unique_ptr<py_stream> start_read(const log_source& source, bool data_areas, bool alarm_areas, bool ends_only,
                                      const std::optional<std::vector<py::bytes>>& channels,
                                      std::optional<std::uint64_t> from, std::optional<std::uint64_t> to, bool places,
                                      bool prefixes, bool offsets, bool strict, std::size_t chunk_rows, unsigned jobs) {
  column_request request;
  request.chosen.data_areas = data_areas;
  request.chosen.alarm_areas = alarm_areas;
  request.chosen.ends_only = ends_only;
  choose_rows(request.chosen, request.options, channels, from, to, places, prefixes, offsets, strict);
  request.options.chunk_rows = chunk_rows;
  request.parallel.workers = jobs < 1 ? 1 : jobs;
  return std::make_unique<py_stream>(source, std::move(request));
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

// A file of a read of many files, opened as open() opens one: a directory cannot be.
opened_file open_named_file(const std::string& name) {
  if (is_directory(name)) {
    opened_file refused;
    refused.failed = opened_input::failure::cannot_open;
    refused.error = EISDIR;
    return refused;
  }
  return open_file_source(name);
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
// it shares that one's list, which is not to be changed). With headers_only no record area is
// walked. `memory` names files read from bytes instead, {name: (bytes, [(from, to), ...])},
// whose reads fail with EIO in those ranges (for tests).
py::dict read_files(const std::vector<py::bytes>& names, bool headers_only,
                    const std::optional<std::vector<py::bytes>>& channels, std::optional<std::uint64_t> from,
                    std::optional<std::uint64_t> to, bool places, bool prefixes, bool offsets, bool strict,
                    unsigned jobs, bool stop_at_open_failure, const py::dict& memory) {
  files_request request;
  request.chosen.data_areas = !headers_only;
  request.chosen.alarm_areas = false;
  choose_rows(request.chosen, request.options, channels, from, to, places, prefixes, offsets, strict);
  request.parallel.workers = jobs < 1 ? 1 : jobs;
  request.stop_at_open_failure = stop_at_open_failure;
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
    if (done) break;
    if (PyErr_CheckSignals() != 0) {
      {
        const py::gil_scoped_release unlocked;
        read.reset();  // stops the read and joins its threads
      }
      throw py::error_already_set();  // with the GIL: it takes the error Python holds
    }
  }
  files_table table = read->take();
  {
    const py::gil_scoped_release unlocked;
    read.reset();
  }
  py::list files;
  const file_part* previous = nullptr;
  py::object previous_tables;
  for (const file_part& f : table.files) {
    py::dict d;
    d["rows"] = f.rows;
    d["opened"] = f.opened;
    d["errno"] = f.failed == opened_input::failure::none ? py::object(py::none()) : py::object(py::int_(f.error));
    d["cannot_copy"] = f.failed == opened_input::failure::cannot_copy;
    py::list problems;
    for (const met_problem& p : f.problems) problems.append(problem_dict(p));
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
    d["problems"] = problems;
    d["problems_dropped"] = f.problems_dropped;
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
      .def("read", &start_read, "data_areas"_a, "alarm_areas"_a, "ends_only"_a, "channels"_a, "start"_a, "end"_a,
           "places"_a, "prefixes"_a, "offsets"_a, "strict"_a, "chunk_rows"_a, "jobs"_a,
           "Starts a read on a thread of its own; its chunks come from the returned stream.")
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
  m.def("choose_channels", &choose, "table_keys"_a, "keys"_a);
  m.def("expand_pattern", &expand_pattern, "pattern"_a,
        "The files a pattern names by the tool's rules ('*' and '?' in the last component, byte-wise order, "
        "directories left out).");
  m.def("read_files", &read_files, "names"_a, "headers_only"_a, "channels"_a, "start"_a, "end"_a, "places"_a,
        "prefixes"_a, "offsets"_a, "strict"_a, "jobs"_a, "stop_at_open_failure"_a, "memory"_a = py::dict(),
        "Reads many files into one table on `jobs` threads; its columns, and what became of each file.");
  m.def("fault_text", &fault_text, "fault"_a, "value"_a);
  m.def(
      "no_channel_text",
      [](const py::bytes& key, const py::bytes& where, const std::vector<py::bytes>& keys) {
        return py::bytes(no_channel_text(std::string(key), std::string(where), byte_strings(keys)));
      },
      "key"_a, "where"_a, "keys"_a, "The tool's words for a key that no channel table has.");
  m.def("usable_cores", &usable_cores);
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
