// A printer: one output form of the walk. It takes the walk's events and the run's own (a file
// begins, cannot be opened, the run ends) and writes them into the output its caller hands in.
#pragma once

#include <string_view>

#include "logfile/log_events.h"
#include "output/output.h"

namespace kwz {

// What a printer shows beyond what the walk selects.
struct print_options {
  bool verbose = false;        // record indexes and prefixes, counts, EOF!, the end marker
  bool show_headers = false;   // file name, container and section lines, headers, channel map
  bool show_names = false;     // a heading line before the records of each area
  bool ignore_format = false;  // values written without their channel's format spec
};

class printer : public log_events {
 public:
  // Before the walk of a file that could be opened, with the name as given.
  virtual void file_begin(std::string_view name) = 0;
  virtual void cannot_open(std::string_view name) = 0;
  // After the last file.
  virtual void run_end() = 0;
};

// The events a printer writes, and the record decoder's visitor (record_decoder.h): one list
// for the class of every printer, so that the printers cannot drift apart.
#define KWZ_PRINTER_EVENTS                                                                        \
  void file_begin(std::string_view name) override;                                                \
  void cannot_open(std::string_view name) override;                                               \
  void run_end() override;                                                                        \
  void container(std::uint32_t number, std::uint64_t start, std::uint32_t length) override;        \
  void section(std::uint32_t tag, std::uint64_t start, std::uint32_t length) override;             \
  void job(const job_header& h) override;                                                         \
  void data_header_read(const data_header& h) override;                                           \
  void alarm_header_read(const record_geometry& g) override;                                      \
  void area_begin(const area_info& a) override;                                                   \
  void diagnostic(const problem& p) override;                                                     \
  void data_record_begin(const data_record_head& h);                                              \
  void datapoint_value(const datapoint& d);                                                       \
  void data_record_end(record_fault fault, std::uint16_t fault_value);                            \
  void alarm(const alarm_record& a);

// What every printer does alike: it writes into one output, stops once that output fails, and
// hands each record to the record decoders with itself (Form, a final class) as the visitor, so
// that the calls per datapoint are direct ones. The two record events are defined in
// record_printing.h, which only a printer's own source includes, and instantiated there once the
// visitor's functions are known (each printer's header declares that instantiation extern).
//
// Records can also be formatted on worker threads: a batch holds a copy of the printer made with
// Form(const Form& owner, output& out), which copies what formatting records needs, writing into
// the batch's own buffer (printer_batch.h).
template <typename Form>
class decoding_printer : public printer {
 public:
  decoding_printer(output& out, const print_options& options) : out_(out), opt_(options) {}

  void data_record_read(std::span<const std::uint8_t> record, const data_header& header,
                        record_place place) final;
  void alarm_record_read(std::span<const std::uint8_t> record, record_place place) final;
  void area_end(const area_info&) override {}
  bool stopped() const final { return out_.failed(); }
  std::unique_ptr<record_batch> make_batch() final;
  void write_batch(record_batch& batch) final;

 protected:
  decoding_printer(const decoding_printer& owner, output& out) : out_(out), opt_(owner.opt_) {}

  output& out_;
  print_options opt_;
};

}  // namespace kwz
