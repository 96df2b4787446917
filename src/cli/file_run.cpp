#include "cli/file_run.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "cli/counted_events.h"
#include "cli/options.h"
#include "cli/patterns.h"
#include "logfile/walk.h"
#include "output/recording.h"
#include "parallel/stay_awake.h"
#include "platform/cores.h"
#include "platform/error_text.h"

namespace kwz {

namespace {

// Files in flight, waiting to be written out or being dumped, per worker.
constexpr std::size_t files_per_worker = 2;
// The output buffer of a file on a worker: its recording takes the bytes anyway, and a buffer
// this small is reused from the heap rather than mapped for each file.
constexpr std::size_t file_buffer_size = std::size_t{1} << 16;

// A split among other files takes runs of at most 64 KiB into workers + 2 places, and into fewer
// where each batch is heavy (the page's, a time grid each): at most 8 MiB of them. The file's own
// thread and the workers whose files wait for room take its runs: runs this small let them end a
// medium file's area together (a ring of 5.8 MB is 90 runs), and the split holds a few MB of runs
// formatted ahead beside the recordings.
constexpr std::uint32_t split_run_bytes = std::uint32_t{1} << 16;
constexpr std::size_t split_places_beyond_workers = 2;
constexpr std::size_t split_place_bytes = std::size_t{8} << 20;

}  // namespace

// The files on the pool's workers. The thread of the run writes the files out in the run's order
// and keeps a window of files in flight: when it comes to a file still being dumped, the file's
// turn has come, and the file writes on straight into the run's output from its worker (after
// what it recorded) while the run's thread waits for it. What the files hold ahead of their
// turns is bounded for the whole run, whatever the number and size of the files:
// - Their recordings hold at most recording_limit bytes in all. A file whose next write does
//   not fit waits for room (a file written out gives its bytes back) or for its turn.
// - Only a file whose turn has come splits an area among the workers; before it, a file takes
//   the runs of a big area in order itself, and the workers take the rest once its turn comes.
//   So the places of one split at a time hold runs formatted ahead, as when one file is dumped.
// A file that waits takes runs of the split under way meanwhile, so the workers stay busy.
class file_run::file_jobs {
 public:
  file_jobs(file_run& owner, std::vector<run_item>& items)
      : owner_(owner),
        items_(items),
        walk_(owner.walk_),
        printer_(owner.printer_),
        out_(owner.out_),
        pool_(owner.pool_),
        run_(owner.options_),
        window_(files_per_worker * pool_.threads()) {}

  bool run() {
    bool all_read = true;
    std::size_t posted = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      for (; posted < items_.size() && posted < i + window_; ++posted) {
        if (!items_[posted].no_match) post(posted, ++files_posted_);
      }
      if (items_[i].no_match) {
        owner_.no_match(items_[i]);
        all_read = false;
      } else {
        job& j = *jobs_.front();
        write_out(j);
        if (!j.read_whole) all_read = false;
        owner_.note_found(j.found);
        jobs_.pop_front();
      }
      if (run_.progress != nullptr) run_.progress->tick();
      if (out_.failed()) {
        cancel();
        break;
      }
    }
    return all_read;
  }

  held_peaks peaks() {
    const std::lock_guard<std::mutex> lock(mutex_);
    held_peaks p = peaks_;
    p.recorded_bytes = recorded_peak_.load();
    return p;
  }

 private:
  struct job;

  // The run's side of one file's recording, and the gate of its walk's splits.
  class job_room final : public recording_room, public split_gate {
   public:
    job_room(file_jobs& owner, job& j) : owner_(owner), job_(j) {}
    answer room_for(std::size_t bytes) override { return owner_.room_for(job_, bytes); }
    bool held_anyway(std::size_t bytes) override { return owner_.held_anyway(job_, bytes); }
    output* turn_if_come() override { return owner_.turn_if_come(job_); }
    void released(std::size_t bytes) override { owner_.released(bytes); }
    bool has_turn() override { return job_.rec.straight_if_turn(); }
    record_events& in_order() override { return *job_.events; }
    void split_begins(std::size_t places) override { owner_.places_taken(places); }
    void split_ends(std::size_t places) override { owner_.places_given(places); }

   private:
    file_jobs& owner_;
    job& job_;
  };

