#include "report/csv_printer.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "logfile/column_names.h"
#include "logfile/record_decoder.h"
#include "render/csv_text.h"
#include "render/json_text.h"
#include "render/number_format.h"
#include "render/put.h"
#include "report/messages.h"

namespace kwz {

namespace {

constexpr std::string_view line_end = "\r\n";
constexpr std::string_view alarm_columns = "file,time,alarm,transition,text";
// Room for one cell: the longest value (a text of 255 bytes, quoted) or status.
constexpr std::size_t cell_max = csv_field_max(255) + 1;  // and a spreadsheet's "'"
static_assert(json_float_max <= cell_max && clock_time_max <= cell_max);

// A record's time as an ISO text (in another clock than the logger's, with its suffix), or
// nothing where it has no calendar date.
template <bool Clocked>
char* put_time(char* p, std::uint64_t timestamp, date_cache& dates, const area_clock& clock) {
  if constexpr (Clocked) return write_clock_iso(p, timestamp, dates, clock);
  return timestamp_in_range(timestamp) ? write_iso_timestamp(p, timestamp, dates) : p;
}

// Writes records as rows: the record decoder's visitor. A data row, e.g.
//   "samples/sample.kwz,2026-12-01T08:20:00.000250,22.0,,25.5,...,,Overrange,..."
// is the file, the time, each channel column's value, each channel column's status; a fault that
// cuts the record off leaves the columns after it empty and goes to standard error after the row.
// Clocked: the area's times are in another clock than the logger's, decided once per record.
template <bool Clocked>
class csv_record_writer {
 public:
  csv_record_writer(output& out, csv_row_format& records) : out_(out), r_(records) {}

  void diagnostic(const problem& p) { out_.error_text(csv_problem_line(r_.file_name, met_problem{p})); }

  void data_record_begin(const data_record_head& h) {
    head_ = h;
    cursor_ = 0;
    if (r_.in_order) {
      out_.write(r_.file);
      out_.commit(put_time<Clocked>(out_.reserve(clock_time_max), h.timestamp, r_.record_dates, r_.clock));
    }
  }

  [[gnu::always_inline]] void datapoint_value(const datapoint& d) {
    const std::uint32_t column = r_.column_of[d.channel];
    if (column == csv_row_format::no_column) return;
    const bool value = d.kind != value_kind::named_status && d.kind != value_kind::raw;
    if (value && r_.in_order) {
      // The commas of the empty cells before it, and its own.
      char* p = out_.reserve(column - next_ + 1 + cell_max);
      p = std::fill_n(p, column - next_ + 1, ',');
      out_.commit(write_value(p, d));
      next_ = column + 1;
      return;
    }
    if (r_.cells.size() - cursor_ < cell_max) r_.cells.resize(cursor_ + 2 * cell_max);
    char* const begin = r_.cells.data() + cursor_;
    char* const p = value ? write_value(begin, d) : write_status(begin, d);
    const auto at = static_cast<std::uint32_t>(cursor_);
    const auto end = static_cast<std::uint32_t>(cursor_ + static_cast<std::size_t>(p - begin));
    if (value) {
      r_.value_at[column] = at;
      r_.value_end[column] = end;
    } else {
      r_.status_at[column] = at;
      r_.status_end[column] = end;
    }
    r_.filled.push_back(column);
    cursor_ = end;
  }

  void data_record_end(record_fault fault, std::uint16_t fault_value) {
    if (r_.in_order) {
      commas(r_.columns - next_);
      next_ = 0;
    } else {
      out_.write(r_.file);
      out_.commit(put_time<Clocked>(out_.reserve(clock_time_max), head_.timestamp, r_.record_dates, r_.clock));
      cells(r_.value_at, r_.value_end);
    }
    cells(r_.status_at, r_.status_end);
    out_.write(line_end);
    for (const std::uint32_t c : r_.filled) r_.value_at[c] = r_.value_end[c] = r_.status_at[c] = r_.status_end[c] = 0;
    r_.filled.clear();
    if (fault != record_fault::none) {
      // e.g. "dump_kwz: NAME: ?0221 Datapoint too short (record at 0x4c0)"
      const met_problem met{fault_problem(fault, fault_value), true, {head_.slot, head_.position}};
      out_.error_text(csv_problem_line(r_.file_name, met));
    }
  }

