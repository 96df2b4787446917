// The text output: the lines a person reads, in the forms the file format's tradition fixes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "output/output.h"
#include "render/number_format.h"
#include "render/time_format.h"
#include "report/clock_text.h"
#include "report/printer.h"

namespace kwz {

// What writing records as text needs, as one value: a printer owns one, a worker's batch copies it.
struct text_row_format {
  // How a channel's values are written, from its format spec. Each channel keeps the date of its
  // own latest timestamp value: a channel's values, like the records, mostly share a day.
  struct channel_form {
    float_form real;
    time_form time = time_form::full;
    date_cache dates;
  };

  bool verbose = false;
  std::vector<channel_form> forms;  // of the latest data header whose channel table fits
  date_cache record_dates;          // of the records' own timestamps
  area_clock clock;                 // of the area being walked

  void data_record(output& out, std::span<const std::uint8_t> record, const data_header& h, record_place place);
  void alarm_record(output& out, std::span<const std::uint8_t> record, record_place place);
};

// A diagnostic's own line, e.g. "?2570 Bad record prefix (at 0x4c0)" (with `verbose`, the
// record's index before it), "? Cannot read file (at 0x1000, read 0x10 bytes, expected 0x20)".
void write_problem_line(output& out, const problem& p, bool verbose);

class text_printer final : public record_printer<text_row_format> {
 public:
  text_printer(output& out, const print_options& options);

  std::unique_ptr<printer> for_file(output& out, std::uint32_t) const override { return std::make_unique<text_printer>(out, options_); }
  void cannot_open(std::string_view name) override;
  void area_begin(const area_info& a) override;
  void history_logger(std::string_view logger) override;

 private:
  void file_begun(std::string_view name) override;
  void show_run_end() override;
  void show_container(std::uint32_t number, std::uint64_t start, std::uint32_t length) override;
  void show_section(std::uint32_t tag, std::uint64_t start, std::uint32_t length) override;
  void show_job(const job_header& h) override;
  void use_data_header(const data_header& h) override;
  void show_data_header(const data_header& h) override;
  void show_alarm_header(const record_geometry& g) override;
  void show_problem(const problem& p) override;

  std::string heading_;  // the data records' column heading, ends with '\n'
};

}  // namespace kwz
