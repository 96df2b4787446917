#include "report/text_printer.h"

#include <cstring>

#include "logfile/record_decoder.h"
#include "platform/error_text.h"
#include "report/emit.h"
#include "report/messages.h"

namespace kwz {

namespace {

constexpr std::string_view alarm_heading = "\"Timestamp\",\"Num\",\"Transition\",\"Text\"\n";

// A text between double quotes; control and non-ASCII bytes become spaces. size + 2 bytes.
char* write_quoted(char* p, std::string_view text) {
  *p++ = '"';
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
static_assert(datapoint_text_max <= output::reserve_max);
static_assert(float_text_max <= 257 && time_text_max <= 257);

void timezone_line(output& out, std::int32_t minutes) {
  if (minutes == -1) return emit(out, "Timezone:    none\n");
  if (minutes < -1439 || minutes > 1439) {
    return emit(out, "Timezone:    ?", hex{static_cast<std::uint32_t>(minutes), 8}, " Bad timezone\n");
  }
  const auto magnitude = static_cast<std::uint32_t>(minutes < 0 ? -minutes : minutes);
  emit(out, "Timezone:    ", minutes < 0 ? '-' : '+', dec{magnitude / 60}, ':', dec{magnitude % 60, 2, '0'}, '\n');
}

void channel_line(output& out, std::uint32_t index, const channel_entry& c) {
  emit(out, "  ", dec{index, 2}, ": ", c.identifier, "  name:\"", c.name, c.name_extension, "\"  units:\"", c.units,
       "\"  fmt:\"", c.format_field, "\"  prefix:0x", hex{c.datapoint_prefix, 4}, "\n");
}

// The column heading: "Timestamp", then each channel's name and extension, with its units in
// parentheses when it has any. It grows with the table, whose length a DHDR's 1 MiB bounds.
std::string heading_line(const data_header& h) {
  std::string heading = "\"Timestamp\"";
  for (const channel_entry& c : h.channels) {
    heading.append(",\"").append(c.name).append(c.name_extension);
    if (!c.units.empty()) heading.append(" (").append(c.units).append(")");
    heading.append("\"");
  }
  heading.append("\n");
  return heading;
}

}  // namespace

void text_printer::file_begin(std::string_view name) {
  if (opt_.show_headers) {
    emit(out_, "\nFile name: ", name, "\n");
  } else {
    emit(out_, "\n");
  }
}

void text_printer::cannot_open(std::string_view name) { emit(out_, "\n? Cannot open ", name, " for read\n"); }

void text_printer::run_end() {
  if (opt_.verbose) emit(out_, "--End--\n");
}

void text_printer::container(std::uint32_t number, std::uint64_t start, std::uint32_t length) {
  if (opt_.show_headers) emit(out_, "\nQZQZ #", dec{number}, " start: 0x", at{start}, " size: 0x", hex{length}, "\n");
}

void text_printer::section(std::uint32_t tag, std::uint64_t start, std::uint32_t length) {
  if (!opt_.show_headers || (tag == tag_eof && !opt_.verbose)) return;
  emit(out_, "\n", tag_name(tag), " start: 0x", at{start}, " size: 0x", hex{length}, "\n");
}

void text_printer::job(const job_header& h) {
  if (!opt_.show_headers) return;
  emit(out_, "Job:         ", h.name, "\n");
  emit(out_, "Schedule:    ", static_cast<char>(h.schedule & 0xff), "  \"", h.schedule_text, "\"\n");
  emit(out_, "Serial num:  ", h.serial, "\n");
  timezone_line(out_, h.timezone_minutes);
  emit(out_, "SHA-1:       ");
  for (std::size_t i = 0; i < digest_size; ++i) emit(out_, hex{h.digest[i], 2});
  emit(out_, "\n");
}

void text_printer::geometry_lines(const record_geometry& g) {
  emit(out_, "Oldest record:      0x", hex{g.oldest}, "\n");
  emit(out_, "Newest record:      0x", hex{g.newest}, "\n");
  emit(out_, "Bytes/record:       0x", hex{g.bytes_per_record}, "\n");
}

void text_printer::data_header_read(const data_header& h) {
  if (opt_.show_headers) {
    geometry_lines(h.geometry);
    emit(out_, "DataPoints/record:  0x", hex{h.channel_count}, "\n");
  }
  if (!h.channels_fit) return;
  if (opt_.show_headers) {
    emit(out_, "Channel map:\n");
    for (std::uint32_t j = 0; j < h.channels.size(); ++j) channel_line(out_, j, h.channels[j]);
  }
  heading_ = heading_line(h);
  forms_.clear();
  forms_.reserve(h.channels.size());
  for (const channel_entry& c : h.channels) {
    const std::string_view spec = opt_.ignore_format ? std::string_view() : c.format_spec;
    forms_.push_back({choose_float_form(spec), choose_time_form(spec), {}});
  }
}

void text_printer::alarm_header_read(const record_geometry& g) {
  if (opt_.show_headers) geometry_lines(g);
}

void text_printer::area_begin(const area_info& a) {
  if (a.count == 0) {
    if (opt_.verbose) emit(out_, "No records\n");
    return;
  }
  if (opt_.show_names) emit(out_, a.kind == area_kind::data ? std::string_view(heading_) : alarm_heading);
  if (opt_.verbose) emit(out_, dec{a.count}, " records\n");
}

void text_printer::data_record_read(std::span<const std::uint8_t> record, const data_header& header,
                                    record_place place) {
  decode_data_record(record, header, place, *this);
}

void text_printer::alarm_record_read(std::span<const std::uint8_t> record, record_place place) {
  decode_alarm_record(record, place, *this);
}

void text_printer::record_index(std::uint32_t slot) { emit(out_, dec{slot, 5}, ": "); }

[[gnu::always_inline]] inline void text_printer::data_record_begin(const data_record_head& h) {
  if (opt_.verbose) {
    record_index(h.slot);
    char* q = write_hex4(out_.reserve(8), h.prefix);
    *q++ = ',';
    out_.commit(q);
  }
  out_.commit(write_timestamp(out_.reserve(time_text_max), h.timestamp, time_form::full, record_dates_));
}

// Inlined into the decoder's loop: this is the innermost step of the output.
[[gnu::always_inline]] inline void text_printer::datapoint_value(const datapoint& d) {
  channel_form& form = forms_[d.channel];
  char* p = out_.reserve(datapoint_text_max);
  *p++ = ',';
  *p++ = ' ';
  if (opt_.verbose) {
    p = write_hex4(p, d.prefix);
    *p++ = ',';
    if (d.has_offset) p = write_time_offset(p, d.offset_us);
  }
  switch (d.kind) {
    case value_kind::real: p = write_float(p, d.real(), form.real); break;
    case value_kind::integer: p = write_i32(p, d.integer()); break;
    case value_kind::text: p = write_quoted(p, d.text()); break;
    case value_kind::timestamp: p = write_timestamp(p, d.time_us(), form.time, form.dates); break;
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

[[gnu::always_inline]] inline void text_printer::data_record_end(record_fault fault, std::uint16_t fault_value) {
  if (fault != record_fault::none) {
    const fault_message m = describe(fault);
    out_.put('?');
    if (m.value_digits > 0) emit(out_, hex{fault_value, m.value_digits});
    emit(out_, ' ', m.words);
  }
  out_.put('\n');
}

void text_printer::alarm(const alarm_record& a) {
  if (opt_.verbose) {
    record_index(a.slot);
    char* q = write_hex4(out_.reserve(8), a.prefix);
    *q++ = ',';
    out_.commit(q);
  }
  out_.commit(write_timestamp(out_.reserve(time_text_max), a.timestamp, time_form::full, record_dates_));
  emit(out_, ",ALARM", dec{a.number}, ',', dec{a.transition}, ',');
  // An alarm record holds at most 2^32 bytes, but its length byte bounds the text to 245.
  char* p = write_quoted(out_.reserve(a.text.size() + 3), a.text);
  *p++ = '\n';
  out_.commit(p);
}

void text_printer::diagnostic(const problem& p) {
  const message m(p);
  if (m.to_standard_error()) {
    std::string text = "? ";
    text.append(m.words()).append(": ").append(error_text(p.error)).append("\n");
    out_.error_text(text);
    return;
  }
  if (m.blank_line_before()) out_.put('\n');
  if (m.shows_slot() && opt_.verbose) record_index(p.slot);
  out_.put('?');
  if (m.value_digits() > 0) emit(out_, hex{p.value, m.value_digits()});
  emit(out_, ' ', m.words());
  switch (m.tail()) {
    case message_tail::none:
    case message_tail::system_reason: break;
    case message_tail::at: emit(out_, " (at 0x", at{p.at}, ")"); break;
    case message_tail::at_read:
      emit(out_, " (at 0x", at{p.at}, ", read 0x", at{p.read}, " bytes, expected 0x", at{p.expected}, ")");
      break;
    case message_tail::at_missing: emit(out_, " (at 0x", at{p.at}, ", 0x", at{p.missing}, " bytes missing)"); break;
  }
  out_.put('\n');
}

}  // namespace kwz
