/*
 * Passes column chunks from a walking thread to a caller through one slot, waiting_, guarded by
 * mutex_. The walk blocks while full_ is set, and next() empties the slot and wakes it. Both
 * directions share one condition variable, so state changes notify all waiters.
 */
#include "columns/column_stream.h"

#include <utility>

#include "logfile/walk.h"

namespace kwz {

column_stream::column_stream(std::shared_ptr<const byte_source> base, column_request request)
    : base_(std::move(base)), request_(std::move(request)), reader_(request_.options, this) {
  thread_ = std::thread([this] { run(); });
}

column_stream::~column_stream() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void column_stream::run() {
  try {
    window_source source(*base_);
    work_pool pool(request_.parallel.workers > 1 ? request_.parallel.workers : 0);
    parallel_areas workers(reader_, pool, request_.parallel);
    walk_file(source, request_.chosen, reader_, &workers);
    column_chunk& rest = reader_.rest();
    std::unique_lock<std::mutex> lock(mutex_);
    // After a stop this proceeds even with the slot full, and the rest replaces a chunk not yet
    // taken.
    changed_.wait(lock, [this] { return !full_ || stopping_; });
    waiting_ = std::move(rest);
    full_ = true;
    last_ = true;
  } catch (...) {
    const std::lock_guard<std::mutex> lock(mutex_);
    failure_ = std::current_exception();
  }
  changed_.notify_all();
}

bool column_stream::accept_chunk(column_chunk& chunk) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !full_ || stopping_; });
  if (stopping_) return false;
  waiting_ = std::move(chunk);
  full_ = true;
  lock.unlock();
  changed_.notify_all();
  return true;
}

column_stream::status column_stream::next(column_chunk& out, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, wait, [this] { return full_ || last_ || failure_ != nullptr; })) return status::waiting;
  // A failure goes out before a chunk still waiting; with last_ then set, later calls return that
  // chunk or an empty one instead of blocking.
  if (failure_ != nullptr) {
    std::exception_ptr failure = std::exchange(failure_, nullptr);
    last_ = true;
    std::rethrow_exception(failure);
  }
  if (!full_) {
    out = column_chunk{};
    return status::last;
  }
  out = std::move(waiting_);
  // Moving leaves plain counts such as rows behind, so the slot is reset.
  waiting_ = column_chunk{};
  full_ = false;
  const bool last = last_;
  lock.unlock();
  changed_.notify_all();
  return last ? status::last : status::chunk;
}

void column_stream::stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  // The flag above frees a walk blocked on a full slot; this one ends a walk that is reading
  // records.
  reader_.stop();
  changed_.notify_all();
}

}  // namespace kwz
