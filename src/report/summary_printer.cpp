/*
 * Reduces each record area to its record count and the times of its first and last record.
 * area_begin clears the per-area state, each record handed in is decoded for its time alone,
 * keep_time stores that time, and area_end writes the result as a comma-separated line or a JSON
 * object. The file name and channel keys outlast an area, so they must be set before the area_end
 * that prints them. With every_record_ set, records must also arrive in order, since the first and
 * last are then told by arrival.
 */
#include "report/summary_printer.h"

#include "logfile/record_decoder.h"
#include "render/json_text.h"
#include "render/number_format.h"
#include "render/terminal_text.h"
#include "report/emit.h"
#include "report/json_object.h"
#include "report/messages.h"
#include "report/text_printer.h"

namespace kwz {

namespace {

// The decoder's visitor that keeps a record's time: a data record's head, an alarm's. A record
// whose prefix is bad has no time, and its diagnostic goes out as in the dump; a data record cut
// off at a datapoint keeps its time (its values are not shown).
class time_keeper {
 public:
  explicit time_keeper(log_events& events) : events_(events) {}

  void diagnostic(const problem& p) { events_.diagnostic(p); }
  void data_record_begin(const data_record_head& h) { time = h.timestamp; }
  void datapoint_value(const datapoint&) {}
  void data_record_end(record_fault, std::uint16_t) {}
  void alarm(const alarm_record& a) { time = a.timestamp; }

  // Stays empty unless the decoder reaches a record's head or an alarm, which is how the caller
  // learns that the time could not be read.
  std::optional<std::uint64_t> time;