  struct job {
    job(file_jobs& owner, std::uint32_t n) : room(owner, *this), rec(owner.blocks_, room), walk(owner.walk_), number(n) {
      parallel_options& p = walk.parallel;
      p.gate = &room;
      if (p.run_bytes > split_run_bytes) p.run_bytes = split_run_bytes;
      if (p.places == 0) p.places = std::size_t{p.workers} + split_places_beyond_workers;
      if (p.place_bytes == 0) p.place_bytes = split_place_bytes;
    }

    job_room room;
    recording rec;
    walk_options walk;  // the run's, with this file's gate
    std::uint32_t number;  // in the run's order
    record_events* events = nullptr;  // the file's printer, while it is dumped
    std::vector<bool> found;
    bool read_whole = true;
    // Set under the mutex, looked at without it too:
    std::atomic<bool> done{false};
    std::atomic<bool> its_turn{false};
    // Under the mutex:
    std::size_t waits_for = 0;  // bytes it waits room for in the recordings (0: none)
  };

  // The ith item, the `number`th file of the run.
  void post(std::size_t i, std::uint32_t number) {
    auto& j = *jobs_.emplace_back(std::make_unique<job>(*this, number));
    run_item& item = items_[i];
    pool_.post([this, &j, &item, number] {
      // The file's output and printer are made and freed on the worker: the run's thread only
      // writes out. (Freed there, the output's buffer went back to the worker's heap through
      // its lock, some microseconds a file.)
      {
        output file_out(j.rec.out(), j.rec.err(), file_buffer_size);
        file_out.show_on_terminals(out_.terminal_out(), out_.terminal_err());  // where its recording goes
        const std::unique_ptr<printer> file_printer = printer_.for_file(file_out, number);
        j.events = file_printer.get();
        j.found.assign(channels_wanted(), false);
        if (!cancelled()) {
          j.read_whole = owner_.dump_file(item, j.walk, *file_printer, file_out, j.found);
          file_out.flush();
        }
        j.events = nullptr;
      }
      // Under the lock: once the run's thread sees the file done it may end the run, and this
      // task may touch nothing of it after that.
      const std::lock_guard<std::mutex> lock(mutex_);
      j.done.store(true, std::memory_order_release);
      done_cv_.notify_one();  // the run's thread, the one that waits for files
    });
  }

  std::size_t channels_wanted() const { return walk_.chosen.channels.size(); }

  bool cancelled() const { return cancelled_.load(); }

  // On a file's worker: room for `bytes` more in the recordings, or the file's turn. Room goes
  // to the files in the run's order: a file takes none while an earlier one waits for it. While
  // it waits the file takes runs of the split under way. While no file waits, room is taken
  // without the lock: each write of every file on the workers asks.
  recording_room::answer room_for(job& j, std::size_t bytes) {
    if (room_waiters_count_.load() == 0 && !j.its_turn.load() && claim_room(bytes)) return {true, nullptr};
    std::unique_lock<std::mutex> lock(mutex_);
    bool waited = false;
    bool kept = false;
    for (;;) {
      if (cancelled_ || j.its_turn) break;
      if (first_in_line(j) && claim_room(bytes)) {
        kept = true;
        break;
      }
      if (!waited) {
        waited = true;
        j.waits_for = bytes;
        room_waiters_.push_back(&j);
        room_waiters_count_.store(room_waiters_.size());
      }
      // Another file may take the room between the look of help_until and the take here, so
      // the loop looks again.
      lock.unlock();
      pool_.help_until([&] {
        const std::lock_guard<std::mutex> look(mutex_);
        return cancelled_ || j.its_turn || (first_in_line(j) && room_left(bytes));
      });
      lock.lock();
    }
    if (waited) {
      j.waits_for = 0;
      std::erase(room_waiters_, &j);
      room_waiters_count_.store(room_waiters_.size());
    }
    recording_room::answer answer;
    if (kept) {
      answer.kept = true;
    } else if (!cancelled_) {
      answer.to = &out_;  // its turn
    }
    // The next file waiting may have room now that this one waits no more.
    const bool wake = waited && room_for_first_waiter();
    lock.unlock();
    if (wake) pool_.wake_helpers();
    return answer;
  }

  // Whether `bytes` more fit in the recordings now (what they hold passes the limit only by
  // memory counted as kept already, held_anyway).
  bool room_left(std::size_t bytes) const {
    const std::size_t now = recorded_.load();
    return now <= run_.recording_limit && bytes <= run_.recording_limit - now;
  }

