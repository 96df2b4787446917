// A printer: one output form of the walk. It takes the walk's events and the run's own (a file
// begins, cannot be opened, the run ends) and writes them into the output its caller hands in.
//
// What the forms show alike is decided here, once: the printer lets an event through to its
// form's show_ functions only when the options show it. Each form decides only how it looks, and
// keeps its own rules of what it shows (JSON's file and area objects come with or without -h;
// -n and -i change nothing there).
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "logfile/log_events.h"
#include "logfile/time_text.h"
#include "output/output.h"
#include "parallel/history.h"
#include "parallel/record_batch.h"

namespace kwz {

// The options that change what is shown beyond what the walk visits.
struct print_options {
  bool verbose = false;        // -v
  bool show_headers = false;   // -h
  bool show_names = false;     // -n
  bool ignore_format = false;  // -i
  time_clock clock = time_clock::logger;  // --time
  std::optional<std::int32_t> zone;       // --zone
};

// What every form shows, from the options.
struct shown_parts {
  bool structure = false;      // the file name, container and section lines, headers, channel map
  bool eof_sections = false;   // EOF! sections, among the structure
  bool record_detail = false;  // record indexes and prefixes, datapoint prefixes
  bool counts = false;         // how many records each area holds
  bool end_marker = false;     // the end of the run
  bool headings = false;       // a heading line before the records of each area
  bool formats = true;         // values written by their channel's format spec
};
shown_parts shown_of(const print_options& o);

class printer : public log_events, public batching_consumer {
 public:
  printer(output& out, const print_options& options) : out_(out), options_(options), shown_(shown_of(options)) {}

  // Before the first file of the run, with its name.
  virtual void run_begin(std::string_view first_file) { (void)first_file; }
  // A printer of this form for one file of the run, the `number`th from 1 in the run's order,
  // writing into `out` (the file's recording, when files are dumped on workers); what spans the
  // run (a table's header row, a page's head, the end of the run) stays with this one.
  virtual std::unique_ptr<printer> for_file(output& out, std::uint32_t number) const = 0;

  // Before the walk of a file that could be opened, with the name as given.
  void file_begin(std::string_view name) {
    file_name_ = name;
    file_begun(name);
  }
  virtual void cannot_open(std::string_view /*name*/) {}
  // Under --history, instead of file_begin: the records after this were read from `file` and
  // belong to `logger` (the file's name also names their diagnostics).
  void history_source(std::string_view file, std::string_view logger) {
    file_name_ = file;
    source_named(file, logger);
  }
  // Under --history: the records of a logger begin.
  virtual void history_logger(std::string_view /*logger*/) {}
  // Under --coverage with a form that shows it (the page): the logger's report, its items in the
  // report's order, `files` the run's names that the items' indexes name; before file_end.
  virtual void history_coverage(const std::vector<coverage_item>& /*items*/, const std::vector<std::string>& /*files*/) {}
  // The size of the file being walked, told after file_begin where it can be.
  virtual void file_size(std::uint64_t) {}
  // After the walk of a file that could be opened.
  virtual void file_end() {}
  // After the last file.
  void run_end() {
    if (shown_.end_marker) show_run_end();
    finish();
  }

  // A data header now in effect whose records are to be written without it being shown (a
  // follow's looks after the dump).
  void take_data_header(const data_header& h) { use_data_header(h); }

  void container(std::uint32_t number, std::uint64_t start, std::uint32_t length) final;
  void section(std::uint32_t tag, std::uint64_t start, std::uint32_t length) final;
  void job(const job_header& h) final;
  void data_header_read(const data_header& h) final;
  void alarm_header_read(const record_geometry& g) final;
  void channel_missing(std::string_view key, std::span<const std::string> file_keys) final;
  void diagnostic(const problem& p) final;
  void zone_unknown(timezone_state state, bool hidden) final;
  bool stopped() const final { return out_.failed(); }

