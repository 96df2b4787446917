#include "report/text_printer.h"

#include <cstring>

#include "logfile/record_decoder.h"
#include "render/terminal_text.h"
#include "report/emit.h"
#include "report/messages.h"

namespace kwz {

namespace {

constexpr std::string_view alarm_heading = "\"Timestamp\",\"Num\",\"Transition\",\"Text\"\n";

// A text between double quotes; control and non-ASCII bytes become spaces. size + 2 bytes.
char* write_quoted(char* p, std::string_view text) {
  *p++ = '"';
  // One byte out for each byte in keeps the size + 2 bound exact; 0x7f is copied unchanged.
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    *p++ = (b < 0x20 || b >= 0x80) ? ' ' : c;
  }
  *p++ = '"';
  return p;
}

// Room for one datapoint's text: ", ", the verbose prefix and time offset, and the longest
// value (a text of 255 bytes between quotes).
constexpr std::size_t datapoint_text_max = 2 + 5 + time_text_max + 257;
// datapoint_value reserves this much once and then writes without further checks, so the sum must
// stay within what one reserve allows.
static_assert(datapoint_text_max <= output::reserve_max);
// The 257 bytes were counted for a quoted text; a float or timestamp value written in the same
// place must fit in them too.
static_assert(float_text_max <= 257 && time_text_max <= 257);

// A diagnostic's text form (write_problem_text), with nothing before or after.
void problem_words(output& out, const problem& p) { out.commit(write_problem_text(out.reserve(message_text_max), p)); }

// "    8: ": a record's slot before its line in verbose output.
void record_index(output& out, std::uint32_t slot) { emit(out, dec{slot, 5}, ": "); }

// Writes records as text lines: the record decoder's visitor. A data record's line, e.g. with -v
//   "    5: 0880,2026/12/01 08:00:00.0003, 0411,21.50, 0421,-1500"
// is its head (index and prefix with -v, the timestamp), then per datapoint ", " (with -v its
// prefix, and in a kind-6 record its time offset "T+1.5000,") and the value; a fault ends it.
// Converts: the area's clock shifts its times (UTC), decided once per record, outside the decoder.
template <bool Converts>
class text_record_writer {
 public:
  text_record_writer(output& out, text_row_format& records) : out_(out), r_(records) {}

  void diagnostic(const problem& p) { write_problem_line(out_, p, r_.verbose); }

  void data_record_begin(const data_record_head& h) {
    if (r_.verbose) prefixed_index(h.slot, h.prefix);
    out_.commit(write_record_time(out_.reserve(time_text_max), h.timestamp));
  }

  [[gnu::always_inline]] void datapoint_value(const datapoint& d) {
    text_row_format::channel_form& form = r_.forms[d.channel];
    char* p = out_.reserve(datapoint_text_max);
    *p++ = ',';
    *p++ = ' ';
    if (r_.verbose) {
      p = write_hex4(p, d.prefix);
      *p++ = ',';
      if (d.has_offset) p = write_time_offset(p, d.offset_us);
    }
    switch (d.kind) {
      case value_kind::real: p = write_float(p, d.real(), form.real); break;
      case value_kind::integer: p = write_i32(p, d.integer()); break;
      case value_kind::text: p = write_quoted(p, d.text()); break;
      case value_kind::timestamp:
        if constexpr (Converts) {
          p = write_clock_timestamp(p, d.time_us(), form.time, form.dates, r_.clock);
        } else {
          p = write_timestamp(p, d.time_us(), form.time, form.dates);
        }
        break;
      case value_kind::duration: p = write_duration(p, d.time_us()); break;
      case value_kind::named_status: {
        const std::string_view name = status_name(d.status);
        std::memcpy(p, name.data(), name.size());
        p += name.size();
        break;
      }
      case value_kind::raw:
        *p++ = '?';
        p = write_hex(p, d.raw(), 8);
        break;
    }
    out_.commit(p);
  }

  void data_record_end(record_fault fault, std::uint16_t fault_value) {
    // The fault's words follow directly after the last value written. The line is ended in either
    // case, so a record cut short does not run into the next one.
    if (fault != record_fault::none) problem_words(out_, fault_problem(fault, fault_value));
    out_.put('\n');
  }

