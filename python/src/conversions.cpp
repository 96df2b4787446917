/*
 * Translates between Python and the reader's C++ structures, in both directions. On the way in, a
 * read call's keyword arguments are checked by name and turned into a request. On the way out,
 * decoded tables, headers and problems become dicts, lists and numpy arrays. Numeric columns
 * change owner without being copied, so the table converters consume their argument, and whatever
 * still needs a column must run before it is moved out. Text from the files becomes str byte by
 * byte, while a key that came from the caller is decoded back as UTF-8.
 */
#include "conversions.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/error_text.h"
#include "render/number_format.h"
#include "report/messages.h"

namespace kwz {

using namespace pybind11::literals;

std::vector<std::string> byte_strings(const std::vector<py::bytes>& keys) {
  std::vector<std::string> out;
  out.reserve(keys.size());
  for (const py::bytes& k : keys) out.emplace_back(std::string(k));
  return out;
}

namespace {

// The keywords every read call takes for its rows (choose_rows).
constexpr std::array<const char*, 11> row_keywords = {"channels", "start",    "end",        "places",
                                                      "prefixes", "offsets",  "strict",     "clock",
                                                      "zone",     "start_zone", "end_zone"};

// The keywords of a read call, each looked at by name; a name the call does not know (its own, or
// those of the rows) is a TypeError.
class call_keywords {
 public:
  // Every name is checked before a value is read, so a misspelt keyword fails the call instead of
  // silently leaving a default in force.
  call_keywords(const py::kwargs& given, const char* call, std::initializer_list<const char*> own) : given_(given) {
    for (const auto& [name, value] : given) {
      const std::string text = py::str(name);
      const auto is_it = [&](const char* k) { return text == k; };
      if (std::none_of(own.begin(), own.end(), is_it) && std::none_of(row_keywords.begin(), row_keywords.end(), is_it)) {
        throw py::type_error(std::string(call) + "() got an unexpected keyword argument '" + text + "'");
      }
    }
  }
  // The value given for `name` (None counts as not given), or `otherwise`.
  template <typename T>
  T get(const char* name, T otherwise) const {
    // An explicit None takes the same path as an absent name, so a Python wrapper can pass its own
    // None defaults straight through. A value that does not convert to T makes the cast throw.
    if (!given_.contains(name) || given_[name].is_none()) return otherwise;
    return given_[name].cast<T>();
  }