  // Claims `bytes` of the room left, if they fit.
  bool claim_room(std::size_t bytes) {
    std::size_t now = recorded_.load();
    do {
      if (now > run_.recording_limit || bytes > run_.recording_limit - now) return false;
    } while (!recorded_.compare_exchange_weak(now, now + bytes));
    note_peak(now + bytes);
    return true;
  }

  void note_peak(std::size_t now) {
    for (std::size_t peak = recorded_peak_.load(); now > peak;) {
      if (recorded_peak_.compare_exchange_weak(peak, now)) break;
    }
  }

  // On a file's worker: memory its printer keeps already for output to come, counted without
  // waiting (what the recordings hold may pass the limit by it; later asks wait), unless the
  // file's turn has come.
  bool held_anyway(const job& j, std::size_t bytes) {
    if (j.its_turn.load() || cancelled_.load()) return false;
    note_peak(recorded_.fetch_add(bytes) + bytes);
    return true;
  }

  // With the lock held: whether no file before j waits for room.
  bool first_in_line(const job& j) const {
    for (const job* w : room_waiters_) {
      if (w->number < j.number) return false;
    }
    return true;
  }

  // With the lock held: whether the first file waiting for room now has it.
  bool room_for_first_waiter() const {
    const job* first = nullptr;
    for (const job* w : room_waiters_) {
      if (first == nullptr || w->number < first->number) first = w;
    }
    return first != nullptr && room_left(first->waits_for);
  }

  output* turn_if_come(job& j) const { return j.its_turn.load() && !cancelled_.load() ? &out_ : nullptr; }

  void released(std::size_t bytes) {
    recorded_ -= bytes;
    // A file that began to wait before the bytes came back has seen them or is counted here.
    if (room_waiters_count_.load() == 0) return;
    bool wake = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      wake = room_for_first_waiter();
    }
    if (wake) pool_.wake_helpers();
  }

  void places_taken(std::size_t places) {
    const std::lock_guard<std::mutex> lock(mutex_);
    places_ += places;
    if (places_ > peaks_.places) peaks_.places = places_;
  }
  void places_given(std::size_t places) {
    const std::lock_guard<std::mutex> lock(mutex_);
    places_ -= places;
  }

  // On the run's thread: the file's output, in the run's order. A file still being dumped gets
  // its turn, and this thread waits until it is done; then what is left in its recording goes
  // out (all of it, when the file never wrote again after its turn came).
  void write_out(job& j) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!j.done) {
      j.its_turn = true;
      if (j.waits_for > 0) {
        lock.unlock();
        pool_.wake_helpers();
        lock.lock();
      }
      wait_awake_then_sleep(lock, done_cv_, j.done);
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
    lock.unlock();
    pool_.wake_helpers();
    lock.lock();
    done_cv_.wait(lock, [&] {
      for (const std::unique_ptr<job>& j : jobs_) {
        if (!j->done) return false;
      }
      return true;
    });
  }

  file_run& owner_;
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
  std::condition_variable done_cv_;  // a file is done: the run's thread
  std::atomic<bool> cancelled_{false};  // set under the mutex
  std::atomic<std::size_t> recorded_{0};       // bytes the recordings hold
  std::atomic<std::size_t> recorded_peak_{0};  // the most they held
  std::vector<job*> room_waiters_;             // files waiting for room in them
  std::atomic<std::size_t> room_waiters_count_{0};  // how many, looked at without the lock
  std::size_t places_ = 0;        // places of the splits under way
  held_peaks peaks_;
};

walk_options walk_options_of(const run_plan& plan) {
  walk_options walk;
  walk.chosen = plan.chosen;
  if (plan.jobs > 0) {
    walk.parallel.workers = plan.jobs;
  } else {
    const unsigned cores = usable_cores();
    walk.parallel.workers = cores < default_jobs_max ? cores : default_jobs_max;
  }
  return walk;
}

std::vector<run_item> run_items(const std::vector<std::string>& arguments, std::size_t first_pattern) {
  std::vector<run_item> items;
  std::vector<std::string> files;
  for (std::size_t i = first_pattern; i < arguments.size(); ++i) {
    files.clear();
    if (!expand_file_pattern(arguments[i], files)) items.push_back({arguments[i], true, std::nullopt});
    for (std::string& name : files) items.push_back({std::move(name), false, std::nullopt});
  }
  return items;
}

