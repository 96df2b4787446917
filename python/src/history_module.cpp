/*
 * Runs the merge of many log files on an engine thread and gathers what it reports into one dict
 * for Python. Both bound functions go to run, which splits the keywords, starts the engine and
 * waits for it in short steps. The engine calls the overrides of column_history, which feed data
 * records to a column reader and keep the rest in plain vectors. While it runs, the waiting thread
 * looks only at the progress counts and the finished flag, and may set the stop flag. The vectors
 * and the reader's chunk become Python values after the join.
 */
#include "history_module.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "columns/column_reader.h"
#include "columns/column_files.h"
#include "conversions.h"
#include "parallel/history.h"
#include "parallel/work_pool.h"
#include "report/coverage_printer.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace kwz {

namespace {

// The history's data records into one column reader, with each row's file and logger; its
// coverage items and conflicts as values.
class column_history final : public history_events {
 public:
  explicit column_history(const column_options& options) : reader(options) {}

  // Makes this logger the current one: rows and coverage items that follow take loggers.size() - 1
  // as their logger, so this has to come before them.
  void logger_begin(std::string_view logger, bool named_by_file) override {
    loggers.emplace_back(logger);
    by_file.push_back(named_by_file);
  }
  void record(const history_record& r) override {
    // Set before the alarm return and before the reader is called, because note_problems files new
    // problems under file_.
    file_ = r.file;
    if (r.alarm) return;
    // Compared by address, so a run of records under one header gives that header to the reader
    // once.
    if (r.header != header_) {
      header_ = r.header;
      reader.data_header_read(header_->header);
      // Only a signature not met before adds an index: of headers with signatures A, B, A the
      // third adds none. The index is that of the reader's last data header, so it must be taken
      // right after data_header_read.
      if (signatures_.insert(header_->signature).second) tables.push_back(reader.summary().data_headers.size() - 1);
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(r.bytes.data()), r.bytes.size());
    reader.data_record_read(bytes, header_->header, r.place);
    // A record whose time cannot be read is a problem, not a row.
    if (r.comparable) {
      // One entry for each row in both vectors, in the order of the rows, so that row i of the
      // data belongs to row_files[i] and row_loggers[i].
      row_files.push_back(r.file);
      row_loggers.push_back(static_cast<std::uint32_t>(loggers.size() - 1));
    }
    note_problems();
  }
  void file_problem(std::uint32_t file, const problem& p) override {
    file_ = file;
    reader.diagnostic(p);
    note_problems();
  }
  void conflict(std::string_view logger, const history_record& a, const history_record& b) override {
    conflicts.push_back({std::string(logger), a.time, a.file, a.place.slot, b.file, b.place.slot});
  }
  void coverage(std::string_view, const coverage_item& item) override {
    items.emplace_back(static_cast<std::uint32_t>(loggers.size() - 1), item);
  }
  void cannot_open(std::uint32_t file, const opened_file& failure) override { not_opened.emplace_back(file, failure.error); }
  // Relaxed order is enough, as the flag publishes no other data; the results are read after the
  // join, which orders them.
  bool stopped() const override { return stop.load(std::memory_order_relaxed); }

  std::atomic<bool> stop{false};  // set by the waiting thread: the progress raised, or a signal

  struct conflict_values {
    std::string logger;
    std::uint64_t time;
    std::uint32_t file, slot, other_file, other_slot;
  };

  column_reader reader;
  std::vector<std::string> loggers;
  std::vector<bool> by_file;
  std::vector<std::uint32_t> row_files, row_loggers;
  std::vector<std::size_t> tables;        // indexes into the reader's data headers: each table once
  std::vector<std::uint32_t> problem_files;  // per problem kept, its file
  std::vector<conflict_values> conflicts;
  std::vector<std::pair<std::uint32_t, coverage_item>> items;
  std::vector<std::pair<std::uint32_t, int>> not_opened;

