#include "report/json_printer.h"

#include <concepts>
#include <cstring>
#include <type_traits>
#include <unordered_set>

#include "render/json_text.h"
#include "render/number_format.h"
#include "report/messages.h"
#include "report/record_printing.h"

namespace kwz {

namespace {

// A text from the log file (bytes taken as Latin-1), as a member's value.
struct text {
  std::string_view bytes;
};
// JSON text written as it is.
struct raw {
  std::string_view json;
};

// A literal's characters, without its terminator.
template <std::size_t n>
char* put(char* p, const char (&literal)[n]) {
  std::memcpy(p, literal, n - 1);
  return p + (n - 1);
}

char* put(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

// One JSON object, member after member; a line of the output opens with its type and file:
//   json_object(out, "container", file)("number", n)("start", start).end();
// Member names are short constants; text values are at most a few hundred bytes.
class json_object {
 public:
  // A nested object: "{" and the members.
  explicit json_object(output& out) : out_(out) { out_.put('{'); }
  // An object on its own line.
  json_object(output& out, std::string_view type, std::string_view file) : out_(out), line_(true), first_(false) {
    out_.write("{\"type\":\"");
    out_.write(type);
    out_.write("\",\"file\":");
    out_.write(file);
  }
  json_object(const json_object&) = delete;
  json_object& operator=(const json_object&) = delete;

  template <std::integral T>
  json_object& operator()(std::string_view name, T v) {
    char* p = member(name, 24);
    if constexpr (std::is_signed_v<T>) {
      out_.commit(write_i64(p, v));
    } else {
      out_.commit(write_u64(p, v));
    }
    return *this;
  }
  json_object& operator()(std::string_view name, text t) {
    const std::size_t room = json_string_max(t.bytes.size());
    if (room > output::reserve_max / 2) {
      std::string s(room, '\0');
      s.resize(static_cast<std::size_t>(write_json_latin1(s.data(), t.bytes) - s.data()));
      return (*this)(name, raw{s});
    }
    out_.commit(write_json_latin1(member(name, room), t.bytes));
    return *this;
  }
  json_object& operator()(std::string_view name, raw r) {
    out_.commit(member(name, 0));
    out_.write(r.json);
    return *this;
  }
  json_object& operator()(std::string_view name, std::nullptr_t) { return (*this)(name, raw{"null"}); }
  // A member whose value the caller writes next.
  output& open(std::string_view name) {
    out_.commit(member(name, 0));
    return out_;
  }
  void end() { out_.write(line_ ? std::string_view("}\n") : std::string_view("}")); }

 private:
  // `"name":` after a comma unless it is the first member, with `room` bytes reserved after it.
  char* member(std::string_view name, std::size_t room) {
    char* p = out_.reserve(name.size() + 4 + room);
    if (!first_) *p++ = ',';
    first_ = false;
    *p++ = '"';
    p = put(p, name);
    *p++ = '"';
    *p++ = ':';
    return p;
  }

  output& out_;
  bool line_ = false;
  bool first_ = true;
};

// The "problem" member, after the members so far, of an object whose line the text cuts off or
// fills with a diagnostic.
void problem_member(output& out, inline_message m, std::uint64_t value) {
  out.write(",\"problem\":");
  json_object problem(out);
  problem("message", text{m.words});
  if (m.value_digits > 0) problem("value", value);
  problem.end();
}

// Room for one value in the "values" member: a comma, the longest key (an identifier of 16
// control bytes, and ':') and the longest value (a text of 255 control bytes).
constexpr std::size_t key_max = json_string_max(16) + 1;
constexpr std::size_t datapoint_json_max = 1 + key_max + json_string_max(255);
static_assert(datapoint_json_max <= output::reserve_max);
static_assert(json_float_max <= json_string_max(255) && json_time_max <= json_string_max(255));
// Room per channel in a side member: a comma, its key and the longest of its values there
// ("Discontinuity" between quotes, 15 bytes; a 32-bit offset, 10).
constexpr std::size_t side_value_max = 15;

// Room for a record's head after its "slot": the numbers, the verbose prefix and the time.
constexpr std::size_t record_head_max = 160;
static_assert(record_head_max + json_string_max(245) <= output::reserve_max);  // an alarm's text

bool has_index_form(std::string_view identifier) {
  if (identifier.size() < 2 || identifier[0] != '#') return false;
  return identifier.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

}  // namespace

void json_printer::name_file(std::string_view name) {
  file_.resize(json_string_max(name.size()));
  file_.resize(static_cast<std::size_t>(write_json_name(file_.data(), name) - file_.data()));
  data_head_ = "{\"type\":\"data\",\"file\":" + file_ + ",\"slot\":";
  alarm_head_ = "{\"type\":\"alarm\",\"file\":" + file_ + ",\"slot\":";
}

void json_printer::file_begin(std::string_view name) {
  name_file(name);
  json_object(out_, "file", file_).end();
}

void json_printer::cannot_open(std::string_view name) {
  name_file(name);
  json_object(out_, "cannot_open", file_).end();
}

void json_printer::run_end() {
  if (opt_.verbose) json_object(out_, "end", "null").end();
}

void json_printer::container(std::uint32_t number, std::uint64_t start, std::uint32_t length) {
  if (opt_.show_headers) json_object(out_, "container", file_)("number", number)("start", start)("size", length).end();
}

void json_printer::section(std::uint32_t tag, std::uint64_t start, std::uint32_t length) {
  if (!opt_.show_headers || (tag == tag_eof && !opt_.verbose)) return;
  json_object(out_, "section", file_)("tag", text{tag_name(tag)})("start", start)("size", length).end();
}

void json_printer::job(const job_header& h) {
  if (!opt_.show_headers) return;
  const char schedule_type = static_cast<char>(h.schedule & 0xff);
  char sha1[2 * digest_size + 2];
  char* p = sha1;
  *p++ = '"';
  for (std::size_t i = 0; i < digest_size; ++i) p = write_hex(p, h.digest[i], 2);
  *p++ = '"';
  json_object job(out_, "job", file_);
  job("job", text{h.name})("schedule_type", text{{&schedule_type, 1}})("schedule", text{h.schedule_text});
  job("serial", text{h.serial});
  const bool valid_zone = h.timezone_minutes == timezone_none || timezone_is_valid(h.timezone_minutes);
  if (valid_zone) {
    job("timezone_minutes", h.timezone_minutes);
  } else {
    job("timezone_minutes", nullptr);
  }
  job("sha1", raw{{sha1, sizeof sha1}});
  if (!valid_zone) problem_member(out_, bad_timezone_message(), static_cast<std::uint32_t>(h.timezone_minutes));
  job.end();
}

// Keys are unique within a table: an identifier is kept only when it is not empty, not taken by
// an earlier channel and not of the form "#<digits>", which is the form of every other key.
void json_printer::channel_keys(const data_header& h) {
  keys_.clear();
  key_ends_.clear();
  key_ends_.reserve(h.channels.size());
  std::unordered_set<std::string_view> seen;
  std::size_t side_room = 0;
  char buffer[key_max];
  for (std::uint32_t j = 0; j < h.channels.size(); ++j) {
    const std::string_view identifier = h.channels[j].identifier;
    const bool own = !identifier.empty() && !has_index_form(identifier) && seen.insert(identifier).second;
    char* p = buffer;
    if (own) {
      p = write_json_latin1(p, identifier);
    } else {
      p = put(p, "\"#");
      p = write_u32(p, j);
      *p++ = '"';
    }
    *p++ = ':';
    keys_.append(buffer, p);
    key_ends_.push_back(static_cast<std::uint32_t>(keys_.size()));
    side_room += 1 + static_cast<std::size_t>(p - buffer) + side_value_max;
  }
  for (side_members* side : {&status_, &offsets_, &prefixes_}) side->buffer.resize(side_room);
  value_dates_.assign(h.channels.size(), date_cache('-'));
}

void json_printer::data_header_read(const data_header& h) {
  if (h.channels_fit) channel_keys(h);
  if (!opt_.show_headers) return;
  const record_geometry& g = h.geometry;
  json_object header(out_, "data_header", file_);
  header("oldest", g.oldest)("newest", g.newest)("bytes_per_record", g.bytes_per_record)("datapoints", h.channel_count);
  if (!h.channels_fit) {
    header("channels", nullptr);
  } else {
    output& out = header.open("channels");
    out.put('[');
    for (std::uint32_t j = 0; j < h.channels.size(); ++j) {
      const channel_entry& c = h.channels[j];
      const std::uint32_t key_begin = j == 0 ? 0 : key_ends_[j - 1];
      char name[16 + 8];  // the name and its extension, as the channel line shows them
      std::memcpy(name, c.name.data(), c.name.size());
      std::memcpy(name + c.name.size(), c.name_extension.data(), c.name_extension.size());
      if (j > 0) out.put(',');
      json_object channel(out);
      channel("index", j)("key", raw{std::string_view(keys_).substr(key_begin, key_ends_[j] - key_begin - 1)});
      channel("identifier", text{c.identifier})("name", text{{name, c.name.size() + c.name_extension.size()}});
      channel("units", text{c.units})("format", text{c.format_field})("prefix", c.datapoint_prefix);
      channel.end();
    }
    out.put(']');
  }
  header.end();
}

void json_printer::alarm_header_read(const record_geometry& g) {
  if (!opt_.show_headers) return;
  json_object(out_, "alarm_header", file_)("oldest", g.oldest)("newest", g.newest)("bytes_per_record",
                                                                                    g.bytes_per_record)
      .end();
}

void json_printer::area_begin(const area_info& a) {
  json_object(out_, "area", file_)("tag", text{tag_name(area_tag(a.kind))})("start", a.start)("size", a.length)(
      "records", a.count)
      .end();
}

namespace {

// A record's place, verbose prefix and time, after its "slot": room record_head_max.
char* record_head(char* p, std::uint32_t slot, std::uint64_t position, const std::uint16_t* prefix,
                  std::uint64_t timestamp, date_cache& dates) {
  p = write_u32(p, slot);
  p = put(p, ",\"at\":");
  p = write_u64(p, position);
  if (prefix != nullptr) {
    p = put(p, ",\"prefix\":");
    p = write_u32(p, *prefix);
  }
  p = put(p, ",\"time\":");
  p = write_json_timestamp(p, timestamp, dates);
  p = put(p, ",\"time_us\":");
  return write_u64(p, timestamp);
}

}  // namespace

[[gnu::always_inline]] inline void json_printer::data_record_begin(const data_record_head& h) {
  out_.write(data_head_);
  char* p = record_head(out_.reserve(record_head_max), h.slot, h.position, opt_.verbose ? &h.prefix : nullptr,
                        h.timestamp, record_dates_);
  out_.commit(put(p, ",\"values\":{"));
  first_value_ = true;
  status_.size = offsets_.size = prefixes_.size = 0;
}

// Inlined into the decoder's loop: this is the innermost step of the output.
[[gnu::always_inline]] inline void json_printer::datapoint_value(const datapoint& d) {
  const std::uint32_t key_begin = d.channel == 0 ? 0 : key_ends_[d.channel - 1];
  const std::string_view key(keys_.data() + key_begin, key_ends_[d.channel] - key_begin);
  auto side = [&](side_members& s) {
    char* q = s.buffer.data() + s.size;
    *q++ = ',';
    return put(q, key);
  };
  if (d.kind == value_kind::named_status || d.kind == value_kind::raw) {
    char* q = side(status_);
    *q++ = '"';
    if (d.kind == value_kind::named_status) {
      q = put(q, status_name(d.status));
    } else {
      *q++ = '?';
      q = write_hex(q, d.raw(), 8);
    }
    *q++ = '"';
    status_.size = static_cast<std::size_t>(q - status_.buffer.data());
  } else {
    char* p = out_.reserve(datapoint_json_max);
    if (!first_value_) *p++ = ',';
    first_value_ = false;
    p = put(p, key);
    switch (d.kind) {
      case value_kind::real: p = write_json_float(p, d.real()); break;
      case value_kind::integer: p = write_i32(p, d.integer()); break;
      case value_kind::text: p = write_json_latin1(p, d.text()); break;
      case value_kind::timestamp: p = write_json_timestamp(p, d.time_us(), value_dates_[d.channel]); break;
      case value_kind::duration: p = write_json_duration(p, d.time_us()); break;
      case value_kind::named_status:
      case value_kind::raw: break;
    }
    out_.commit(p);
  }
  if (d.has_offset) offsets_.size = static_cast<std::size_t>(write_u32(side(offsets_), d.offset_us) - offsets_.buffer.data());
  if (opt_.verbose) prefixes_.size = static_cast<std::size_t>(write_u32(side(prefixes_), d.prefix) - prefixes_.buffer.data());
}

void json_printer::close_side_members(std::string_view name, side_members& side) {
  if (side.size == 0) return;
  out_.write(",\"");
  out_.write(name);
  out_.write("\":{");
  out_.write({side.buffer.data() + 1, side.size - 1});  // after the first piece's comma
  out_.put('}');
}

[[gnu::always_inline]] inline void json_printer::data_record_end(record_fault fault, std::uint16_t fault_value) {
  out_.put('}');
  close_side_members("status", status_);
  close_side_members("offsets_us", offsets_);
  close_side_members("prefixes", prefixes_);
  if (fault != record_fault::none) problem_member(out_, describe(fault), fault_value);
  out_.write("}\n");
}

void json_printer::alarm(const alarm_record& a) {
  out_.write(alarm_head_);
  char* p = record_head(out_.reserve(record_head_max + json_string_max(a.text.size())), a.slot, a.position,
                        opt_.verbose ? &a.prefix : nullptr, a.timestamp, record_dates_);
  p = put(p, ",\"alarm\":");
  p = write_u32(p, a.number);
  p = put(p, ",\"transition\":");
  p = write_u32(p, a.transition);
  p = put(p, ",\"text\":");
  p = write_json_latin1(p, a.text);
  out_.commit(put(p, "}\n"));
}

void json_printer::diagnostic(const problem& p) {
  const message m(p);
  if (m.to_standard_error()) return out_.error_text(standard_error_line(p));
  json_object object(out_, "problem", file_);
  object("message", text{m.words()});
  if (m.value_digits() > 0) object("value", p.value);
  if (m.tail() != message_tail::none) object("at", p.at);
  if (m.tail() == message_tail::at_read) object("read", p.read)("expected", p.expected);
  if (m.tail() == message_tail::at_missing) object("container", p.container)("missing", p.missing);
  if (m.shows_slot()) object("slot", p.slot);
  if (p.kind == problem_kind::indexes_beyond_capacity) {
    object("oldest", p.oldest)("newest", p.newest)("capacity", p.capacity);
  }
  object.end();
}

template class decoding_printer<json_printer>;

}  // namespace kwz
