#include "cli/history_run.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "output/recording.h"
#include "parallel/history.h"
#include "parallel/work_pool.h"
#include "platform/error_text.h"
#include "render/json_text.h"
#include "render/time_format.h"
#include "report/coverage_printer.h"

namespace kwz {

namespace {

// A recording that may hold what it is given: the records formatted ahead are bounded by their
// number (history_writer::chunks_max), not by their bytes.
class unbounded_room final : public recording_room {
 public:
  answer room_for(std::size_t) override { return {true, nullptr}; }
  bool held_anyway(std::size_t) override { return true; }
  output* turn_if_come() override { return nullptr; }
  void released(std::size_t) override {}
};

// The history's events into the plan's printer: a logger's heading, then its records, each
// named by the file it was read from and the logger; conflicts and files without a serial
// number on standard error; the coverage report into its own printer.
class history_writer final : public history_events {
 public:
  history_writer(const run_plan& plan, printer& p, output& out, const std::vector<std::string>& files)
      : plan_(plan), printer_(p), out_(out), files_(files),
        report_(out, plan.form == output_form::json, files) {}

  void logger_begin(std::string_view logger, bool named_by_file) override {
    drain();
    logger_ = named_by_file ? std::string(logger) : key_text(logger);
    if (named_by_file) {
      out_.error_text("dump_kwz: " + logger_ + ": no serial number; its records are a logger of their own\n");
    }
    file_ = no_file;
    header_ = nullptr;
    area_open_ = false;
    if (writes_records()) {
      if (plan_.form == output_form::page) {
        printer_.file_begin(logger_);
      } else {
        printer_.history_logger(logger_);
      }
    }
  }
  void logger_end() override {
    drain();
    if (!writes_records() || plan_.form != output_form::page) return;
    if (area_open_) printer_.area_end(area_);
    area_open_ = false;
    if (plan_.coverage) printer_.history_coverage(items_, files_);
    items_.clear();
    printer_.file_end();
  }

  // With workers, the line forms' records of one batch are formatted on a worker, by a printer of
  // the form of their own, into a recording written out in order; at most chunks_max at once.
  void records(std::vector<history_record>&& batch) override {
    if (pool_ == nullptr || pool_->threads() < 2 || plan_.form == output_form::page) {
      for (const history_record& r : batch) record(r);
      return;
    }
    auto c = std::make_shared<chunk>(blocks_, room_);
    c->records = std::move(batch);
    c->p = printer_.for_file(c->out, 1);
    c->logger = logger_;
    pool_->post([c, pool = pool_, files = &files_] {
      std::shared_ptr<const kept_header> header;
      std::uint32_t file = no_file;
      for (const history_record& r : c->records) {
        if (c->out.failed()) break;
        if (r.file != file) {
          file = r.file;
          c->p->history_source((*files)[file], c->logger);
        }
        write_record(*c->p, header, r);
      }
      c->out.flush();
      c->records.clear();
      c->done.store(true);
      pool->wake_helpers();
    });
    chunks_.push_back(std::move(c));
    while (chunks_.size() > chunks_max) write_oldest();
  }

  // Writes out every batch formatted ahead, in order: before anything else goes out.
  void drain() {
    while (!chunks_.empty()) write_oldest();
  }
  void use_pool(work_pool* pool) { pool_ = pool; }

  void record(const history_record& r) override {
    if (plan_.form == output_form::page) return page_record(r);
    name_source(r.file);
    write_record(printer_, header_, r);
  }

  // The report of --coverage takes only the faults of the medium, on standard error.
  void file_problem(std::uint32_t file, const problem& p) override {
    drain();
    const bool medium = p.kind == problem_kind::read_error || p.kind == problem_kind::cannot_read ||
                        p.kind == problem_kind::too_many_read_errors;
    if (!writes_records() && !medium) return;
    name_source(file);
    printer_.diagnostic(p);
  }

  // Named on standard error beside the records; the report of --coverage has its own items.
  void conflict(std::string_view, const history_record& a, const history_record& b) override {
    drain();
    if (!writes_records()) return;
    char text[json_time_max];
    const std::string_view quoted(text, static_cast<std::size_t>(write_json_timestamp(text, a.time, dates_) - text));
    std::string line = "dump_kwz: " + logger_ + ": records at ";
    line.append(quoted.substr(1, quoted.size() - 2)).append(" differ: ");
    line.append(files_[a.file]).append(" slot ").append(std::to_string(a.place.slot)).append(", ");
    line.append(files_[b.file]).append(" slot ").append(std::to_string(b.place.slot)).append("\n");
    out_.error_text(line);
  }

  void coverage(std::string_view, const coverage_item& item) override {
    drain();
    if (!plan_.coverage) return;
    if (plan_.form == output_form::page) {
      items_.push_back(item);  // the page's timeline, at the logger's end
    } else {
      report_.item(logger_, item);
    }
  }

  void cannot_open(std::uint32_t file, const opened_file& failure) override {
    drain();
    const std::string& name = files_[file];
    std::string text = failure.failed == opened_input::failure::cannot_copy
                           ? "dump_kwz: cannot copy '" + name + "' to a temporary file: "
                           : "dump_kwz: cannot open '" + name + "': ";
    text.append(error_text(failure.error)).append("\n");
    out_.error_text(text);
    if (writes_records() && plan_.form != output_form::page) printer_.cannot_open(name);
  }

