#include "report/json_printer.h"

#include <cstring>

#include "logfile/record_decoder.h"
#include "render/json_text.h"
#include "render/number_format.h"
#include "render/put.h"
#include "report/json_object.h"
#include "report/messages.h"

namespace kwz {

namespace {

// Room for one value in the "values" member: a comma, the longest key (an identifier of 16
// control bytes, and ':') with the bytes its copy may write after it, and the longest value (a
// text of 255 control bytes).
constexpr std::size_t key_max = json_string_max(16) + 1;
constexpr std::size_t datapoint_json_max = 1 + key_max + json_row_format::key_padding + json_string_max(255);
static_assert(datapoint_json_max <= output::reserve_max);
static_assert(json_float_max <= json_string_max(255) && json_time_max <= json_string_max(255));
// Room per channel in a side member: a comma, its key and the longest of its values there
// ("Discontinuity" between quotes, 15 bytes; a 32-bit offset, 10).
constexpr std::size_t side_value_max = 15;

// A key (json_row_format::keys) in moves of 16 bytes, which may write up to key_padding bytes after it.
inline char* put_key(char* p, const char* key, std::size_t size) {
  for (std::size_t i = 0; i < size; i += 16) std::memcpy(p + i, key + i, 16);
  return p + size;
}

// Room for a record's head after its "slot": the numbers, the verbose prefix and the time.
constexpr std::size_t record_head_max = 160;
static_assert(record_head_max + json_string_max(245) <= output::reserve_max);  // an alarm's text

// A record's time in another clock than the logger's: "time" with its suffix, "time_us" as
// stored, and under UTC "time_utc_us" (null where the offset is not known).
char* clock_time(char* p, std::uint64_t timestamp, const json_row_format& r, date_cache& dates) {
  p = put(p, ",\"time\":");
  p = write_clock_json_timestamp(p, timestamp, dates, r.clock);
  p = put(p, ",\"time_us\":");
  p = write_time_count(p, timestamp);
  if (!r.utc_member) return p;
  p = put(p, ",\"time_utc_us\":");
  return r.clock.converts() ? write_time_count(p, stored_to_utc(timestamp, r.clock.minutes())) : put(p, "null");
}

// A record's place, verbose prefix and time, after its "slot": room record_head_max.
template <bool Clocked>
char* record_head(char* p, std::uint32_t slot, std::uint64_t position, const std::uint16_t* prefix,
                  std::uint64_t timestamp, const json_row_format& r, date_cache& dates) {
  p = write_u32(p, slot);
  p = put(p, ",\"at\":");
  p = write_u64(p, position);
  if (prefix != nullptr) {
    p = put(p, ",\"prefix\":");
    p = write_u32(p, *prefix);
  }
  if constexpr (Clocked) return clock_time(p, timestamp, r, dates);
  p = put(p, ",\"time\":");
  p = write_json_timestamp(p, timestamp, dates);
  p = put(p, ",\"time_us\":");
  return write_time_count(p, timestamp);
}

// Writes records as JSON objects: the record decoder's visitor. A data record's object, e.g.
//   {"type":"data","file":"f.kwz","slot":7,"at":1148,"time":"2026-12-01T08:20:00.000250",
//    "time_us":1196497200000250,"values":{"CH1":22.0,...},"status":{"CH2":"Overrange"}}
// is its head, the values of the datapoints that hold one, then the side members gathered on
// the way ("status", "offsets_us", with -v "prefixes"), then a fault's "problem".
// Clocked: the area's times are in another clock than the logger's (a suffix, or UTC), decided
// once per record, outside the decoder.
template <bool Clocked>
class json_record_writer {
 public:
  json_record_writer(output& out, json_row_format& records) : out_(out), r_(records) {}

  void diagnostic(const problem& p) { problem_object(out_, r_.file, p); }

  // The "values" member's '{' comes with its first value, as the separator that the others
  // have as a comma; data_record_end writes it for a record without values.
  void data_record_begin(const data_record_head& h) {
    out_.write(r_.data_head);
    char* p = record_head<Clocked>(out_.reserve(record_head_max), h.slot, h.position, r_.verbose ? &h.prefix : nullptr,
                          h.timestamp, r_, r_.record_dates);
    out_.commit(put(p, ",\"values\":"));
    separator_ = '{';
    r_.status.size = r_.offsets.size = r_.prefixes.size = 0;
  }

