// The text output: the lines a person reads, in the forms the file format's tradition fixes.
#pragma once

#include <string>
#include <vector>

#include "output/output.h"
#include "render/number_format.h"
#include "render/time_format.h"
#include "report/printer.h"

namespace kwz {

class text_printer final : public printer {
 public:
  text_printer(output& out, const print_options& options) : out_(out), opt_(options) {}
  // A copy for formatting records into another output (a worker's batch).
  text_printer(const text_printer& owner, output& out)
      : out_(out), opt_(owner.opt_), forms_(owner.forms_), heading_(owner.heading_) {}

  void file_begin(std::string_view name) override;
  void cannot_open(std::string_view name) override;
  void run_end() override;

  void container(std::uint32_t number, std::uint64_t start, std::uint32_t length) override;
  void section(std::uint32_t tag, std::uint64_t start, std::uint32_t length) override;
  void job(const job_header& h) override;
  void data_header_read(const data_header& h) override;
  void alarm_header_read(const record_geometry& g) override;
  void area_begin(const area_info& a) override;
  void area_end(const area_info&) override {}
  void data_record_read(std::span<const std::uint8_t> record, const data_header& header, record_place place) override;
  void alarm_record_read(std::span<const std::uint8_t> record, record_place place) override;
  void diagnostic(const problem& p) override;
  bool stopped() const override { return out_.failed(); }
  std::unique_ptr<record_batch> make_batch() override;
  void write_batch(record_batch& batch) override;

  // The record decoder's visitor.
  void data_record_begin(const data_record_head& h);
  void datapoint_value(const datapoint& d);
  void data_record_end(record_fault fault, std::uint16_t fault_value);
  void alarm(const alarm_record& a);

 private:
  // How a channel's values are written, from its format spec. Each channel keeps the date of
  // its own latest timestamp value: a channel's values, like the records, mostly share a day.
  struct channel_form {
    float_form real;
    time_form time = time_form::full;
    date_cache dates;
  };

  void geometry_lines(const record_geometry& g);
  void record_index(std::uint32_t slot);

  output& out_;
  print_options opt_;
  std::vector<channel_form> forms_;  // of the latest data header whose channel table fits
  std::string heading_;              // the data records' column heading, ends with '\n'
  date_cache record_dates_;  // of the records' own timestamps
};

}  // namespace kwz