 protected:
  // What a form shows of the events the options let through; a form writes those it shows.
  virtual void file_begun(std::string_view /*name*/) {}
  virtual void source_named(std::string_view /*file*/, std::string_view /*logger*/) {}
  virtual void show_run_end() {}
  // At the run's end, after show_run_end: what a form still owes its output.
  virtual void finish() {}
  virtual void show_container(std::uint32_t /*number*/, std::uint64_t /*start*/, std::uint32_t /*length*/) {}
  virtual void show_section(std::uint32_t /*tag*/, std::uint64_t /*start*/, std::uint32_t /*length*/) {}
  virtual void show_job(const job_header& /*h*/) {}
  // Every DHDR read whole comes to use_data_header; show_data_header shows it.
  virtual void use_data_header(const data_header& /*h*/) {}
  virtual void show_data_header(const data_header& /*h*/) {}
  virtual void show_alarm_header(const record_geometry& /*g*/) {}
  // A diagnostic of standard output, its own line or inside the line of a header.
  virtual void show_problem(const problem& /*p*/) {}

  output& out_;
  const print_options options_;
  const shown_parts shown_;
  std::string file_name_;  // of the file being walked, as given
};

// A form's record-formatting state: a value type, which a printer owns and a worker's batch
// copies, whose two functions write a record into the output they are given.
template <typename R>
concept record_formatter = std::copyable<R> && requires(R& r, output& out, std::span<const std::uint8_t> record,
                                                        const data_header& h, record_place place) {
  r.data_record(out, record, h, place);
  r.alarm_record(out, record, place);
};

// A form's records formatted on a worker thread: a copy of its record-formatting state as it
// stands, writing into a buffer in memory that the printer later writes out in the walk's order.
// A batch cannot write standard error: a record that would (a form whose record diagnostics go
// there) is rolled back and ends the batch, and the walk in order takes over from it.
template <record_formatter RowFormat>
class printer_batch final : public record_batch, private record_events {
 public:
  explicit printer_batch(const RowFormat& owner) : out_(sink_, no_error_stream_, buffer_size), row_format_(owner) {}

  std::uint32_t add_records(const area_records& records, std::span<const std::uint8_t> bytes, std::uint32_t first,
                            std::uint32_t count) override {
    const area_info& area = records.area();
    const std::size_t size = area.geometry.bytes_per_record;
    std::uint32_t added = 0;
    std::uint64_t kept = out_.written();
    try {
      for (; added < count; ++added) {
        records.deliver(bytes.subspan(added * size, size), area.slot_of(first + added), *this);
        kept = out_.written();
      }
    } catch (const std::bad_alloc&) {
      roll_back(kept);
    } catch (const standard_error_refused&) {
      roll_back(kept);
    }
    return added;
  }

  // Writes what was formatted after everything already in `out`, and empties the batch.
  void write_to(output& out) {
    out_.flush();
    out.write_through(sink_.text());
    sink_.text().clear();
    base_ = out_.written();
  }

 private:
  static constexpr std::size_t buffer_size = std::size_t{1} << 16;

  void data_record_read(std::span<const std::uint8_t> record, const data_header& h, record_place place) override {
    row_format_.data_record(out_, record, h, place);
  }
  void alarm_record_read(std::span<const std::uint8_t> record, record_place place) override {
    row_format_.alarm_record(out_, record, place);
  }
  // Drops what was formatted after `written` bytes of the output (a record cut off by a failure).
  void roll_back(std::uint64_t written) {
    out_.flush();
    sink_.text().resize(static_cast<std::size_t>(written - base_));
    base_ = out_.written() - (written - base_);
  }

  memory_sink sink_;
  refusing_sink no_error_stream_;
  output out_;
  RowFormat row_format_;
  std::uint64_t base_ = 0;  // out_.written() when the batch was last emptied
};

// The printer of a form whose records are formatted by RowFormat: the record events and the
// batches, the same for every such form.
template <record_formatter RowFormat>
class record_printer : public printer {
 public:
  using printer::printer;

  void data_record_read(std::span<const std::uint8_t> record, const data_header& h, record_place place) final {
    row_format_.data_record(out_, record, h, place);
  }
  void alarm_record_read(std::span<const std::uint8_t> record, record_place place) final {
    row_format_.alarm_record(out_, record, place);
  }
  std::unique_ptr<record_batch> make_batch() final { return std::make_unique<printer_batch<RowFormat>>(row_format_); }
  void merge_batch(record_batch& batch) final { static_cast<printer_batch<RowFormat>&>(batch).write_to(out_); }

 protected:
  RowFormat row_format_;
};

}  // namespace kwz