 private:
  // Catches up with the reader after each call that may have met problems: with 3 entries here and
  // 5 problems met, two entries of file_ are added. A call left out would put its problems under a
  // later file.
  void note_problems() {
    while (problem_files.size() < reader.problems_met()) problem_files.push_back(file_);
  }
  std::uint32_t file_ = 0;
  // Held, not only pointed at: a header no longer held by any record could give its address to
  // another, which would then pass for the same.
  std::shared_ptr<const kept_header> header_;
  std::set<std::string> signatures_;
};

// Copies the values into a new numpy array, so the array does not depend on the vector's life.
template <typename T>
py::array_t<T> array_of(const std::vector<T>& v) {
  py::array_t<T> a(static_cast<py::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}

py::list coverage_list(const column_history& h) {
  py::list out;
  for (const auto& [logger, c] : h.items) {
    py::dict d;
    // An index into the result's "loggers", not a name.
    d["logger"] = logger;
    d["item"] = std::string(coverage_kind_name(c.what));
    d["file"] = c.file;
    d["other_file"] = c.other_file;
    d["slot"] = c.slot;
    d["other_slot"] = c.other_slot;
    d["first_us"] = c.first;
    d["last_us"] = c.last;
    d["records"] = c.records;
    d["new_records"] = c.new_records;
    d["covered"] = c.covered;
    d["gap_us"] = c.gap_us;
    d["detail"] = c.detail;
    out.append(d);
  }
  return out;
}

// The history runs on a thread of its own, without the GIL, while this one waits: every 50 ms it
// tells `progress` (unless None) progress(files_done, files, records) and looks for a signal, and
// once more at the end. What the progress raises, or a signal, stops the history.
py::dict run(const std::vector<py::bytes>& names, const py::kwargs& keywords, bool records,
             const std::function<opened_file(const std::string&)>& open) {
  py::kwargs request_keywords;
  std::uint64_t gap = 0;
  py::object progress = py::none();
  for (const auto& [key, value] : keywords) {
    const std::string name = py::str(key).cast<std::string>();
    // gap and progress are taken out here, and the other keywords go on to files_request_of. A gap
    // of None counts as 0.
    if (name == "gap") {
      gap = value.is_none() ? 0 : value.cast<std::uint64_t>();
    } else if (name == "progress") {
      progress = py::reinterpret_borrow<py::object>(value);
    } else {
      request_keywords[key] = value;
    }
  }
  const files_request request = files_request_of(request_keywords);
  history_progress how_far;
  history_options options;
  options.chosen = request.chosen;
  options.gap_us = gap;
  options.records = records;
  options.open = open;
  options.progress = &how_far;
  auto h = std::make_unique<column_history>(request.options);
  const std::vector<std::string> files = byte_strings(names);
  // A count of 0 or 1 becomes 0 for the pool; 4 stays 4.
  const unsigned workers = request.parallel.workers > 1 ? request.parallel.workers : 0;
  // The engine writes to these by reference. They are declared before guard, so guard is destroyed
  // first and has joined the thread before any of them goes.
  history_outcome outcome;
  std::exception_ptr failed;
  std::mutex mutex;
  std::condition_variable cv;
  bool finished = false;
  std::thread engine;
  {
    const py::gil_scoped_release unlocked;
    engine = std::thread([&] {
      try {
        work_pool pool(workers);
        outcome = read_history(files, options, *h, pool);
      } catch (...) {
        // An exception leaving a thread's function would end the process, so it is carried over
        // and rethrown on the calling thread.
        failed = std::current_exception();
      }
      // finished is set under the mutex and after outcome and failed, so a waiter that sees it
      // true may read both.
      const std::lock_guard<std::mutex> lock(mutex);
      finished = true;
      cv.notify_all();
    });
  }
  // Joined however this ends; a history not done yet is asked to stop first.
  struct joiner {
    std::thread& thread;
    column_history& history;
    // May be called more than once: after the first join the thread is no longer joinable. When
    // the history has already finished, the stop flag changes nothing.
    void join() {
      if (!thread.joinable()) return;
      history.stop.store(true, std::memory_order_relaxed);
      const py::gil_scoped_release unlocked;
      thread.join();
    }
    joiner(std::thread& t, column_history& c) : thread(t), history(c) {}
    joiner(const joiner&) = delete;
    joiner& operator=(const joiner&) = delete;
    ~joiner() { join(); }
  } guard(engine, *h);
  for (;;) {
    bool done = false;
    {
      const py::gil_scoped_release unlocked;
      // Declared after the GIL's release, so the mutex is let go before the GIL is taken again,
      // and the engine never waits on a thread that waits for Python.
      std::unique_lock<std::mutex> lock(mutex);
      done = cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return finished; });
    }
    bool stop = false;
    // failed is read only once done is true, since until then the engine may be writing it. A
    // history that failed gets no last progress call.
    if (!progress.is_none() && (!done || failed == nullptr)) {
      try {
        progress(how_far.files.load(std::memory_order_relaxed), names.size(),
                 how_far.records.load(std::memory_order_relaxed));
      } catch (py::error_already_set& e) {
        e.restore();  // Python holds the error again, as after a signal
        stop = true;
      }
    }
    if (done && !stop) break;
    // With stop set a Python error is already pending, and the short circuit keeps signal handlers
    // from running on top of it.
    if (stop || PyErr_CheckSignals() != 0) {
      guard.join();
      throw py::error_already_set();  // with the GIL: it takes the error Python holds
    }
  }
  guard.join();
  // Rethrown with the GIL held, so pybind11 can turn it into a Python exception.
  if (failed != nullptr) std::rethrow_exception(failed);
  column_chunk& chunk = h->reader.rest();
  py::list loggers;
  for (std::size_t i = 0; i < h->loggers.size(); ++i) {
    // An element of vector<bool> is a proxy object; the cast makes it a plain bool for the tuple.
    loggers.append(py::make_tuple(py::bytes(h->loggers[i]), static_cast<bool>(h->by_file[i])));
  }
  py::list tables;
  for (const std::size_t t : h->tables) tables.append(channel_list(h->reader.summary().data_headers[t]));
  py::list conflicts;
  for (const auto& c : h->conflicts) {
    conflicts.append(py::dict("logger"_a = py::bytes(c.logger), "time_us"_a = c.time, "file"_a = c.file, "slot"_a = c.slot,
                              "other_file"_a = c.other_file, "other_slot"_a = c.other_slot));
  }
  py::list not_opened;
  for (const auto& [file, error] : h->not_opened) not_opened.append(py::make_tuple(file, error));
  py::dict result;
  result["loggers"] = loggers;
  result["channel_tables"] = tables;
  result["row_files"] = array_of(h->row_files);
  result["row_loggers"] = array_of(h->row_loggers);
  result["problems"] = problem_list(chunk.problems);
  result["problem_files"] = h->problem_files;
  result["problems_dropped"] = chunk.problems_dropped;
  result["conflicts"] = conflicts;
  result["coverage"] = coverage_list(*h);
  result["not_opened"] = not_opened;
  result["all_read"] = outcome.all_read;
  // Moves the columns out of the chunk, which lives in h's reader; the problems were converted
  // before this.
  result["data"] = data_dict(std::move(chunk.data));
  return result;
}

}  // namespace

// Each lambda keeps its own copy of open, which the engine uses without the GIL, so open must not
// touch Python objects. The two functions differ only in the records flag and return the same
// keys.
void add_history_functions(py::module_& m, std::function<opened_file(const std::string&)> open) {
  m.def(
      "read_history",
      [open](const std::vector<py::bytes>& names, const py::kwargs& keywords) { return run(names, keywords, true, open); },
      "names"_a,
      "A logger's history of many files: each distinct data record once, by logger then time, as one table; with "
      "each row's file and logger, the channel tables, problems, conflicts and the coverage items.");
  m.def(
      "coverage",
      [open](const std::vector<py::bytes>& names, const py::kwargs& keywords) { return run(names, keywords, false, open); },
      "names"_a, "The coverage items of many files' loggers (the keywords of read_history, and gap in microseconds).");
}

}  // namespace kwz
