// The CSV output: one table (RFC 4180, UTF-8, CRLF line ends) of the data records of every named
// file, a header row first; or, with -a alone, of their alarms. Diagnostics go to standard error
// in their text form, so that a CSV reader never meets them; so does the line of a file that
// cannot be opened, and nothing of it is in the table.
//
// The data table's columns: file, time, then a column per channel key with the value as the JSON
// has it (empty where the datapoint holds a status or the record lacks the channel), then a
// KEY_status column per channel key with the status where the datapoint holds one.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "output/output.h"
#include "render/csv_text.h"
#include "render/time_format.h"
#include "report/clock_text.h"
#include "report/printer.h"

namespace kwz {

// Which table, and its channel columns: the keys of every channel table of the named files in the
// order met, or the keys a selection names in its order.
struct csv_table {
  bool alarms = false;
  std::vector<std::string> keys;
  bool chosen_keys = false;  // the keys are those of a selection (data_header::chosen_keys)
  // --csv=spreadsheet: a UTF-8 byte-order mark first, and no text cell a spreadsheet would take
  // as a formula (render/csv_text.h).
  bool spreadsheet = false;
  bool logger = false;       // a logger column after the file's (--history)
};

// What writing records as CSV rows needs, as one value: a printer owns one, a worker's batch
// copies it.
struct csv_row_format {
  static constexpr std::uint32_t no_column = UINT32_MAX;

  std::string file;                      // the file's name as a field, then ','
  std::string file_name;                 // as given, for the diagnostics
  // How text cells go out: for a spreadsheet, for a terminal; plain_text when neither.
  csv_cell_form text_form;
  bool plain_text = true;
  std::uint32_t columns = 0;             // channel columns of the table
  std::vector<std::uint32_t> column_of;  // per channel of the header in effect, or no_column
  // The header's channels come in the order of their columns: each row is written as it is
  // decoded, its statuses gathered in `cells` and written after the values.
  bool in_order = true;
  // Otherwise the cells of a row: per column where its value and its status lie in `cells`.
  std::vector<char> cells;
  std::vector<std::uint32_t> value_at, value_end, status_at, status_end;
  std::vector<std::uint32_t> filled;  // the columns of the row that hold something
  date_cache record_dates{'-'};
  std::vector<date_cache> value_dates;  // one per channel
  area_clock clock;                     // of the area being walked

  void data_record(output& out, std::span<const std::uint8_t> record, const data_header& h, record_place place);
  void alarm_record(output& out, std::span<const std::uint8_t> record, record_place place);
};

class csv_printer final : public record_printer<csv_row_format> {
 public:
  // Writes the header row, unless it is the printer of one file of the run.
  csv_printer(output& out, const print_options& options, const csv_table& table, bool header_row = true);

  std::unique_ptr<printer> for_file(output& out, std::uint32_t) const override {
    return std::make_unique<csv_printer>(out, options_, table_, false);
  }

  void area_begin(const area_info& a) override;

 private:
  void file_begun(std::string_view name) override;
  void source_named(std::string_view file, std::string_view logger) override;
  void use_data_header(const data_header& h) override;
  void show_problem(const problem& p) override;

  csv_table table_;
};

// "dump_kwz: NAME: " and a diagnostic's text form, as a line of standard error.
std::string csv_problem_line(std::string_view file_name, const met_problem& p);

}  // namespace kwz