  bool stopped() const override { return out_.failed(); }

 private:
  static constexpr std::uint32_t no_file = UINT32_MAX;
  static constexpr std::size_t chunks_max = 2;

  struct chunk {
    chunk(block_pool& blocks, recording_room& room) : rec(blocks, room), out(rec.out(), rec.err()) {}
    recording rec;
    output out;
    std::unique_ptr<printer> p;
    std::string logger;
    std::vector<history_record> records;
    std::atomic<bool> done{false};
  };

  // A record into `p`, its channel table told first where it is not the one before (`header`).
  static void write_record(printer& p, std::shared_ptr<const kept_header>& header, const history_record& r) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(r.bytes.data()), r.bytes.size());
    if (r.alarm) {
      p.alarm_record_read(bytes, r.place);
      return;
    }
    if (r.header != header) {
      header = r.header;
      p.data_header_read(header->header);
    }
    p.data_record_read(bytes, header->header, r.place);
  }

  void write_oldest() {
    const std::shared_ptr<chunk> c = chunks_.front();
    chunks_.pop_front();
    pool_->help_until([&] { return c->done.load(); });
    c->rec.replay(out_);
  }

  bool writes_records() const { return !plan_.coverage || plan_.form == output_form::page; }

  // The page: a logger is a file of its own, its data records one area per channel table (a new
  // one where the table's keys or types change), the areas' counts those written.
  void page_record(const history_record& r) {
    if (r.alarm) return;
    if (r.header != header_) {
      const bool same_table = header_ != nullptr && header_->signature == r.header->signature;
      header_ = r.header;
      if (!same_table) {
        if (area_open_) printer_.area_end(area_);
        printer_.data_header_read(header_->header);
        area_ = area_info{};
        area_.kind = area_kind::data;
        area_.geometry = header_->header.geometry;
        printer_.area_begin(area_);
        area_open_ = true;
      }
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(r.bytes.data()), r.bytes.size());
    printer_.data_record_read(bytes, header_->header, r.place);
    ++area_.count;
    area_.capacity = area_.count;
  }

  void name_source(std::uint32_t file) {
    if (file == file_ || plan_.form == output_form::page) return;
    file_ = file;
    printer_.history_source(files_[file], logger_);
  }

  const run_plan& plan_;
  printer& printer_;
  output& out_;
  const std::vector<std::string>& files_;
  coverage_printer report_;
  std::string logger_;
  std::uint32_t file_ = no_file;
  // Held, not only pointed at: a header no longer held by any record could give its address to
  // another, which would then pass for the same.
  std::shared_ptr<const kept_header> header_;
  date_cache dates_{'-'};
  area_info area_;  // the page's area under way
  bool area_open_ = false;
  work_pool* pool_ = nullptr;
  block_pool blocks_;
  unbounded_room room_;
  std::deque<std::shared_ptr<chunk>> chunks_;
  std::vector<coverage_item> items_;  // of the logger, for the page
};

}  // namespace

bool run_history(const run_plan& plan, std::vector<run_item>& items, printer& p, output& out) {
  const walk_options walk = walk_options_of(plan);
  std::vector<std::string> files;
  bool all_named = true;
  bool first = true;
  for (const run_item& item : items) {
    if (item.no_match) {
      out.error_text("dump_kwz: no files matching '" + item.name + "'\n");
      all_named = false;
      continue;
    }
    if (first) p.run_begin(item.name);
    first = false;
    files.push_back(item.name);
  }
  // An input that cannot seek (a pipe) is copied once, when first opened; the history reads every
  // file twice, so such a copy is kept for the run and each read takes a window of its own on it.
  // Other files are opened anew for each read.
  auto copies = std::make_shared<std::map<std::string, opened_file>>();
  for (run_item& item : items) {
    if (item.no_match || copies->count(item.name) > 0) continue;
    opened_file opened = item.kept ? std::move(*item.kept) : open_file_source(item.name);
    item.kept.reset();
    if (opened.source != nullptr && opened.copied) (*copies)[item.name] = std::move(opened);
  }
  history_options options;
  options.open = [copies](const std::string& name) {
    const auto found = copies->find(name);
    if (found == copies->end()) return open_file_source(name);
    opened_file view;
    view.source = std::make_unique<window_source>(*found->second.source);
    view.copied = true;
    return view;
  };
  options.chosen = walk.chosen;
  options.gap_us = plan.gap_us;
  options.records = !plan.coverage || plan.form == output_form::page;
  history_writer writer(plan, p, out, files);
  history_outcome outcome;
  {
    work_pool pool(walk.parallel.workers > 1 ? walk.parallel.workers : 0);
    writer.use_pool(&pool);
    outcome = read_history(files, options, writer, pool);
    writer.drain();
  }
  const bool every_channel =
      std::all_of(outcome.channels_found.begin(), outcome.channels_found.end(), [](bool found) { return found; });
  return all_named && outcome.all_read && every_channel;
}

}  // namespace kwz
