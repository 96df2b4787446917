#include "parallel/parallel_areas.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "logfile/ring_runs.h"

namespace kwz {

namespace {

// Records larger than this are read one at a time, in order, with buffers that grow only as far
// as the bytes that arrive.
constexpr std::uint64_t record_bytes_max = std::uint64_t{1} << 18;
constexpr std::uint32_t none = UINT32_MAX;

// One place of the window of runs in flight.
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
      : source_(source), records_(records), runs_(records.area(), run_bytes), places_(places) {}

  // False when the consumer gives no batches.
  bool make_batches(batching_consumer& consumer) {
    for (batch_place& p : places_) {
      p.batch = consumer.make_batch();
      if (p.batch == nullptr) return false;
    }
    return true;
  }

  std::uint64_t total() const { return runs_.total(); }
  std::size_t places() const { return places_.size(); }

  // A task of the pool: the next run, if the window has room for one.
  void take_one() {
    std::uint64_t k = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!claim(k)) return;
    }
    run(k);
  }

  // Hands each run's batch back in order; while the next one is not ready, takes runs itself.
  std::uint32_t hand_back_in_order(batching_consumer& consumer, const std::function<void()>& post_task) {
    return hand_back(consumer, post_task);
  }

  // No run is taken any more; waits for those under way. Before the walk of the area goes on.
  void stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopped_ = true;
    cv_.wait(lock, [&] { return under_way_ == 0; });
  }

 private:
  // With the lock held: the next run within the window, if any.
  bool claim(std::uint64_t& k) {
    if (stopped_ || next_run_ >= runs_.total() || next_run_ >= handed_back_ + places_.size()) return false;
    k = next_run_++;
    ++under_way_;
    return true;
  }

  // Reads run k and hands it to its place's batch.
  void run(std::uint64_t k) {
    batch_place& place = places_[k % places_.size()];
    const ring_runs::run r = runs_.at(k);
    std::uint32_t taken = 0;
    try {
      const std::uint32_t whole = read_run(source_, records_.area(), r, place.input);
      taken = place.batch->take(records_, place.input, r.first, whole);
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

  std::uint32_t hand_back(batching_consumer& consumer, const std::function<void()>& post_task) {
    for (std::uint64_t k = 0; k < runs_.total(); ++k) {
      batch_place& place = places_[k % places_.size()];
      for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (place.ready) break;
        std::uint64_t own = 0;
        if (claim(own)) {
          lock.unlock();
          run(own);  // no worker has taken it yet
          continue;
        }
        cv_.wait(lock, [&] { return place.ready; });
        break;
      }
      consumer.take_batch(*place.batch);
      const ring_runs::run r = runs_.at(k);
      if (place.failed_at != none) return place.failed_at;
      if (consumer.stopped()) return r.first + r.count;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        place.ready = false;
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
  std::condition_variable cv_;    // a run is in its batch
  std::uint64_t next_run_ = 0;     // the next run to take
  std::uint64_t handed_back_ = 0;  // runs handed back so far
  unsigned under_way_ = 0;         // runs taken and not yet in their batch
  bool stopped_ = false;           // no run is taken any more
};

}  // namespace

std::uint32_t parallel_areas::take_records(const byte_source& source, const area_records& records) {
  const area_info& area = records.area();
  if (options_.workers < 2 || pool_.threads() < 1 || area.count < options_.min_records ||
      area.geometry.bytes_per_record > record_bytes_max || !ring_inside(source, area)) {
    return 0;
  }
  std::shared_ptr<area_job> job;
  try {
    job = std::make_shared<area_job>(source, records, options_.run_bytes, 2 * std::size_t{options_.workers});
    if (!job->make_batches(consumer_)) return 0;
  } catch (const std::bad_alloc&) {
    return 0;  // no room for the batches: the walk in order, which reports what it cannot allocate
  }
  // Whatever happens below, no task touches the area once this returns.
  struct stop_at_end {
    area_job& job;
    ~stop_at_end() { job.stop(); }
  } guard{*job};
  const std::function<void()> post_task = [&] { pool_.post([job] { job->take_one(); }); };
  try {
    const std::uint64_t first_tasks = job->total() < job->places() ? job->total() : job->places();
    for (std::uint64_t i = 0; i < first_tasks; ++i) post_task();
  } catch (const std::bad_alloc&) {
    // fewer tasks queued: this thread takes the runs no worker takes
  }
  return job->hand_back_in_order(consumer_, post_task);
}

}  // namespace kwz
