#include "parallel/parallel_areas.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <vector>

#include "logfile/ring_runs.h"

namespace kwz {

namespace {

// Records larger than this are read one at a time, in order, with buffers that grow only as far
// as the bytes that arrive.
constexpr std::uint64_t record_bytes_max = std::uint64_t{1} << 18;
constexpr std::uint32_t none = UINT32_MAX;

// One place of the window of runs in flight: a run is in a place from its claim to its hand-back,
// and a claim takes the place freed last, so that only as many places hold bytes as there are
// runs in flight at once.
struct batch_place {
  std::unique_ptr<record_batch> batch;
  std::vector<std::uint8_t> input;  // the run's bytes
  bool ready = false;               // taken, waiting to be handed back
  std::uint32_t failed_at = none;   // the ring index a worker could not read or take
};

// One area's runs. The pool's tasks hold it by a shared pointer: a task that starts after the walk
// of the area has ended finds it stopped and touches nothing else.
class area_job {
 public:
  area_job(const byte_source& source, const area_records& records, std::uint32_t run_bytes, std::size_t places)
      : source_(source), records_(records), runs_(records.area(), run_bytes), places_(places), place_of_(places) {
    free_.reserve(places);
    for (std::size_t i = places; i > 0; --i) free_.push_back(i - 1);
  }

  // The batch of place i; false when the consumer gives none.
  bool make_batch(std::size_t i, batching_consumer& consumer) {
    places_[i].batch = consumer.make_batch();
    return places_[i].batch != nullptr;
  }

  std::uint64_t total() const { return runs_.total(); }
  // The ring index of run k's first record.
  std::uint32_t first_record(std::uint64_t k) const { return runs_.at(k).first; }
  std::size_t places() const { return places_.size(); }

  // On the walking thread, before any run went to the workers: runs taken in order, one after
  // another, into `to` while `turn()` does not hold before a run. Returns the ring index from
  // which the walk in order goes on (a run not read whole, or the consumer stopped), or none
  // with `next` the first run left to the workers (the total when every run was taken).
  std::uint32_t walk_until_turn(record_events& to, const batching_consumer& consumer,
                                const std::function<bool()>& turn, std::uint64_t& next) {
    const area_info& area = records_.area();
    const std::size_t size = area.geometry.bytes_per_record;
    std::vector<std::uint8_t>& bytes = places_[0].input;
    for (next = 0; next < runs_.total(); ++next) {
      if (turn()) return none;
      const ring_runs::run r = runs_.at(next);
      std::uint32_t whole = 0;
      try {
        whole = read_run(source_, area, r, bytes);
      } catch (const std::bad_alloc&) {
        return r.first;  // no room for the run's bytes: the walk in order
      }
      const std::span<const std::uint8_t> run_bytes(bytes);
      for (std::uint32_t i = 0; i < whole; ++i) {
        if (consumer.stopped()) return r.first + i;
        records_.deliver(run_bytes.subspan(i * size, size), area.slot_of(r.first + i), to);
      }
      if (whole < r.count) return r.first + whole;
    }
    return none;
  }

  // The runs from `first` on go to the workers (every run before it is taken).
  void start_at(std::uint64_t first) {
    const std::lock_guard<std::mutex> lock(mutex_);
    next_run_ = handed_back_ = first;
  }

  // A task of the pool: the next run, if the window has room for one.
  void run_next() {
    std::uint64_t k = 0;
    std::size_t place = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!claim(k, place)) return;
    }
    run(k, place);
  }

  // Hands each run's batch back in order from run `first` on; while the next one is not ready,
  // takes runs itself.
  std::uint32_t hand_back_in_order(batching_consumer& consumer, const std::function<void()>& post_task,
                                   std::uint64_t first) {
    return hand_back(consumer, post_task, first);
  }

