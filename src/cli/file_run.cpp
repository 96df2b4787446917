#include "cli/file_run.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "output/recording.h"
#include "parallel/stay_awake.h"
#include "platform/error_text.h"

namespace kwz {

namespace {

// Files in flight, waiting to be written out or being dumped, per worker.
constexpr std::size_t files_per_worker = 2;
// The output buffer of a file on a worker: its recording takes the bytes anyway, and a buffer
// this small is reused from the heap rather than mapped for each file.
constexpr std::size_t file_buffer_size = std::size_t{1} << 16;

void no_match(output& out, const std::string& pattern) {
  out.error_text("dump_kwz: no files matching '" + pattern + "'\n");
}

// Opens one file and dumps it (or takes the one `kept` holds, opened before). A file that cannot
// be opened gets its line, after the reason on standard error (a failed copy of an input that
// cannot seek is its reason). The file is closed before the next one is opened. False when the
// file was not read whole: it could not be opened, or a read of it failed.
bool dump_file(const std::string& name, std::optional<opened_file>& kept, const walk_options& walk, printer& p,
               output& out, std::vector<bool>& channels_found, work_pool& pool, const file_run_options& run) {
  const opened_file file = kept ? std::move(*kept) : run.open(name);
  kept.reset();
  if (!file.source) {
    std::string text = file.failed == opened_input::failure::cannot_copy
                           ? "dump_kwz: cannot copy '" + name + "' to a temporary file: "
                           : "dump_kwz: cannot open '" + name + "': ";
    text.append(error_text(file.error)).append("\n");
    out.error_text(text);
    p.cannot_open(name);
    return false;
  }
  return dump_source(*file.source, name, walk, p, &channels_found, &pool);
}

bool dump_in_order(std::vector<run_item>& items, const walk_options& walk, printer& p, output& out, work_pool& pool,
                   std::vector<bool>& channels_found, const file_run_options& run) {
  bool all_read = true;
  for (run_item& item : items) {
    if (out.failed()) break;
    if (item.no_match) {
      no_match(out, item.name);
      all_read = false;
    } else if (!dump_file(item.name, item.kept, walk, p, out, channels_found, pool, run)) {
      all_read = false;
    }
  }
  return all_read;
}

// The files on the pool's workers. The thread of the run writes each file's recording out in the
// run's order as soon as the file is done, and keeps a window of files in flight. A file whose
// recording passes the limit before its turn waits for it, and then writes on straight into the
// run's output while the run's thread waits: no output is buffered past the limit.
class file_jobs {
 public:
  file_jobs(std::vector<run_item>& items, const walk_options& walk, printer& p, output& out, work_pool& pool,
            const file_run_options& run)
      : items_(items),
        walk_(walk),
        printer_(p),
        out_(out),
        pool_(pool),
        run_(run),
        window_(files_per_worker * pool.threads()) {}

  bool run(std::vector<bool>& channels_found) {
    bool all_read = true;
    std::size_t posted = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      for (; posted < items_.size() && posted < i + window_; ++posted) {
        if (!items_[posted].no_match) post(posted, ++files_posted_);
      }
      if (items_[i].no_match) {
        no_match(out_, items_[i].name);
        all_read = false;
      } else {
        job& j = *jobs_.front();
        write_out(j);
        if (!j.read_whole) all_read = false;
        for (std::size_t k = 0; k < j.found.size() && k < channels_found.size(); ++k) {
          if (j.found[k]) channels_found[k] = true;
        }
        jobs_.pop_front();
      }
      if (out_.failed()) {
        cancel();
        break;
      }
    }
    return all_read;
  }

 private:
  struct job {
    explicit job(file_jobs& owner)
        : rec(owner.blocks_, owner.run_.recording_limit, [this, &owner] { return owner.past_limit(*this); }) {}

    recording rec;
    std::vector<bool> found;
    bool read_whole = true;
    // Under the mutex:
    bool done = false;
    bool waits_for_turn = false;
    bool its_turn = false;
  };