  [[gnu::always_inline]] void datapoint_value(const datapoint& d) {
    const json_row_format::key_place place = r_.key_places[d.channel];
    const char* const key = r_.keys.data() + place.begin;
    auto side = [&](json_row_format::side_members& s) {
      char* q = s.buffer.data() + s.size;
      *q++ = ',';
      return put_key(q, key, place.size);
    };
    if (d.kind == value_kind::named_status || d.kind == value_kind::raw) {
      json_row_format::side_members& status = r_.status;
      char* q = side(status);
      *q++ = '"';
      if (d.kind == value_kind::named_status) {
        q = put(q, status_name(d.status));
      } else {
        *q++ = '?';
        q = write_hex(q, d.raw(), 8);
      }
      *q++ = '"';
      status.size = static_cast<std::size_t>(q - status.buffer.data());
    } else {
      char* p = out_.reserve(datapoint_json_max);
      *p++ = separator_;
      separator_ = ',';
      p = put_key(p, key, place.size);
      switch (d.kind) {
        case value_kind::real: p = write_json_float(p, d.real()); break;
        case value_kind::integer: p = write_i32(p, d.integer()); break;
        case value_kind::text: p = write_json_latin1(p, d.text()); break;
        case value_kind::timestamp:
          if constexpr (Clocked) {
            p = write_clock_json_timestamp(p, d.time_us(), r_.value_dates[d.channel], r_.clock);
          } else {
            p = write_json_timestamp(p, d.time_us(), r_.value_dates[d.channel]);
          }
          break;
        case value_kind::duration: p = write_json_duration(p, d.time_us()); break;
        case value_kind::named_status:
        case value_kind::raw: break;
      }
      out_.commit(p);
    }
    if (d.has_offset) {
      r_.offsets.size = static_cast<std::size_t>(write_u32(side(r_.offsets), d.offset_us) - r_.offsets.buffer.data());
    }
    if (r_.verbose) {
      r_.prefixes.size = static_cast<std::size_t>(write_u32(side(r_.prefixes), d.prefix) - r_.prefixes.buffer.data());
    }
  }

  [[gnu::always_inline]] void data_record_end(record_fault fault, std::uint16_t fault_value) {
    if (separator_ == '{') out_.put('{');
    out_.put('}');
    side_member("status", r_.status);
    side_member("offsets_us", r_.offsets);
    side_member("prefixes", r_.prefixes);
    if (fault != record_fault::none) problem_member(out_, fault_problem(fault, fault_value));
    out_.write("}\n");
  }

  void alarm(const alarm_record& a) {
    out_.write(r_.alarm_head);
    char* p = record_head<Clocked>(out_.reserve(record_head_max + json_string_max(a.text.size())), a.slot, a.position,
                          r_.verbose ? &a.prefix : nullptr, a.timestamp, r_, r_.record_dates);
    p = put(p, ",\"alarm\":");
    p = write_u32(p, a.number);
    p = put(p, ",\"transition\":");
    p = write_u32(p, a.transition);
    p = put(p, ",\"text\":");
    p = write_json_latin1(p, a.text);
    out_.commit(put(p, "}\n"));
  }

 private:
  void side_member(std::string_view name, const json_row_format::side_members& side) {
    if (side.size == 0) return;
    out_.write(",\"");
    out_.write(name);
    out_.write("\":{");
    out_.write({side.buffer.data() + 1, side.size - 1});  // after the first piece's comma
    out_.put('}');
  }

