#include "parallel/work_pool.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "parallel/stay_awake.h"

namespace kwz {

work_pool::work_pool(unsigned threads) {
  threads_.reserve(threads);
  try {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // fewer workers: the work still goes through
  }
}

work_pool::~work_pool() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    something_new_.store(true, std::memory_order_release);
  }
  cv_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void work_pool::post(std::function<void()> task) {
  if (threads_.empty()) {
    task();
    return;
  }
  bool wake = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
    something_new_.store(true, std::memory_order_release);
    // A spinning worker comes back for the queue before it sleeps; wake a sleeper only for the
    // tasks the spinning workers do not cover.
    wake = sleeping_ > 0 && queue_.size() + short_queue_.size() > spinning_;
  }
  if (wake) cv_.notify_one();
}

void work_pool::post_short(std::function<void()> task) {
  if (threads_.empty()) {
    task();
    return;
  }
  bool wake_worker = false, wake_helper = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    short_queue_.push_back(std::move(task));
    something_new_.store(true, std::memory_order_release);
    // An idle worker first; else a thread that helps while it waits.
    wake_worker = sleeping_ > 0 && queue_.size() + short_queue_.size() > spinning_;
    wake_helper = !wake_worker && helpers_asleep_ > 0 && short_queue_.size() > spinning_;
  }
  if (wake_worker) {
    cv_.notify_one();
  } else if (wake_helper) {
    help_cv_.notify_one();
  }
}

bool work_pool::pop(std::function<void()>& task) {
  std::deque<std::function<void()>>& from = !short_queue_.empty() ? short_queue_ : queue_;
  if (from.empty()) return false;
  task = std::move(from.front());
  from.pop_front();
  if (queue_.empty() && short_queue_.empty()) something_new_.store(false, std::memory_order_relaxed);
  return true;
}

// Takes the next task; false once the pool stops and nothing is left to run. A worker that has
// just run a task looks for the next one for a moment before it sleeps; one that has not (a pool
// just started, or woken with nothing left for it) sleeps at once.
bool work_pool::next_task(std::function<void()>& task, bool after_task) {
  using clock = std::chrono::steady_clock;
  const clock::time_point spin_until = after_task ? clock::now() + stay_awake : clock::time_point{};
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (pop(task)) return true;
    if (stop_) return false;
    if (clock::now() < spin_until) {
      ++spinning_;
      something_new_.store(false, std::memory_order_relaxed);
      lock.unlock();
      while (!something_new_.load(std::memory_order_acquire) && clock::now() < spin_until) {
        std::this_thread::yield();
      }
      lock.lock();
      --spinning_;
      continue;
    }
    ++sleeping_;
    cv_.wait(lock);
    --sleeping_;
  }
}

void work_pool::work() {
  std::function<void()> task;
  bool after_task = false;
  while (next_task(task, after_task)) {
    task();
    task = nullptr;
    after_task = true;
  }
}

void work_pool::help_until(const std::function<bool()>& done) {
  std::function<void()> task;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Read before done() is looked at: a wake_helpers() after that look changes it.
    const std::uint64_t wakes = helper_wakes_;
    lock.unlock();
    if (done()) {
      lock.lock();
      // A wake-up meant for a task still queued goes on to another helper.
      const bool pass_on = !short_queue_.empty() && helpers_asleep_ > 0;
      lock.unlock();
      if (pass_on) help_cv_.notify_one();
      return;
    }
    lock.lock();
    if (!short_queue_.empty()) {
      task = std::move(short_queue_.front());
      short_queue_.pop_front();
      if (queue_.empty() && short_queue_.empty()) something_new_.store(false, std::memory_order_relaxed);
      lock.unlock();
      task();
      task = nullptr;
      lock.lock();
      continue;
    }
    if (wakes != helper_wakes_) continue;
    ++helpers_asleep_;
    help_cv_.wait(lock);
    --helpers_asleep_;
  }
}

void work_pool::wake_helpers() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ++helper_wakes_;
  }
  help_cv_.notify_all();
}

}  // namespace kwz
