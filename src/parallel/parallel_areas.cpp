#include "parallel/parallel_areas.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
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
  bool ready = false;              // taken, waiting to be handed back
  std::uint32_t failed_at = none;  // the ring index a worker could not read or take
};

class parallel_walk {
 public:
  parallel_walk(const byte_source& source, batching_consumer& consumer, const area_records& records,
                const parallel_options& options)
      : source_(source),
        consumer_(consumer),
        records_(records),
        runs_(records.area(), options.run_bytes),
        places_(2 * std::size_t{options.workers}) {}

  // Returns 0, the walk in order doing everything, when no batch or thread can be had.
  std::uint32_t run(unsigned workers) {
    for (batch_place& p : places_) {
      p.batch = consumer_.make_batch();
      if (p.batch == nullptr) return 0;
    }
    std::vector<std::thread> threads;
    threads.reserve(workers);
    try {
      for (unsigned i = 0; i < workers; ++i) threads.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      if (threads.empty()) return 0;  // with fewer workers the walk still goes through
    }
    const std::uint32_t resume = hand_back_in_order();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_cv_.notify_all();
    for (std::thread& t : threads) t.join();
    return resume;
  }

 private:
  // A worker: takes the next run while the window has room, reads it whole, hands it to a batch.
  void work() {
    std::vector<std::uint8_t> input;
    for (;;) {
      std::uint64_t k = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_cv_.wait(lock, [&] { return stop_ || next_run_ >= runs_.total() || next_run_ < handed_back_ + places_.size(); });
        if (stop_ || next_run_ >= runs_.total()) return;
        k = next_run_++;
      }
      batch_place& place = places_[k % places_.size()];
      const std::uint32_t failed = take_run(runs_.at(k), *place.batch, input);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        place.failed_at = failed;
        place.ready = true;
      }
      done_cv_.notify_one();  // the one thread that hands batches back
    }
  }

  // Reads one run and hands it to the batch; the ring index of the first record it could not
  // take, or none. A read error, or records missing at the end (the file shrank): the walk in
  // order takes over from the first record that did not arrive whole, and says what it meets.
  std::uint32_t take_run(ring_runs::run r, record_batch& batch, std::vector<std::uint8_t>& input) {
    std::uint32_t taken = 0;
    try {
      const std::uint32_t whole = read_run(source_, records_.area(), r, input);
      taken = batch.take(records_, input, r.first, whole);
    } catch (const std::bad_alloc&) {
      // no room for the run's bytes: the walk in order takes it
    }
    return taken == r.count ? none : r.first + taken;
  }

  // Each run's batch in order, as soon as it is ready.
  std::uint32_t hand_back_in_order() {
    for (std::uint64_t k = 0; k < runs_.total(); ++k) {
      batch_place& place = places_[k % places_.size()];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        done_cv_.wait(lock, [&] { return place.ready; });
      }
      consumer_.take_batch(*place.batch);
      const ring_runs::run r = runs_.at(k);
      if (place.failed_at != none) return place.failed_at;
      if (consumer_.stopped()) return r.first + r.count;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        place.ready = false;
        ++handed_back_;
      }
      work_cv_.notify_one();  // one place of the window is free again
    }
    return records_.area().count;
  }

  const byte_source& source_;
  batching_consumer& consumer_;
  const area_records& records_;
  const ring_runs runs_;
  std::vector<batch_place> places_;

  std::mutex mutex_;
  std::condition_variable work_cv_;  // a run may be taken
  std::condition_variable done_cv_;  // a run is in its batch
  std::uint64_t next_run_ = 0;       // the next run a worker takes
  std::uint64_t handed_back_ = 0;    // runs handed back so far
  bool stop_ = false;
};

}  // namespace

std::uint32_t parallel_areas::take_records(const byte_source& source, const area_records& records) {
  const area_info& area = records.area();
  if (options_.workers < 2 || area.count < options_.min_records || area.geometry.bytes_per_record > record_bytes_max ||
      !ring_inside(source, area)) {
    return 0;
  }
  try {
    return parallel_walk(source, consumer_, records, options_).run(options_.workers);
  } catch (const std::bad_alloc&) {
    return 0;  // no room for the batches: the walk in order, which reports what it cannot allocate
  }
}

}  // namespace kwz