  // The ith item, the `number`th file of the run.
  void post(std::size_t i, std::uint32_t number) {
    auto& j = *jobs_.emplace_back(std::make_unique<job>(*this));
    run_item& item = items_[i];
    pool_.post([this, &j, &item, number] {
      // The file's output and printer are made and freed on the worker: the run's thread only
      // writes out. (Freed there, the output's buffer went back to the worker's heap through
      // its lock, some microseconds a file.)
      {
        output file_out(j.rec.out(), j.rec.err(), file_buffer_size);
        const std::unique_ptr<printer> file_printer = printer_.for_file(file_out, number);
        j.found.assign(channels_wanted(), false);
        if (!cancelled()) {
          j.read_whole = dump_file(item.name, item.kept, walk_, *file_printer, file_out, j.found, pool_, run_);
          file_out.flush();
        }
      }
      // Under the lock: once the run's thread sees the file done it may end the run, and this
      // task may touch nothing of it after that.
      const std::lock_guard<std::mutex> lock(mutex_);
      j.done = true;
      done_cv_.notify_one();  // the run's thread, the one that waits for files
    });
  }

  std::size_t channels_wanted() const { return walk_.chosen.channels.size(); }

  bool cancelled() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
  }

  // On the file's worker: its recording has passed the limit. Waits for its turn; then the rest
  // goes straight into the run's output.
  output* past_limit(job& j) {
    std::unique_lock<std::mutex> lock(mutex_);
    j.waits_for_turn = true;
    done_cv_.notify_one();
    turn_cv_.wait(lock, [&] { return j.its_turn || cancelled_; });
    return j.its_turn ? &out_ : nullptr;
  }

  // On the run's thread: the file's output, in the run's order.
  void write_out(job& j) {
    std::unique_lock<std::mutex> lock(mutex_);
    wait_awake_then_sleep(lock, done_cv_, [&] { return j.done || j.waits_for_turn; });
    if (!j.done) {
      // It writes on into the run's output from its worker; this thread waits until it is done.
      j.its_turn = true;
      turn_cv_.notify_all();
      done_cv_.wait(lock, [&] { return j.done; });
      return;
    }
    lock.unlock();
    j.rec.replay(out_);
  }

  // The run's output has failed: the files in flight stop at their next write, and the run waits
  // for them before it ends.
  void cancel() {
    std::unique_lock<std::mutex> lock(mutex_);
    cancelled_ = true;
    for (const std::unique_ptr<job>& j : jobs_) j->rec.fail(out_.error_code());
    turn_cv_.notify_all();
    done_cv_.wait(lock, [&] {
      for (const std::unique_ptr<job>& j : jobs_) {
        if (!j->done) return false;
      }
      return true;
    });
  }

  std::vector<run_item>& items_;
  const walk_options& walk_;
  printer& printer_;
  output& out_;
  work_pool& pool_;
  const file_run_options& run_;
  const std::size_t window_;
  block_pool blocks_;  // of the recordings, reused from file to file
  std::deque<std::unique_ptr<job>> jobs_;  // posted and not yet written out, in the run's order
  std::uint32_t files_posted_ = 0;

  std::mutex mutex_;
  std::condition_variable done_cv_;  // a file is done, or waits for its turn: the run's thread
  std::condition_variable turn_cv_;  // a file's turn has come, or the run is cancelled: the workers
  bool cancelled_ = false;
};

}  // namespace

bool dump_items(std::vector<run_item>& items, const walk_options& walk, printer& p, output& out, work_pool& pool,
                std::vector<bool>& channels_found, const file_run_options& run) {
  std::size_t files = 0;
  for (const run_item& item : items) {
    if (item.no_match) continue;
    if (files++ == 0) p.run_begin(item.name);
  }
  if (pool.threads() < 2 || files < 2) return dump_in_order(items, walk, p, out, pool, channels_found, run);
  return file_jobs(items, walk, p, out, pool, run).run(channels_found);
}

}  // namespace kwz