  // "samples/sample.kwz,2026-12-01T08:10:00.000000,1,1,Door\ropen" (the text quoted where it must be).
  void alarm(const alarm_record& a) {
    out_.write(r_.file);
    char* p = out_.reserve(clock_time_max + 24 + csv_field_max(a.text.size()) + 3);
    p = put_time<Clocked>(p, a.timestamp, r_.record_dates, r_.clock);
    *p++ = ',';
    p = write_u32(p, a.number);
    *p++ = ',';
    p = write_u32(p, a.transition);
    *p++ = ',';
    p = r_.plain_text ? write_csv_latin1(p, a.text, a.text.empty())
                      : write_csv_latin1(p, a.text, a.text.empty(), r_.text_form);
    out_.commit(put(p, line_end));
  }

 private:
  // A value as the JSON has it; a text quoted where it must be, and when empty.
  char* write_value(char* p, const datapoint& d) {
    switch (d.kind) {
      case value_kind::real: return write_shortest_float(p, d.real());
      case value_kind::integer: return write_i32(p, d.integer());
      case value_kind::text:
        return r_.plain_text ? write_csv_latin1(p, d.text(), d.text().empty())
                             : write_csv_latin1(p, d.text(), d.text().empty(), r_.text_form);
      case value_kind::timestamp: return put_time<Clocked>(p, d.time_us(), r_.value_dates[d.channel], r_.clock);
      case value_kind::duration: return write_json_duration(p, d.time_us());
      case value_kind::named_status:
      case value_kind::raw: break;
    }
    return p;
  }

  char* write_status(char* p, const datapoint& d) {
    if (d.kind == value_kind::named_status) return put(p, status_name(d.status));
    *p++ = '?';
    return write_hex(p, d.raw(), 8);
  }

  void commas(std::size_t n) {
    while (n > 0) {
      const std::size_t piece = n < output::reserve_max ? n : output::reserve_max;
      out_.commit(std::fill_n(out_.reserve(piece), piece, ','));
      n -= piece;
    }
  }

  // ",cell" for each channel column, in order; the empty ones in runs of commas.
  void cells(const std::vector<std::uint32_t>& at, const std::vector<std::uint32_t>& end) {
    std::uint32_t next = 0;
    for (const std::uint32_t c : r_.filled) {
      if (end[c] == at[c]) continue;  // not of this kind
      if (!r_.in_order || c < next) {
        // Columns out of the order of the row: every cell, one by one.
        return all_cells(at, end);
      }
      commas(c - next + 1);
      const std::size_t n = end[c] - at[c];
      out_.commit(put(out_.reserve(n), {r_.cells.data() + at[c], n}));
      next = c + 1;
    }
    commas(r_.columns - next);
  }

  void all_cells(const std::vector<std::uint32_t>& at, const std::vector<std::uint32_t>& end) {
    for (std::uint32_t c = 0; c < r_.columns; ++c) {
      const std::size_t n = end[c] - at[c];
      char* p = out_.reserve(n + 1);
      *p++ = ',';
      std::memcpy(p, r_.cells.data() + at[c], n);
      out_.commit(p + n);
    }
  }

