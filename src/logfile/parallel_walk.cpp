#include "logfile/parallel_walk.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace kwz {

ring_runs::ring_runs(const area_info& a, std::uint32_t run_bytes)
    : area_(a),
      per_run_(std::max<std::uint32_t>(1, run_bytes / a.geometry.bytes_per_record)),
      before_wrap_(a.count < a.capacity - a.geometry.oldest ? a.count : a.capacity - a.geometry.oldest),
      runs_before_(div_up(before_wrap_, per_run_)),
      total_(runs_before_ + div_up(a.count - before_wrap_, per_run_)) {}

ring_runs::run ring_runs::at(std::uint64_t k) const {
  if (k < runs_before_) return clip(static_cast<std::uint64_t>(per_run_) * k, before_wrap_);
  return clip(before_wrap_ + static_cast<std::uint64_t>(per_run_) * (k - runs_before_), area_.count);
}

ring_runs::run ring_runs::clip(std::uint64_t first, std::uint64_t end) const {
  const std::uint64_t last = first + per_run_ < end ? first + per_run_ : end;
  return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last - first)};
}

namespace {

// Records larger than this are read one at a time, in order, with buffers that grow only as far
// as the bytes that arrive.
constexpr std::uint64_t record_bytes_max = std::uint64_t{1} << 18;
constexpr std::uint32_t none = UINT32_MAX;

// One place of the window of runs in flight.
struct batch_place {
  std::unique_ptr<record_batch> batch;
  bool ready = false;             // formatted, waiting to be written
  std::uint32_t failed_at = none;  // the ring index a worker could not read or format
};

class parallel_walk {
 public:
  parallel_walk(const byte_source& source, log_events& events, const area_info& area, const data_header* data,
                const parallel_options& options)
      : source_(source),
        events_(events),
        area_(area),
        data_(data),
        runs_(area, options.run_bytes),
        places_(2 * std::size_t{options.workers}) {}

  // Returns 0, the walk in order doing everything, when no batch or thread can be had.
  std::uint32_t run(unsigned workers) {
    for (batch_place& p : places_) {
      p.batch = events_.make_batch();
      if (p.batch == nullptr) return 0;
    }
    std::vector<std::thread> threads;
    threads.reserve(workers);
    try {
      for (unsigned i = 0; i < workers; ++i) threads.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      if (threads.empty()) return 0;  // with fewer workers the walk still goes through
    }
    const std::uint32_t resume = write_in_order();
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_cv_.notify_all();
    for (std::thread& t : threads) t.join();
    return resume;
  }

 private:
  // A worker: takes the next run while the window has room, reads it whole, formats it.
  void work() {
    std::vector<std::uint8_t> input;
    for (;;) {
      std::uint64_t k = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_cv_.wait(lock, [&] { return stop_ || next_run_ >= runs_.total() || next_run_ < written_ + places_.size(); });
        if (stop_ || next_run_ >= runs_.total()) return;
        k = next_run_++;
      }
      batch_place& place = places_[k % places_.size()];
      const std::uint32_t failed = format_run(runs_.at(k), *place.batch, input);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        place.failed_at = failed;
        place.ready = true;
      }
      done_cv_.notify_all();
    }
  }

  // Formats one run into the batch; the ring index of the first record it could not take, or none.
  std::uint32_t format_run(ring_runs::run r, record_batch& batch, std::vector<std::uint8_t>& input) {
    const std::uint32_t bytes_per_record = area_.geometry.bytes_per_record;
    std::uint32_t done = 0;
    std::uint64_t kept = batch.size();
    try {
      input.resize(std::size_t{r.count} * bytes_per_record);
      const std::uint32_t first_slot = area_.slot_of(r.first);
      int error = 0;
      const std::int64_t got = source_.read_at(input.data(), input.size(), area_.position_of(first_slot), error);
      // A read error, or records missing at the end (the file shrank): the walk in order takes over
      // from the first record that did not arrive whole, and says what it meets.
      const std::uint32_t whole = got < 0 ? 0 : static_cast<std::uint32_t>(static_cast<std::uint64_t>(got) / bytes_per_record);
      log_events& records = batch.records();
      for (; done < whole; ++done) {
        const std::span<const std::uint8_t> record(input.data() + std::size_t{done} * bytes_per_record, bytes_per_record);
        const record_place place{first_slot + done, area_.position_of(first_slot + done)};
        if (area_.kind == area_kind::data) {
          records.data_record_read(record, *data_, place);
        } else {
          records.alarm_record_read(record, place);
        }
        kept = batch.size();
      }
    } catch (const std::bad_alloc&) {
      batch.truncate(kept);
    }
    return done == r.count ? none : r.first + done;
  }

  // The writer: each run's batch in order, as soon as it is ready.
  std::uint32_t write_in_order() {
    for (std::uint64_t k = 0; k < runs_.total(); ++k) {
      batch_place& place = places_[k % places_.size()];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        done_cv_.wait(lock, [&] { return place.ready; });
      }
      events_.write_batch(*place.batch);
      const ring_runs::run r = runs_.at(k);
      if (place.failed_at != none) return place.failed_at;
      if (events_.stopped()) return r.first + r.count;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        place.ready = false;
        ++written_;
      }
      work_cv_.notify_all();
    }
    return area_.count;
  }

  const byte_source& source_;
  log_events& events_;
  const area_info area_;
  const data_header* data_;
  const ring_runs runs_;
  std::vector<batch_place> places_;

  std::mutex mutex_;
  std::condition_variable work_cv_;  // a run may be taken
  std::condition_variable done_cv_;  // a run is formatted
  std::uint64_t next_run_ = 0;       // the next run a worker takes
  std::uint64_t written_ = 0;        // runs written so far
  bool stop_ = false;
};

}  // namespace

bool can_walk_in_parallel(const byte_source& source, const area_info& area, const parallel_options& options) {
  if (options.workers < 2 || area.count < options.min_records || area.geometry.bytes_per_record > record_bytes_max) {
    return false;
  }
  std::uint64_t size = 0;
  return source.size(size) && area.start <= size &&
         std::uint64_t{area.capacity} * area.geometry.bytes_per_record <= size - area.start;
}

std::uint32_t walk_in_parallel(const byte_source& source, log_events& events, const area_info& area,
                               const data_header* data, const parallel_options& options) {
  try {
    return parallel_walk(source, events, area, data, options).run(options.workers);
  } catch (const std::bad_alloc&) {
    return 0;  // no room for the batches: the walk in order, which reports what it cannot allocate
  }
}

}  // namespace kwz
