/*
 * Turns coverage items into output, one line per item, as comma-separated text or as a JSON
 * object. Both forms switch on the item's kind, since the kind decides which fields are read:
 * first and last bound a file or a gap, while a change or a conflict uses first alone. The date
 * caches live on between items, one per form because the separators differ. File indexes are
 * looked up in the run's list of names, and an index past its end gives an empty name.
 */
#include "report/coverage_printer.h"

#include <cmath>
#include <cstdint>

#include "render/json_text.h"
#include "report/json_object.h"

namespace kwz {

namespace {

// A quoted field, as the summary writes one: quotes doubled, controls as spaces.
void append_field(std::string& line, std::string_view text) {
  line += '"';
  for (const char c : text) {
    if (c == '"') {
      line += "\"\"";
    } else {
      // The cast matters where char is signed: bytes from 0x80 up would be negative there, pass
      // the test against 0x20 and turn into spaces. With it they go out unchanged.
      line += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
    }
  }
  line += '"';
}

// The share covered as a percentage with two decimals, rounded down so that 100.00 means no gap.
std::string percent(double share) {
  // The cast drops the remainder, so 0.99996 gives 9999 and then 99.99%. Hundredths below ten need
  // their zero put back: 1206 is 12.06%, not 12.6%. The share must not be negative, as the result
  // is unsigned.
  const auto hundredths = static_cast<std::uint64_t>(share * 10000.0);
  std::string text = std::to_string(hundredths / 100) + ".";
  if (hundredths % 100 < 10) text += '0';
  return text + std::to_string(hundredths % 100) + "%";
}

}  // namespace

std::string_view coverage_kind_name(coverage_item::kind k) {
  switch (k) {
    case coverage_item::kind::file: return "file";
    case coverage_item::kind::gap: return "gap";
    case coverage_item::kind::adds_nothing: return "adds_nothing";
    case coverage_item::kind::clock_back: return "clock_back";
    case coverage_item::kind::channels: return "channels";
    case coverage_item::kind::zone: return "zone";
    case coverage_item::kind::conflict: return "conflict";
    case coverage_item::kind::total: return "total";
  }
  return "?";
}

void coverage_printer::item(std::string_view logger, const coverage_item& c) {
  if (json_) {
    json_item(logger, c);
  } else {
    text_item(logger, c);
  }
}

void coverage_printer::text_item(std::string_view logger, const coverage_item& c) {
  std::string line;
  append_field(line, logger);
  line.append(",").append(coverage_kind_name(c.what));
  const auto time = [&](std::uint64_t t) {
    char text[time_text_max];
    line += ',';
    // The writer adds no terminator, so the end it returns is what bounds the text.
    line.append(text, write_timestamp(text, t, time_form::full, text_dates_));
  };
  const auto number = [&](std::uint64_t n) { line.append(",").append(std::to_string(n)); };
  const auto file = [&](std::uint32_t f) {
    line += ',';
    append_field(line, f < files_.size() ? std::string_view(files_[f]) : std::string_view());
  };
  using k = coverage_item::kind;
  switch (c.what) {
    case k::file:
      file(c.file);
      time(c.first);
      time(c.last);
      number(c.records);
      number(c.new_records);
      break;
    case k::gap:
    case k::clock_back:
      time(c.first);
      time(c.last);
      break;
    case k::adds_nothing:
      file(c.file);
      break;
    case k::channels:
    case k::zone:
      time(c.first);
      file(c.file);
      line += ',';
      append_field(line, c.detail);
      break;
    case k::conflict:
      time(c.first);
      file(c.file);
      number(c.slot);
      file(c.other_file);
      number(c.other_slot);
      break;
    case k::total:
      if (c.new_records > 0) {
        time(c.first);
        time(c.last);
      } else {
        // Without new records there is no span to show; two empty cells keep the counts that
        // follow in their usual columns.
        line += ",,";
      }
      number(c.records);
      number(c.new_records);
      line.append(",").append(percent(c.covered));
      break;
  }
  line += '\n';
  out_.write(line);
}

void coverage_printer::json_item(std::string_view logger, const coverage_item& c) {
  // The object goes out in two writes: this opening, then members, which therefore starts with a
  // comma and brings the closing brace.
  out_.write("{\"type\":\"coverage\",\"logger\":");
  out_.write(json_name(logger));
  const auto name_of = [&](std::uint32_t f) { return json_name(f < files_.size() ? std::string_view(files_[f]) : std::string_view()); };
  std::string members = ",\"item\":\"";
  members.append(coverage_kind_name(c.what)).append("\"");
  const auto time = [&](std::string_view member, std::uint64_t t) {
    char text[json_time_max];
    members.append(",\"").append(member).append("\":");
    members.append(text, write_json_timestamp(text, t, json_dates_));
    // The raw microsecond count goes beside the formatted time, under the same name with _us
    // added.
    members.append(",\"").append(member).append("_us\":").append(std::to_string(t));
  };
  const auto number = [&](std::string_view member, std::uint64_t n) {
    members.append(",\"").append(member).append("\":").append(std::to_string(n));
  };
  const auto file = [&](std::string_view member, std::uint32_t f) {
    members.append(",\"").append(member).append("\":").append(name_of(f));
  };
  const auto detail = [&](std::string_view member) {
    members.append(",\"").append(member).append("\":").append(json_name(c.detail));
  };
  using k = coverage_item::kind;
  switch (c.what) {
    case k::file:
      file("file", c.file);
      time("first", c.first);
      time("last", c.last);
      number("records", c.records);
      number("new_records", c.new_records);
      break;
    case k::gap:
      time("before", c.first);
      time("after", c.last);
      break;
    case k::clock_back:
      time("from", c.first);
      time("to", c.last);
      break;
    case k::adds_nothing:
      file("file", c.file);
      break;
    case k::channels:
    case k::zone:
      time("at", c.first);
      file("file", c.file);
      detail("change");
      break;
    case k::conflict:
      time("at", c.first);
      file("file", c.file);
      number("slot", c.slot);
      file("other_file", c.other_file);
      number("other_slot", c.other_slot);
      break;
    case k::total:
      if (c.new_records > 0) {
        time("first", c.first);
        time("last", c.last);
      } else {
        // The same four members that the two time calls write, so a total has one shape with or
        // without a span.
        members.append(",\"first\":null,\"first_us\":null,\"last\":null,\"last_us\":null");
      }
      number("records", c.records);
      number("distinct", c.new_records);
      number("gap_us", c.gap_us);
      {
        // The share in millionths, written as a decimal fraction.
        const auto millionths = static_cast<std::uint64_t>(std::llround(c.covered * 1e6));
        std::string digits = std::to_string(millionths % 1000000);
        members.append(",\"covered\":").append(std::to_string(millionths / 1000000)).append(".");
        // to_string loses the fraction's leading zeros, so they are put back: 0.05 is 50000
        // millionths, five digits, written as 0.050000.
        members.append(6 - digits.size(), '0').append(digits);
      }
      break;
  }
  members += "}\n";
  out_.write(members);
}

}  // namespace kwz
