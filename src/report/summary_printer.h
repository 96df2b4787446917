// The summary of a run (--summary): one line per record area walked, or with --json one object,
// made from the headers and the oldest and newest record of each area alone (the walk's
// selection::ends_only reads no other record). With a window of time the walk hands out every
// record in it instead, and the line counts them and has the times of the first and the last of
// them. Diagnostics keep the dump's words and forms.
//
// The text line is comma-separated, like the record lines, so that a script or a spreadsheet
// takes it apart; texts are quoted, a quote inside one doubled:
//   "samples/sample.kwz",DATA,6,2026/12/01 08:00:00.0003,2026/12/01 08:50:00.0003,"CH1","CH2"
// name, tag, records, the first and the last record's time (empty with no records, '?' for a
// record read without a time), then a DATA area's channel keys, one field each.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/output.h"
#include "render/time_format.h"
#include "report/clock_text.h"
#include "report/printer.h"

namespace kwz {

class summary_printer final : public printer {
 public:
  // `json`: one JSON object per line instead of the text. `every_record`: the walk hands out
  // every record of a window of time (not the two ends of each area), and the line counts and
  // times those. `clock`: the clock of the first and last times (--time).
  summary_printer(output& out, bool json, bool every_record = false, time_clock clock = time_clock::logger);

  std::unique_ptr<printer> for_file(output& out, std::uint32_t) const override {
    return std::make_unique<summary_printer>(out, json_, every_record_, options_.clock);
  }
  void cannot_open(std::string_view name) override;
  void area_begin(const area_info& a) override;
  void area_end(const area_info& a) override;
  void data_record_read(std::span<const std::uint8_t> record, const data_header& h, record_place place) override;
  void alarm_record_read(std::span<const std::uint8_t> record, record_place place) override;
  // Records are taken in order only: a summary reads two of each area.
  std::unique_ptr<record_batch> make_batch() override { return nullptr; }
  void merge_batch(record_batch&) override {}

 private:
  void file_begun(std::string_view name) override;
  void use_data_header(const data_header& h) override;
  void show_problem(const problem& p) override;

  // Keeps the time of a record read at `place` when it is the area's first or last.
  void keep_time(record_place place, std::optional<std::uint64_t> time);
  void text_line(const area_info& a);
  void json_line(const area_info& a);

  // The records of the area as the line counts them: all of them, or those handed out.
  std::uint32_t counted(const area_info& a) const { return every_record_ ? handed_out_ : a.count; }

  bool json_;
  bool every_record_;
  std::uint32_t handed_out_ = 0;   // records of the area handed out, with every_record_
  std::string name_;               // the file's name as given
  std::string json_name_;          // and as a JSON string
  std::vector<std::string> keys_;  // of the latest data header whose channel table fits
  area_info area_;                 // the area being walked
  area_clock clock_;               // and its clock
  std::optional<std::uint64_t> first_, last_;  // its end records' times, where read and decoded
  date_cache text_dates_;
  date_cache json_dates_{'-'};
};

}  // namespace kwz