  output& out_;
  json_row_format& r_;
  char separator_ = '{';  // before the record's next value: '{' until one has been written
};
static_assert(record_visitor<json_record_writer<false>>);

}  // namespace

void json_row_format::data_record(output& out, std::span<const std::uint8_t> record, const data_header& h,
                                  record_place place) {
  if (clocked) {
    json_record_writer<true> writer(out, *this);
    return decode_data_record(record, h, place, writer);
  }
  json_record_writer<false> writer(out, *this);
  decode_data_record(record, h, place, writer);
}

void json_row_format::alarm_record(output& out, std::span<const std::uint8_t> record, record_place place) {
  if (clocked) {
    json_record_writer<true> writer(out, *this);
    return decode_alarm_record(record, place, writer);
  }
  json_record_writer<false> writer(out, *this);
  decode_alarm_record(record, place, writer);
}

json_printer::json_printer(output& out, const print_options& options) : record_printer(out, options) {
  row_format_.verbose = shown_.record_detail;
  out.escape_c1_for_json();  // on a terminal
  row_format_.utc_member = options.clock == time_clock::utc;
}

void json_printer::name_file(std::string_view name) {
  row_format_.file = json_name(name);
  const std::string& file = row_format_.file;
  row_format_.data_head = "{\"type\":\"data\",\"file\":" + file + ",\"slot\":";
  row_format_.alarm_head = "{\"type\":\"alarm\",\"file\":" + file + ",\"slot\":";
}

void json_printer::source_named(std::string_view file, std::string_view logger) {
  name_file(file);
  const std::string named = row_format_.file + ",\"logger\":" + json_name(logger);
  row_format_.data_head = "{\"type\":\"data\",\"file\":" + named + ",\"slot\":";
  row_format_.alarm_head = "{\"type\":\"alarm\",\"file\":" + named + ",\"slot\":";
}

void json_printer::file_begun(std::string_view name) {
  name_file(name);
  json_object(out_, "file", row_format_.file).end();
}

void json_printer::cannot_open(std::string_view name) {
  name_file(name);
  json_object(out_, "cannot_open", row_format_.file).end();
}

void json_printer::show_run_end() { json_object(out_, "end", "null").end(); }

void json_printer::show_container(std::uint32_t number, std::uint64_t start, std::uint32_t length) {
  json_object(out_, "container", row_format_.file)
      .number("number", number)
      .number("start", start)
      .number("size", length)
      .end();
}

void json_printer::show_section(std::uint32_t tag, std::uint64_t start, std::uint32_t length) {
  json_object(out_, "section", row_format_.file)
      .text("tag", tag_name(tag))
      .number("start", start)
      .number("size", length)
      .end();
}

void json_printer::show_job(const job_header& h) {
  const char schedule_type = static_cast<char>(h.schedule & 0xff);
  char sha1[2 * digest_size + 2];
  char* p = sha1;
  *p++ = '"';
  p = write_hex_bytes(p, h.digest, digest_size);
  *p++ = '"';
  json_object job(out_, "job", row_format_.file);
  job.text("job", h.name).text("schedule_type", {&schedule_type, 1}).text("schedule", h.schedule_text);
  job.text("serial", h.serial);
  const bool valid_zone = h.timezone != timezone_state::bad;
  if (valid_zone) {
    job.number("timezone_minutes", h.timezone_minutes);
  } else {
    job.null("timezone_minutes");
  }
  job.json("sha1", {sha1, sizeof sha1});
  if (!valid_zone) problem_member(out_, problem::bad_timezone(h.timezone_minutes));
  job.end();
}

void json_printer::use_data_header(const data_header& h) {
  if (!h.channels_fit) return;
  row_format_.keys.clear();
  row_format_.key_places.clear();
  row_format_.key_places.reserve(h.keys.size());
  std::size_t side_room = json_row_format::key_padding;
  char buffer[key_max];
  for (const std::string& key : h.keys) {
    char* p = write_json_latin1(buffer, key);
    *p++ = ':';
    const auto size = static_cast<std::uint32_t>(p - buffer);
    row_format_.key_places.push_back({static_cast<std::uint32_t>(row_format_.keys.size()), size});
    row_format_.keys.append(buffer, p);
    side_room += 1 + size + side_value_max;
  }
  row_format_.keys.append(json_row_format::key_padding, ' ');
  for (json_row_format::side_members* side : {&row_format_.status, &row_format_.offsets, &row_format_.prefixes}) {
    side->buffer.resize(side_room);
  }
  row_format_.value_dates.assign(h.channels.size(), date_cache('-'));
}

void json_printer::show_data_header(const data_header& h) {
  const record_geometry& g = h.geometry;
  json_object header(out_, "data_header", row_format_.file);
  header.number("oldest", g.oldest).number("newest", g.newest).number("bytes_per_record", g.bytes_per_record);
  header.number("datapoints", h.channel_count);
  if (!h.channels_fit) {
    header.null("channels");
  } else {
    output& out = header.open("channels");
    out.put('[');
    for (std::uint32_t j = 0; j < h.channels.size(); ++j) {
      const channel_entry& c = h.channels[j];
      const json_row_format::key_place place = row_format_.key_places[j];
      if (j > 0) out.put(',');
      json_object channel(out);
      channel.number("index", j).json("key", std::string_view(row_format_.keys).substr(place.begin, place.size - 1));
      channel.text("identifier", c.identifier).text("name", h.names[j]);
      channel.text("units", c.units).text("format", c.format_field).number("prefix", c.datapoint_prefix);
      channel.end();
    }
    out.put(']');
  }
  header.end();
}

void json_printer::show_alarm_header(const record_geometry& g) {
  json_object(out_, "alarm_header", row_format_.file)
      .number("oldest", g.oldest)
      .number("newest", g.newest)
      .number("bytes_per_record", g.bytes_per_record)
      .end();
}

void json_printer::area_begin(const area_info& a) {
  row_format_.clock = area_clock(options_.clock, a.zone);
  row_format_.clocked = row_format_.clock.clock() != time_clock::logger || row_format_.utc_member;
  json_object area(out_, "area", row_format_.file);
  area.text("tag", tag_name(area_tag(a.kind))).number("start", a.start).number("size", a.length);
  area.number("records", a.count);
  if (options_.clock != time_clock::logger) {
    // The clock its times are in, and the offset used: the logger's clock where none is known.
    area.text("clock", clock_word(row_format_.clock.clock()));
    if (row_format_.clock.clock() == time_clock::logger) {
      area.null("offset_minutes");
    } else {
      area.number("offset_minutes", row_format_.clock.minutes());
    }
  }
  area.end();
}

void json_printer::show_problem(const problem& p) { problem_object(out_, row_format_.file, p); }

}  // namespace kwz