 private:
  // A reference, not a copy: the kwargs must outlive this object. Both users build it as a local
  // over their own parameter.
  const py::kwargs& given_;
};

// The channels, the window and the columns of the rows, as a read of one file and a read of many
// take them: channels (keys as bytes), start, end (microseconds since 1989-01-01), places,
// prefixes, offsets, strict.
void choose_rows(const call_keywords& keywords, selection& chosen, column_options& options) {
  // Without a list chosen.channels keeps its default; an empty list is still assigned.
  if (const auto channels = keywords.get<std::optional<std::vector<py::bytes>>>("channels", std::nullopt)) {
    chosen.channels = byte_strings(*channels);
  }
  chosen.window.from = keywords.get<std::uint64_t>("start", 0);
  // The flag tells an end of 0 from no end at all, which the number alone could not.
  if (const auto to = keywords.get<std::optional<std::uint64_t>>("end", std::nullopt)) {
    chosen.window.has_to = true;
    chosen.window.to = *to;
  }
  // The clock ("logger", "offset", "utc"), --zone's offset, and the zones of the bounds (minutes,
  // where a bound is an instant): the tool's --time, --zone and zoned --from/--to.
  const std::string clock = keywords.get<std::string>("clock", "logger");
  // Any text other than "utc" and "offset" selects the logger clock.
  chosen.clock = clock == "utc" ? time_clock::utc : clock == "offset" ? time_clock::offset : time_clock::logger;
  options.clock = chosen.clock;
  chosen.zone = keywords.get<std::optional<std::int32_t>>("zone", std::nullopt);
  // start is asked for again as an optional because window.from is 0 both when it is absent and
  // when it is given as 0. An explicit start=0 therefore does set bounds.from.
  if (keywords.get<std::optional<std::uint64_t>>("start", std::nullopt)) {
    chosen.bounds.from = typed_time{chosen.window.from, keywords.get<std::optional<std::int32_t>>("start_zone", std::nullopt)};
  }
  if (chosen.window.has_to) {
    chosen.bounds.to = typed_time{chosen.window.to, keywords.get<std::optional<std::int32_t>>("end_zone", std::nullopt)};
  }
  // With the UTC clock one bound of either kind is enough to set this, zoned or not; with the
  // other clocks it rests on bounds.zoned() alone. This must come after both bounds are filled in.
  chosen.clock_window = chosen.bounds.zoned() || (chosen.clock == time_clock::utc && (chosen.bounds.from || chosen.bounds.to));
  options.places = keywords.get("places", false);
  options.prefixes = keywords.get("prefixes", false);
  options.offsets = keywords.get("offsets", false);
  options.stop_at_problem = keywords.get("strict", false);
}

// jobs=0 becomes one worker, so a request built here never asks for none.
unsigned workers_of(const call_keywords& keywords) {
  const unsigned jobs = keywords.get("jobs", 1u);
  return jobs < 1 ? 1 : jobs;
}

}  // namespace

// Both kinds of area are off unless asked for, unlike read_files, where data areas are on by
// default.
column_request file_request_of(const py::kwargs& given) {
  const call_keywords keywords(given, "read",
                               {"data_areas", "alarm_areas", "ends_only", "chunk_rows", "jobs"});
  column_request request;
  request.chosen.data_areas = keywords.get("data_areas", false);
  request.chosen.alarm_areas = keywords.get("alarm_areas", false);
  request.chosen.ends_only = keywords.get("ends_only", false);
  choose_rows(keywords, request.chosen, request.options);
  request.options.chunk_rows = keywords.get<std::size_t>("chunk_rows", 0);
  request.parallel.workers = workers_of(keywords);
  return request;
}

files_request files_request_of(const py::kwargs& given) {
  const call_keywords keywords(given, "read_files",
                               {"headers_only", "data_areas", "alarm_areas", "jobs", "stop_at_open_failure"});
  files_request request;
  // headers_only wins over the area keywords: with headers_only=True and data_areas=True both area
  // flags end up false. The row keywords are still read and converted.
  const bool headers_only = keywords.get("headers_only", false);
  request.chosen.data_areas = !headers_only && keywords.get("data_areas", true);
  request.chosen.alarm_areas = !headers_only && keywords.get("alarm_areas", false);
  choose_rows(keywords, request.chosen, request.options);
  request.parallel.workers = workers_of(keywords);
  request.stop_at_open_failure = keywords.get("stop_at_open_failure", false);
  return request;
}

// A file's bytes as a Python str, each byte one code point (Latin-1), as the JSON takes them.
py::str latin1(std::string_view bytes) {
  // Each of the 256 byte values has a code point in Latin-1, so no content is refused: byte E9
  // becomes U+00E9. The call returns a new reference, which reinterpret_steal takes over without
  // counting it again.
  PyObject* s = PyUnicode_DecodeLatin1(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), nullptr);
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

namespace {

// A column handed to numpy: the array owns its memory from here on.
template <typename T>
py::array owned_array(column_buffer<T>&& v, const py::dtype& dtype) {
  // A capsule cannot hold a null pointer, so an empty column gets a fresh array of length 0 and
  // never reaches the hand-over below.
  if (v.empty()) return py::array(dtype, std::vector<py::ssize_t>{0});
  const auto size = static_cast<py::ssize_t>(v.size());
  T* data = v.release();
  // The capsule becomes the array's base and frees the memory when the last view of it goes. It
  // calls std::free, so column_buffer's memory has to come from malloc's family.
  const py::capsule owner(data, [](void* p) { std::free(p); });
  // The stride is sizeof(T), so a dtype passed in explicitly must have the same item size as T.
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
  // The map's keys are views into `bytes`, which must stay unchanged while the map is in use.
  std::unordered_map<std::string_view, py::str> seen;
  // Bounds the map for a column of mostly distinct texts. Once it is full, texts already in it are
  // still shared, and new ones get a str of their own for each row.
  constexpr std::size_t seen_max = 4096;
  for (std::size_t r = 0; r < rows && r < ends.size(); ++r) {
    if (!is_text(r)) continue;
    // Ends are cumulative: with ends 3, 3, 8 row 0 has bytes 0 to 2, row 1 an empty text and row 2
    // bytes 3 to 7.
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
    // The slot owns a reference to the None put there by full, which is dropped before the str's
    // own reference is handed to the array by release().
    Py_XDECREF(items[r]);
    items[r] = s.release().ptr();
  }
  return objects;
}

}  // namespace

py::dict problem_dict(const met_problem& m) {
  const problem& p = m.p;
  py::dict d;
  d["message"] = latin1(words_of(p));
  // Such a problem carries the system's error text and number in place of its members, and returns
  // before any record position is added.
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

py::list problem_list(const std::vector<met_problem>& problems) {
  py::list list;
  for (const met_problem& p : problems) list.append(problem_dict(p));
  return list;
}

std::string fault_text(std::uint8_t fault, std::uint16_t value) {
  // The range is tested before the cast to record_fault; a value outside 1 to 3 gives an empty
  // string.
  if (fault < 1 || fault > 3) return {};
  char text[message_text_max];
  return {text, write_problem_text(text, fault_problem(static_cast<record_fault>(fault), value))};
}

namespace {

// How many of a column's rows hold each cell code, so that the frame's dtype is chosen without a
// pass in Python. A column of one kind throughout (the common case) is seen at word speed.
column_buffer<std::int64_t> count_cells(const column_buffer<cell_code>& cells, std::size_t rows) {
  column_buffer<std::int64_t> counts;
  counts.resize(256, 0);
  // Rows past the end of the cells count as none: 10 rows with 7 cells start none at 3. The
  // additions below build on this, since the cells may hold none as well.
  counts[cell::none] = static_cast<std::int64_t>(rows - std::min(rows, cells.size()));
  const std::size_t n = std::min(rows, cells.size());
  if (n == 0) return counts;
  const auto* bytes = reinterpret_cast<const unsigned char*>(cells.data());
  const unsigned char first = bytes[0];
  // The multiplication repeats the byte in all eight places, so 0x02 gives 0x0202020202020202,
  // whatever the machine's byte order.
  const std::uint64_t pattern = 0x0101010101010101ull * first;
  std::size_t same = 0;
  // A word that differs leaves `same` at its start, for the byte loop to finish. With 20 cells
  // that first differ at index 12, words reach 8, bytes reach 12, and the last 8 cells are counted
  // singly. memcpy reads the word without needing alignment.
  for (std::uint64_t word = 0; same + 8 <= n; same += 8) {
    std::memcpy(&word, bytes + same, 8);
    if (word != pattern) break;
  }
  while (same < n && bytes[same] == first) ++same;
  counts[first] += static_cast<std::int64_t>(same);
  for (std::size_t r = same; r < n; ++r) ++counts[bytes[r]];
  return counts;
}

std::string hex_digest(const std::array<std::uint8_t, digest_size>& digest) {
  std::string s(2 * digest_size, '\0');
  write_hex_bytes(s.data(), digest.data(), digest.size());
  return s;
}

// A key as the package gave it: the bytes of a str in UTF-8, a lone surrogate U+DC80 to U+DCFF
// standing for a byte beyond it (_tables.walk_key).
py::str given_key(std::string_view bytes) {
  // Unlike latin1, this joins multi-byte characters: bytes C3 A9 give the single U+00E9, and a
  // lone E9 gives U+DCE9.
  PyObject* s = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

}  // namespace

py::dict data_dict(data_table&& t) {
  py::dict d;
  const std::size_t rows = t.rows;
  std::vector<column_buffer<std::int64_t>> counts(t.channels.size());
  {
    // Counting touches only C++ memory, so other Python threads can run meanwhile. No Python
    // object may be created or used in this block.
    const py::gil_scoped_release unlocked;
    for (std::size_t k = 0; k < t.channels.size(); ++k) counts[k] = count_cells(t.channels[k].cells, rows);
  }
  d["rows"] = rows;
  d["time_us"] = owned_array(std::move(t.time_us));
  d["utc_us"] = owned_array(std::move(t.utc_us));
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
    // The key "texts" is absent for a column without text. This step reads c.cells, so it must
    // come before they are moved out below.
    if (!c.text_ends.empty()) {
      col["texts"] = text_objects(c.text_ends, c.text_bytes, rows, [&](std::size_t r) {
        return r < cells.size() && cells[r] == cell_code{cell::text};
      });
    }
    // The texts are now str objects, so their buffers are freed here rather than held while the
    // remaining channels are converted.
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
  d["utc_us"] = owned_array(std::move(t.utc_us));
  d["number"] = owned_array(std::move(t.number));
  d["transition"] = owned_array(std::move(t.transition));
  d["slot"] = owned_array(std::move(t.slot));
  d["at"] = owned_array(std::move(t.at));
  d["prefix"] = owned_array(std::move(t.prefix));
  return d;
}

py::object channel_list(const data_header_values& h) {
  // None says the channels did not fit, which is distinct from the empty list of a header that has
  // none.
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

py::dict missing_dict(const missing_channel& m) {
  py::list keys;
  for (const std::string& k : m.file_keys) keys.append(latin1(k));
  // The caller's key and the file's keys are decoded differently, so a non-ASCII key can look
  // different in "key" and in "channels" though its bytes are equal.
  return py::dict("message"_a = "No such channel", "key"_a = given_key(m.key), "channels"_a = keys);
}

bool same_tables(const std::vector<data_header_values>& a, const std::vector<data_header_values>& b) {
  // Passing both ends makes lists of different length unequal; the order of the headers counts
  // too.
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
    // Both branches are wrapped in py::object because the conditional needs one common type. The
    // rejected number of an invalid zone appears only through "problem" below.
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
    // The count is given even when "channels" is None.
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
    // Presence is tested, not the value, so a zone of 0 minutes is reported as 0 and not as None.
    d["timezone_minutes"] = a.zone ? py::object(py::int_(*a.zone)) : py::object(py::none());
    areas.append(d);
  }
  py::list missing;
  for (const missing_channel& m : s.missing_channels) missing.append(missing_dict(m));
  return py::dict("jobs"_a = jobs, "data_headers"_a = data_headers, "alarm_headers"_a = alarm_headers, "areas"_a = areas,
                  "missing_channels"_a = missing);
}

}  // namespace kwz