 private:
  log_events& events_;
};
static_assert(record_visitor<time_keeper>);

// A text as one field of a comma-separated line: between double quotes, a quote doubled, control
// bytes as spaces (so that the line stays one line); other bytes as they are, but on a terminal
// DEL and the C1 controls as '?' (of a name, or of a file's Latin-1 text).
void append_field(std::string& line, std::string_view text, bool terminal = false, bool name = false) {
  std::string field = "\"";
  for (const char c : text) {
    if (c == '"') {
      field += "\"\"";
    } else {
      // Without the cast, bytes from 0x80 up would be negative where char is signed and would turn
      // into spaces.
      field += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
  }
  field += '"';
  if (terminal) field = name ? terminal_name(field) : terminal_latin1(field);
  line += field;
}

}  // namespace

namespace {

// The other options keep their defaults, so the base printer holds back structure lines and the
// end marker, leaving the area lines and diagnostics.
print_options in_clock(time_clock clock) {
  print_options o;
  o.clock = clock;
  return o;
}

}  // namespace

summary_printer::summary_printer(output& out, bool json, bool every_record, time_clock clock)
    : printer(out, in_clock(clock)), json_(json), every_record_(every_record) {
  if (json) out.escape_c1_for_json();  // on a terminal
}

void summary_printer::file_begun(std::string_view name) {
  name_ = name;
  json_name_ = json_name(name);
}

void summary_printer::cannot_open(std::string_view name) {
  if (json_) {
    json_object(out_, "cannot_open", json_name(name)).end();
  } else {
    emit(out_, "? Cannot open ", name_text{name}, " for read\n");
  }
}

void summary_printer::use_data_header(const data_header& h) {
  // Runs although headers are not shown, because data_header_read calls it before testing
  // shown_.structure. A table that does not fit leaves the earlier keys in place.
  if (h.channels_fit) keys_ = h.keys;
}

void summary_printer::show_problem(const problem& p) {
  if (json_) {
    problem_object(out_, json_name_, p);
  } else {
    write_problem_line(out_, p, false);
  }
}

void summary_printer::area_begin(const area_info& a) {
  area_ = a;
  handed_out_ = 0;
  clock_ = area_clock(options_.clock, a.zone);
  first_.reset();
  last_.reset();
}

void summary_printer::data_record_read(std::span<const std::uint8_t> record, const data_header& h,
                                       record_place place) {
  // A fresh visitor for each record, so that one with a bad prefix yields no time instead of the
  // previous record's.
  time_keeper visitor(*this);
  decode_data_record(record, h, place, visitor);
  keep_time(place, visitor.time);
}

void summary_printer::alarm_record_read(std::span<const std::uint8_t> record, record_place place) {
  time_keeper visitor(*this);
  decode_alarm_record(record, place, visitor);
  keep_time(place, visitor.time);
}

// With every_record_, times 10, none, 30 give first 10, last 30 and a count of 3; had the third
// been unreadable, last would be empty, not 10. Otherwise the slot decides, whatever the order of
// arrival.
void summary_printer::keep_time(record_place place, std::optional<std::uint64_t> time) {
  if (every_record_) {
    if (handed_out_++ == 0) first_ = time;
    last_ = time;
    return;
  }
  // Keeps count - 1 below from wrapping around.
  if (area_.count == 0) return;
  // Two separate tests, since in an area of one record the same slot is both first and last.
  if (place.slot == area_.slot_of(0)) first_ = time;
  if (place.slot == area_.slot_of(area_.count - 1)) last_ = time;
}

void summary_printer::area_end(const area_info& a) {
  if (json_) {
    json_line(a);
  } else {
    text_line(a);
  }
}

void summary_printer::text_line(const area_info& a) {
  std::string line;
  append_field(line, name_, out_.terminal_out(), true);
  line.append(",").append(tag_name(area_tag(a.kind))).append(",");
  char number[24];
  line.append(number, write_u32(number, counted(a)));
  for (const std::optional<std::uint64_t>& time : {first_, last_}) {
    line += ',';
    // The comma is already written, so an empty area keeps its columns: a count of 0 and one key
    // give 0,,,"CH1".
    if (counted(a) == 0) continue;
    if (!time) {
      line += '?';
      continue;
    }
    char text[time_text_max];
    line.append(text, write_clock_timestamp(text, *time, time_form::full, text_dates_, clock_));
  }
  if (a.kind == area_kind::data) {
    for (const std::string& key : keys_) {
      line += ',';
      append_field(line, key, out_.terminal_out());
    }
  }
  line += '\n';
  out_.write(line);
}

// A null time stands both for an empty area and for a record without a readable time; "records"
// tells them apart.
void summary_printer::json_line(const area_info& a) {
  json_object object(out_, "summary", json_name_);
  object.text("tag", tag_name(area_tag(a.kind))).number("start", a.start).number("size", a.length);
  object.number("records", counted(a));
  const std::pair<std::string_view, std::optional<std::uint64_t>> ends[] = {{"first", first_}, {"last", last_}};
  for (const auto& [member, time] : ends) {
    const std::string us_member = std::string(member) + "_us";
    const std::string utc_member = std::string(member) + "_utc_us";
    if (!time) {
      object.null(member).null(us_member);
      if (options_.clock == time_clock::utc) object.null(utc_member);
      continue;
    }
    char text[clock_time_max];
    object.json(member, {text, static_cast<std::size_t>(write_clock_json_timestamp(text, *time, json_dates_, clock_) - text)});
    // The stored number itself, unconverted whatever clock the text above uses.
    object.number(us_member, *time);
    if (options_.clock != time_clock::utc) continue;
    // Without a known offset there is no UTC value to give, so the member is present but null.
    if (clock_.converts()) {
      object.number(utc_member, stored_to_utc(*time, clock_.minutes()));
    } else {
      object.null(utc_member);
    }
  }
  // Names the clock in effect for this area, which can still be the logger's when another was
  // asked for; the offset is then null.
  if (options_.clock != time_clock::logger) {
    object.text("clock", clock_word(clock_.clock()));
    if (clock_.clock() == time_clock::logger) {
      object.null("offset_minutes");
    } else {
      object.number("offset_minutes", clock_.minutes());
    }
  }
  if (a.kind == area_kind::data) {
    // The array goes straight into the output, so no other member may be added until its closing
    // bracket is written.
    output& out = object.open("channels");
    out.put('[');
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (i > 0) out.put(',');
      // Sized for the longest escaped form, then cut to the bytes actually written.
      std::string key(json_string_max(keys_[i].size()), '\0');
      key.resize(static_cast<std::size_t>(write_json_latin1(key.data(), keys_[i]) - key.data()));
      out.write(key);
    }
    out.put(']');
  }
  object.end();
}

}  // namespace kwz