  // An alarm's line: "2026/12/01 08:10:00.0000,ALARM1,1,"Door open"" (with -v, "    2: 2670," first).
  void alarm(const alarm_record& a) {
    if (r_.verbose) prefixed_index(a.slot, a.prefix);
    out_.commit(write_record_time(out_.reserve(time_text_max), a.timestamp));
    emit(out_, ",ALARM", dec{a.number}, ',', dec{a.transition}, ',');
    // An alarm record holds at most 2^32 bytes, but its length byte bounds the text to 245.
    char* p = write_quoted(out_.reserve(a.text.size() + 3), a.text);
    *p++ = '\n';
    out_.commit(p);
  }

 private:
  // A record's own time, shifted under the UTC clock.
  char* write_record_time(char* p, std::uint64_t t) {
    if constexpr (Converts) return write_clock_timestamp(p, t, time_form::full, r_.record_dates, r_.clock);
    return write_timestamp(p, t, time_form::full, r_.record_dates);
  }

  void prefixed_index(std::uint32_t slot, std::uint16_t prefix) {
    record_index(out_, slot);
    // Four hex digits and the comma take 5 of the 8 bytes reserved. Slot 5 with prefix 0x0880
    // gives "    5: 0880,".
    char* q = write_hex4(out_.reserve(8), prefix);
    *q++ = ',';
    out_.commit(q);
  }

  output& out_;
  text_row_format& r_;
};
static_assert(record_visitor<text_record_writer<false>>);

void timezone_line(output& out, std::int32_t minutes, timezone_state state) {
  if (state == timezone_state::none) return emit(out, "Timezone:    none\n");
  if (state == timezone_state::bad) {
    emit(out, "Timezone:    ");
    problem_words(out, problem::bad_timezone(minutes));
    return out.put('\n');
  }
  const auto magnitude = static_cast<std::uint32_t>(minutes < 0 ? -minutes : minutes);
  emit(out, "Timezone:    ", minutes < 0 ? '-' : '+', dec{magnitude / 60}, ':', dec{magnitude % 60, 2, '0'}, '\n');
}

void channel_line(output& out, std::uint32_t index, const channel_entry& c, std::string_view name) {
  emit(out, "  ", dec{index, 2}, ": ", file_text{c.identifier}, "  name:\"", file_text{name}, "\"  units:\"",
       file_text{c.units}, "\"  fmt:\"", file_text{c.format_field}, "\"  prefix:0x", hex{c.datapoint_prefix, 4}, "\n");
}

void geometry_lines(output& out, const record_geometry& g) {
  emit(out, "Oldest record:      0x", hex{g.oldest}, "\n");
  emit(out, "Newest record:      0x", hex{g.newest}, "\n");
  emit(out, "Bytes/record:       0x", hex{g.bytes_per_record}, "\n");
}

// The column heading: "Timestamp", then each chosen channel's name and extension, with its units
// in parentheses when it has any. It grows with the table, whose length a DHDR's 1 MiB bounds.
// On a terminal the names and units show their control bytes as stand-ins.
std::string heading_line(const data_header& h, bool terminal) {
  const auto text = [terminal](std::string_view t) { return terminal ? terminal_latin1(t) : std::string(t); };
  std::string heading = "\"Timestamp\"";
  for (const std::uint32_t j : h.chosen) {
    const channel_entry& c = h.channels[j];
    heading.append(",\"").append(text(h.names[j]));
    if (!c.units.empty()) heading.append(" (").append(text(c.units)).append(")");
    heading.append("\"");
  }
  heading.append("\n");
  return heading;
}

}  // namespace

void write_problem_line(output& out, const problem& p, bool verbose) {
  const message_form& form = form_of(p.kind);
  if (form.place == message_place::after_blank_line) out.put('\n');
  // Even with verbose, the slot is printed only for kinds of problem whose form shows one.
  if (form.shows(member::slot) && verbose) record_index(out, p.slot);
  problem_words(out, p);
  out.put('\n');
}

void text_row_format::data_record(output& out, std::span<const std::uint8_t> record, const data_header& h,
                                  record_place place) {
  if (clock.converts()) {
    text_record_writer<true> writer(out, *this);
    return decode_data_record(record, h, place, writer);
  }
  text_record_writer<false> writer(out, *this);
  decode_data_record(record, h, place, writer);
}