  output& out_;
  csv_row_format& r_;
  data_record_head head_;
  std::size_t cursor_ = 0;
  std::uint32_t next_ = 0;  // the next value column of a row written as decoded
};
static_assert(record_visitor<csv_record_writer<false>>);

}  // namespace

std::string csv_problem_line(std::string_view file_name, const met_problem& p) {
  char text[message_text_max];
  std::string line = "dump_kwz: ";
  line.append(file_name).append(": ").append(text, write_problem_text(text, p)).append("\n");
  return line;
}

void csv_row_format::data_record(output& out, std::span<const std::uint8_t> record, const data_header& h,
                                 record_place place) {
  if (clock.clock() != time_clock::logger) {
    csv_record_writer<true> writer(out, *this);
    return decode_data_record(record, h, place, writer);
  }
  csv_record_writer<false> writer(out, *this);
  decode_data_record(record, h, place, writer);
}

void csv_row_format::alarm_record(output& out, std::span<const std::uint8_t> record, record_place place) {
  if (clock.clock() != time_clock::logger) {
    csv_record_writer<true> writer(out, *this);
    return decode_alarm_record(record, place, writer);
  }
  csv_record_writer<false> writer(out, *this);
  decode_alarm_record(record, place, writer);
}

void csv_printer::area_begin(const area_info& a) { row_format_.clock = area_clock(options_.clock, a.zone); }

csv_printer::csv_printer(output& out, const print_options& options, const csv_table& table, bool header_row)
    : record_printer(out, options), table_(table) {
  row_format_.columns = static_cast<std::uint32_t>(table.keys.size());
  csv_row_format& f = row_format_;
  for (std::vector<std::uint32_t>* v : {&f.value_at, &f.value_end, &f.status_at, &f.status_end}) {
    v->assign(row_format_.columns, 0);
  }
  f.text_form = {table.spreadsheet, out.terminal_out()};
  f.plain_text = !table.spreadsheet && !out.terminal_out();
  if (!header_row) return;
  if (table.spreadsheet) out_.write("\xef\xbb\xbf");  // the byte-order mark: the table is UTF-8
  if (table.alarms) {
    if (table.logger) out_.write("file,logger,");
    out_.write(table.logger ? alarm_columns.substr(5) : alarm_columns);
  } else {
    // The keys keep their names; file, time and each KEY_status are the further columns.
    column_names names(table.keys);
    std::vector<std::string> columns;
    columns.reserve(3 + 2 * table.keys.size());
    columns.push_back(names.take("file"));
    if (table.logger) columns.push_back(names.take("logger"));
    columns.push_back(names.take("time"));
    columns.insert(columns.end(), table.keys.begin(), table.keys.end());
    for (const std::string& key : table.keys) columns.push_back(names.take(key + "_status"));
    std::string row;
    for (const std::string& name : columns) {
      std::string field(csv_field_max(name.size()) + 1, '\0');
      // Keys as given are text (bytes beyond UTF-8 taken as Latin-1); a file's are Latin-1.
      char* end = table.chosen_keys ? write_csv_name(field.data(), name, f.text_form)
                                    : write_csv_latin1(field.data(), name, false, f.text_form);
      field.resize(static_cast<std::size_t>(end - field.data()));
      if (!row.empty()) row += ',';
      row.append(field);
    }
    out_.write(row);
  }
  out_.write(line_end);
}

void csv_printer::file_begun(std::string_view name) {
  row_format_.file_name = name;
  row_format_.file.resize(csv_field_max(name.size()) + 2);
  char* end = write_csv_name(row_format_.file.data(), name, row_format_.text_form);
  *end++ = ',';
  row_format_.file.resize(static_cast<std::size_t>(end - row_format_.file.data()));
}

void csv_printer::source_named(std::string_view file, std::string_view logger) {
  file_begun(file);
  std::string field(csv_field_max(logger.size()) + 1, '\0');
  char* end = write_csv_name(field.data(), logger);
  *end++ = ',';
  row_format_.file.append(field.data(), static_cast<std::size_t>(end - field.data()));
}

void csv_printer::use_data_header(const data_header& h) {
  if (!h.channels_fit) return;
  row_format_.column_of.assign(h.channels.size(), csv_row_format::no_column);
  row_format_.value_dates.assign(h.channels.size(), date_cache('-'));
  if (table_.chosen_keys) {
    for (std::size_t i = 0; i < h.chosen.size() && i < h.chosen_keys.size(); ++i) {
      row_format_.column_of[h.chosen[i]] = h.chosen_keys[i];
    }
  } else {
    std::unordered_map<std::string_view, std::uint32_t> column;
    for (std::uint32_t c = 0; c < table_.keys.size(); ++c) column.emplace(table_.keys[c], c);
    for (const std::uint32_t j : h.chosen) {
      if (const auto found = column.find(h.keys[j]); found != column.end()) row_format_.column_of[j] = found->second;
    }
  }
  // Whether the datapoints, in the order the decoder gives them, fill the columns left to right.
  row_format_.in_order = true;
  std::uint32_t next = 0;
  for (const std::uint32_t j : h.chosen) {
    const std::uint32_t c = row_format_.column_of[j];
    if (c == csv_row_format::no_column) continue;
    if (c < next) row_format_.in_order = false;
    next = c + 1;
  }
}

void csv_printer::show_problem(const problem& p) { out_.error_text(csv_problem_line(file_name_, met_problem{p})); }

}  // namespace kwz
