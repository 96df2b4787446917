// The page: one self-contained HTML document of every file of the run, for people who would
// rather look than read. Per file its name and size, its diagnostics (near the top), with -h its
// section list, job header, record geometry and channel maps as tables; per DATA area a chart
// of every numeric channel over the records' time (an envelope of buckets, page_summary.h), a
// line of figures per channel, the first distinct values of text and timestamp channels; the
// file's alarms marked on the charts and listed below them.
//
// The page's size grows with the files and channels, never with the records: the figures are
// gathered in the walk (by workers too) and each file's part is written when the file's walk
// has ended. Every text from a file is escaped for HTML; the data the charts draw travels in
// JSON data blocks; the only scripts are the ones embedded at build time, which the page's
// Content-Security-Policy allows by their hashes, with no network.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "output/output.h"
#include "page/page_summary.h"
#include "render/time_format.h"
#include "report/printer.h"

namespace kwz {

// HTML written ahead into memory, for its place in a file's part of the page: in blocks of a
// pool the files of a run share (as the grids are), given back once written out.
class page_part {
 public:
  explicit page_part(std::shared_ptr<block_pool> pool) : sink_(std::move(pool)) {}
  output& out() { return out_; }
  // Writes what was written here into `to`, and empties it, a block at a time.
  void write_to(output& to, const std::function<void()>& after_block);
  // The bytes kept here.
  std::size_t size() const { return sink_.size(); }

 private:
  class blocks final : public sink {
   public:
    explicit blocks(std::shared_ptr<block_pool> pool) : pool_(std::move(pool)) {}
    ~blocks() override { clear(); }
    blocks(const blocks&) = delete;
    blocks& operator=(const blocks&) = delete;
    int write(const char* data, std::size_t size) override;
    // Writes the blocks into `to`, each given back once written.
    void write_to(output& to, const std::function<void()>& after_block);
    void clear();
    std::size_t size() const { return size_; }

   private:
    std::shared_ptr<block_pool> pool_;
    std::vector<block_pool::block> blocks_;
    std::size_t size_ = 0;
  };
  blocks sink_;
  refusing_sink no_errors_;
  output out_{sink_, no_errors_, std::size_t{1} << 14};
};

class html_printer final : public printer {
 public:
  html_printer(output& out, const print_options& options);
  // The printer of the `number`th file of a run, from 1: its part of the page alone, its grids
  // and parts in blocks of the run's pool, its figures counted in the run's tally.
  html_printer(output& out, const print_options& options, std::uint32_t number, std::shared_ptr<block_pool> pool,
               std::shared_ptr<figure_tally> tally);
  ~html_printer() override;
  html_printer(const html_printer&) = delete;
  html_printer& operator=(const html_printer&) = delete;

  void run_begin(std::string_view first_file) override;
  void history_coverage(const std::vector<coverage_item>& items, const std::vector<std::string>& files) override;
  std::unique_ptr<printer> for_file(output& out, std::uint32_t number) const override;
  void cannot_open(std::string_view name) override;
  void file_size(std::uint64_t bytes) override;
  void file_end() override;
  void area_begin(const area_info& a) override;
  void area_end(const area_info& a) override;
  void data_record_read(std::span<const std::uint8_t> record, const data_header& h, record_place place) override {
    gathered_.data_record(record, h, place);
    if (gathered_.kinds_met() != kinds_held_ || gathered_.grid_bytes() > grid_held_) grid_grew();
  }
  void alarm_record_read(std::span<const std::uint8_t> record, record_place place) override {
    gathered_.alarm_record(record, place);
  }
  std::unique_ptr<record_batch> make_batch() override;
  void merge_batch(record_batch& batch) override;
  // A batch's state of each channel, whatever records it takes (its grid holds the buckets of
  // its records, about what they give).
  std::size_t batch_bytes() const override {
    return gathered_.setup().chosen * (sizeof(channel_series) + sizeof(channel_figures) + sizeof(distinct_values));
  }
  // The most bytes the page's figures held at once: the grids of the printer and its batches,
  // and the chart being written; of the run's printer, those of every file of the run.
  std::size_t figure_bytes_peak() const { return tally_->peak(); }

 private:
  // A chosen channel of the latest usable data header, as its part of the page names it.
  struct chosen_channel {
    std::string name;  // name and extension
    std::string units;
    std::string key;
  };

  void file_begun(std::string_view name) override;
  void show_run_end() override;
  void finish() override;
  void show_container(std::uint32_t number, std::uint64_t start, std::uint32_t length) override;
  void show_section(std::uint32_t tag, std::uint64_t start, std::uint32_t length) override;
  void show_job(const job_header& h) override;
  void use_data_header(const data_header& h) override;
  void show_data_header(const data_header& h) override;
  void show_alarm_header(const record_geometry& g) override;
  void show_problem(const problem& p) override;

  void begin_page(std::string_view first_name);
  void begin_file_section(std::string_view name);
  void section_row(std::string_view name, std::uint64_t start, std::uint32_t length);
  void end_file();
  void write_problems();
  void write_alarms();
  void area_heading(output& out, const area_info& a) const;
  void write_data_area(const area_info& a);
  void write_channel(std::size_t c, const std::string& area_id);
  void write_area_data(const std::string& area_id);
  // Makes what the page holds for its output to come known to the output, which counts it in
  // what the run holds ahead of the file's turn. The grid of an area is asked for before it is
  // made (the lists of every chosen channel's numbers), and may wait for room there; the rest
  // is counted as it comes, without waiting: a kind of status met (its counts for every chosen
  // channel), whatever else the grid grows by, and the parts of the file's page written ahead.
  // So a file never waits in the middle of its walk, holding a grid it cannot use.
  void account(bool may_wait = false);
  // After a record or a batch: the grid grew past what was counted.
  void grid_grew();

  std::shared_ptr<block_pool> pool_;
  std::shared_ptr<figure_tally> tally_ = std::make_shared<figure_tally>();
  page_records gathered_{tally_, pool_};
  std::vector<chosen_channel> channels_;  // of the latest data header whose table fits
  area_setup data_setup_;                 // the same header's, for its areas
  area_clock clock_;                      // of the area being walked
  bool page_begun_ = false;
  bool file_open_ = false;
  bool end_marker_ = false;
  std::uint64_t size_ = 0;
  bool has_size_ = false;
  std::uint32_t files_ = 0;  // files met so far, the current one's number
  std::uint32_t areas_ = 0;  // DATA areas of the current file shown so far
  page_part sections_{pool_}, headers_{pool_}, areas_part_{pool_};
  std::size_t grid_held_ = 0;  // the grid's share of what the page holds
  unsigned kinds_held_ = 0;    // the kinds of status whose lists it counts (page_records::kinds_met)
  std::size_t text_ahead_ = 0;  // room asked for the text of an area about to be written
  std::size_t held_ = 0;       // what it holds, as last made known
  std::size_t counted_ = 0;    // of it, the bytes the output counted
  bool counting_ = true;       // until the output counts no more
  bool has_sections_ = false;
  date_cache dates_;
};

}  // namespace kwz