bool walk_source(byte_source& source, const std::string& name, const walk_options& walk, printer& p,
                 std::vector<bool>* found, work_pool* pool) {
  p.file_begin(name);
  std::uint64_t size = 0;
  const bool sized = source.size(size);
  if (sized) p.file_size(size);
  std::optional<work_pool> own_pool;
  if (pool == nullptr) pool = &own_pool.emplace(walk.parallel.workers > 1 ? walk.parallel.workers : 0);
  std::optional<counted_events> counted;
  if (walk.tally != nullptr) {
    counted.emplace(p, *walk.tally);
    if (sized) {
      walk.tally->sized_bytes.fetch_add(size, std::memory_order_relaxed);
      walk.tally->sized_files.fetch_add(1, std::memory_order_relaxed);
    }
  }
  parallel_areas workers(counted ? static_cast<batching_consumer&>(*counted) : p, *pool, walk.parallel);
  const walk_outcome outcome =
      counted ? walk_file(source, walk.chosen, *counted, &workers) : walk_file(source, walk.chosen, p, &workers);
  if (counted && sized) counted->bytes_to(size);
  p.file_end();
  if (found != nullptr) {
    for (std::size_t k = 0; k < outcome.channels_found.size() && k < found->size(); ++k) {
      if (outcome.channels_found[k]) (*found)[k] = true;
    }
  }
  return !outcome.read_error;
}

file_run::file_run(const walk_options& walk, printer& p, output& out, work_pool& pool, const file_run_options& options)
    : walk_(walk), printer_(p), out_(out), pool_(pool), options_(options), found_(walk.chosen.channels.size(), false) {}

bool file_run::dump(std::vector<run_item>& items) {
  std::size_t files = 0;
  for (const run_item& item : items) {
    if (item.no_match) continue;
    if (files++ == 0) printer_.run_begin(item.name);
  }
  if (pool_.threads() < 2 || files < 2) return dump_in_order(items);
  file_jobs jobs(*this, items);
  const bool all_read = jobs.run();
  if (options_.peaks != nullptr) *options_.peaks = jobs.peaks();
  return all_read;
}

bool file_run::found_every_channel() const {
  for (const bool found : found_) {
    if (!found) return false;
  }
  return true;
}

bool file_run::dump_in_order(std::vector<run_item>& items) {
  bool all_read = true;
  std::vector<bool> found(found_.size(), false);
  for (run_item& item : items) {
    if (out_.failed()) break;
    if (item.no_match) {
      no_match(item);
      all_read = false;
    } else if (!dump_file(item, walk_, printer_, out_, found)) {
      all_read = false;
    }
    if (options_.progress != nullptr) options_.progress->tick();
  }
  note_found(found);
  return all_read;
}

void file_run::no_match(const run_item& item) { out_.error_text("dump_kwz: no files matching '" + item.name + "'\n"); }

bool file_run::dump_file(run_item& item, const walk_options& walk, printer& p, output& out, std::vector<bool>& found) {
  const bool read_whole = open_and_walk(item, walk, p, out, found);
  if (walk.tally != nullptr) walk.tally->files.fetch_add(1, std::memory_order_relaxed);
  return read_whole;
}

bool file_run::open_and_walk(run_item& item, const walk_options& walk, printer& p, output& out,
                             std::vector<bool>& found) {
  const opened_file file = item.kept ? std::move(*item.kept) : options_.open(item.name);
  item.kept.reset();
  if (!file.source) {
    std::string text = file.failed == opened_input::failure::cannot_copy
                           ? "dump_kwz: cannot copy '" + item.name + "' to a temporary file: "
                           : "dump_kwz: cannot open '" + item.name + "': ";
    text.append(error_text(file.error)).append("\n");
    out.error_text(text);
    p.cannot_open(item.name);
    return false;
  }
  return walk_source(*file.source, item.name, walk, p, &found, &pool_);
}

void file_run::note_found(const std::vector<bool>& found) {
  for (std::size_t k = 0; k < found.size() && k < found_.size(); ++k) {
    if (found[k]) found_[k] = true;
  }
}

}  // namespace kwz