  // No run is taken any more; waits for those under way, and frees the places (a task still
  // queued holds the job, not its batches). Before the walk of the area goes on.
  void stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopped_ = true;
    cv_.wait(lock, [&] { return under_way_ == 0; });
    for (batch_place& p : places_) {
      p.batch.reset();
      std::vector<std::uint8_t>().swap(p.input);
    }
  }

 private:
  // With the lock held: the next run within the window, if any, and a free place for it (the
  // window keeps one free).
  bool claim(std::uint64_t& k, std::size_t& place) {
    if (stopped_ || next_run_ >= runs_.total() || next_run_ >= handed_back_ + places_.size()) return false;
    k = next_run_++;
    place = free_.back();
    free_.pop_back();
    place_of_[k % places_.size()] = place;
    ++under_way_;
    return true;
  }

  // With the lock held: whether run k is in its place, taken.
  bool ready(std::uint64_t k) const { return k < next_run_ && places_[place_of_[k % places_.size()]].ready; }

  // Reads run k and hands it to the batch of its place.
  void run(std::uint64_t k, std::size_t at) {
    batch_place& place = places_[at];
    const ring_runs::run r = runs_.at(k);
    std::uint32_t taken = 0;
    try {
      const std::uint32_t whole = read_run(source_, records_.area(), r, place.input);
      taken = place.batch->add_records(records_, place.input, r.first, whole);
    } catch (const std::bad_alloc&) {
      // no room for the run's bytes: the walk in order takes it
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // A read error, or records missing at the end (the file shrank): the walk in order takes over
      // from the first record that did not arrive whole, and says what it meets.
      place.failed_at = taken == r.count ? none : r.first + taken;
      place.ready = true;
      --under_way_;
    }
    cv_.notify_one();  // the one thread that hands back, or waits for the last runs
  }

  std::uint32_t hand_back(batching_consumer& consumer, const std::function<void()>& post_task, std::uint64_t first) {
    for (std::uint64_t k = first; k < runs_.total(); ++k) {
      std::size_t at = 0;
      for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!ready(k)) {
          std::uint64_t own = 0;
          std::size_t own_place = 0;
          if (claim(own, own_place)) {
            lock.unlock();
            run(own, own_place);  // no worker has taken it yet
            continue;
          }
          cv_.wait(lock, [&] { return ready(k); });
        }
        at = place_of_[k % places_.size()];
        break;
      }
      batch_place& place = places_[at];
      consumer.merge_batch(*place.batch);
      const ring_runs::run r = runs_.at(k);
      if (place.failed_at != none) return place.failed_at;
      if (consumer.stopped()) return r.first + r.count;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        place.ready = false;
        free_.push_back(at);
        ++handed_back_;
      }
      if (k + places_.size() < runs_.total()) {
        try {
          post_task();  // the place is free for a later run
        } catch (const std::bad_alloc&) {
          // no room to queue it: this thread takes the run itself when it comes to it
        }
      }
    }
    return records_.area().count;
  }

  const byte_source& source_;
  const area_records& records_;
  const ring_runs runs_;
  std::vector<batch_place> places_;

  std::mutex mutex_;
  std::vector<std::size_t> free_;      // places that hold no run, the one freed last at the back
  std::vector<std::size_t> place_of_;  // run k's place at k % places, from its claim on
  std::condition_variable cv_;    // a run is in its batch
  std::uint64_t next_run_ = 0;     // the next run to take
  std::uint64_t handed_back_ = 0;  // runs handed back so far
  unsigned under_way_ = 0;         // runs taken and not yet in their batch
  bool stopped_ = false;           // no run is taken any more
};

}  // namespace

std::uint32_t parallel_areas::hand_off_records(const byte_source& source, const area_records& records) {
  const area_info& area = records.area();
  if (options_.workers < 2 || pool_.threads() < 1 || area.count < options_.min_records ||
      area.geometry.bytes_per_record > record_bytes_max || !ring_inside(source, area)) {
    return 0;
  }
  std::size_t places = options_.places > 0 ? options_.places : 2 * std::size_t{options_.workers};
  if (const std::size_t each = consumer_.batch_bytes(); options_.place_bytes > 0 && each > 0) {
    const std::size_t fit = options_.place_bytes / each;
    if (fit < places) places = fit < 2 ? 2 : fit;
  }
  std::shared_ptr<area_job> job;
  try {
    if (consumer_.make_batch() == nullptr) return 0;  // a consumer that takes records only in order
    job = std::make_shared<area_job>(source, records, options_.run_bytes, places);
  } catch (const std::bad_alloc&) {
    return 0;  // the walk in order, which reports what it cannot allocate
  }
  std::uint64_t first = 0;  // the first run on the workers
  if (options_.gate != nullptr) {
    // Among other files: the runs in order on this thread until the file's turn has come.
    split_gate& gate = *options_.gate;
    const std::function<bool()> turn = [&gate] { return gate.has_turn(); };
    if (const std::uint32_t at = job->walk_until_turn(gate.in_order(), consumer_, turn, first); at != none) return at;
    if (first == job->total()) return area.count;
    gate.split_begins(places);
  }
  struct end_of_split {
    split_gate* gate;
    std::size_t places;
    ~end_of_split() {
      if (gate != nullptr) gate->split_ends(places);
    }
  } split{options_.gate, places};
  try {
    for (std::size_t i = 0; i < places; ++i) {
      if (!job->make_batch(i, consumer_)) return job->first_record(first);
    }
  } catch (const std::bad_alloc&) {
    return job->first_record(first);  // no room for the batches: the walk in order
  }
  // Whatever happens below, no task touches the area once this returns.
  struct stop_at_end {
    area_job& job;
    ~stop_at_end() { job.stop(); }
  } guard{*job};
  job->start_at(first);
  const std::function<void()> post_task = [&] { pool_.post_short([job] { job->run_next(); }); };
  try {
    const std::uint64_t left = job->total() - first;
    const std::uint64_t first_tasks = left < job->places() ? left : job->places();
    for (std::uint64_t i = 0; i < first_tasks; ++i) post_task();
  } catch (const std::bad_alloc&) {
    // fewer tasks queued: this thread takes the runs no worker takes
  }
  return job->hand_back_in_order(consumer_, post_task, first);
}

}  // namespace kwz