void text_row_format::alarm_record(output& out, std::span<const std::uint8_t> record, record_place place) {
  if (clock.converts()) {
    text_record_writer<true> writer(out, *this);
    return decode_alarm_record(record, place, writer);
  }
  text_record_writer<false> writer(out, *this);
  decode_alarm_record(record, place, writer);
}

text_printer::text_printer(output& out, const print_options& options) : record_printer(out, options) {
  row_format_.verbose = shown_.record_detail;
}

void text_printer::file_begun(std::string_view name) {
  if (shown_.structure) {
    emit(out_, "\nFile name: ", name_text{name}, "\n");
  } else {
    emit(out_, "\n");
  }
}

void text_printer::history_logger(std::string_view logger) { emit(out_, "\nLogger: ", file_text{logger}, "\n"); }

void text_printer::cannot_open(std::string_view name) {
  emit(out_, "\n? Cannot open ", name_text{name}, " for read\n");
}

void text_printer::show_run_end() { emit(out_, "--End--\n"); }

void text_printer::show_container(std::uint32_t number, std::uint64_t start, std::uint32_t length) {
  emit(out_, "\nQZQZ #", dec{number}, " start: 0x", file_pos{start}, " size: 0x", hex{length}, "\n");
}

void text_printer::show_section(std::uint32_t tag, std::uint64_t start, std::uint32_t length) {
  emit(out_, "\n", tag_name(tag), " start: 0x", file_pos{start}, " size: 0x", hex{length}, "\n");
}

void text_printer::show_job(const job_header& h) {
  const char schedule = static_cast<char>(h.schedule & 0xff);
  emit(out_, "Job:         ", file_text{h.name}, "\n");
  emit(out_, "Schedule:    ", file_text{{&schedule, 1}}, "  \"", file_text{h.schedule_text}, "\"\n");
  emit(out_, "Serial num:  ", file_text{h.serial}, "\n");
  timezone_line(out_, h.timezone_minutes, h.timezone);
  if (options_.clock != time_clock::logger) {
    const bool stated = h.timezone == timezone_state::valid;
    const std::optional<std::int32_t> zone = stated ? std::optional<std::int32_t>(h.timezone_minutes) : options_.zone;
    emit(out_, clock_job_line(options_.clock, zone, !stated && zone), "\n");
  }
  char digest[2 * digest_size];
  write_hex_bytes(digest, h.digest, digest_size);
  emit(out_, "SHA-1:       ", std::string_view(digest, sizeof digest), "\n");
}

void text_printer::use_data_header(const data_header& h) {
  if (!h.channels_fit) return;
  heading_ = heading_line(h, out_.terminal_out());
  row_format_.forms.clear();
  row_format_.forms.reserve(h.channels.size());
  for (const channel_entry& c : h.channels) {
    const std::string_view spec = shown_.formats ? c.format_spec : std::string_view();
    row_format_.forms.push_back({choose_float_form(spec), choose_time_form(spec), date_cache()});
  }
}

void text_printer::show_data_header(const data_header& h) {
  geometry_lines(out_, h.geometry);
  emit(out_, "DataPoints/record:  0x", hex{h.channel_count}, "\n");
  if (!h.channels_fit) return;
  emit(out_, "Channel map:\n");
  for (std::uint32_t j = 0; j < h.channels.size(); ++j) channel_line(out_, j, h.channels[j], h.names[j]);
}

void text_printer::show_alarm_header(const record_geometry& g) { geometry_lines(out_, g); }

void text_printer::area_begin(const area_info& a) {
  row_format_.clock = area_clock(options_.clock, a.zone);
  if (a.count == 0) {
    if (shown_.counts) emit(out_, "No records\n");
    return;
  }
  if (shown_.headings) {
    const std::string_view heading = a.kind == area_kind::data ? std::string_view(heading_) : alarm_heading;
    if (row_format_.clock.clock() == time_clock::logger) {
      emit(out_, heading);
    } else {
      // "Timestamp" then the clock: "Timestamp (UTC)", "Timestamp (UTC+01:00)".
      constexpr std::string_view timestamp = "\"Timestamp";
      emit(out_, timestamp, clock_heading(row_format_.clock), heading.substr(timestamp.size()));
    }
  }
  if (shown_.counts) emit(out_, dec{a.count}, " records\n");
}

void text_printer::show_problem(const problem& p) { write_problem_line(out_, p, shown_.record_detail); }

}  // namespace kwz
