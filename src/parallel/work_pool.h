// Worker threads taking tasks from one queue, first posted first taken. Two kinds of work share
// them: whole files of a run, and the runs of records of a big area. A thread that waits for work
// of its own (an area's runs) takes that work itself while no worker has, so that no thread waits
// for a task held in the queue behind it: nothing blocks on a worker that blocks on it. A worker
// that has just run a task looks for the next one for a moment (stay_awake) before it sleeps, so
// that a stream of small tasks costs no wake-ups.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kwz {

class work_pool {
 public:
  // Starts up to `threads` workers (fewer where the system refuses more; possibly none).
  explicit work_pool(unsigned threads);
  // Runs every task posted, then stops the workers.
  ~work_pool();
  work_pool(const work_pool&) = delete;
  work_pool& operator=(const work_pool&) = delete;

  unsigned threads() const { return static_cast<unsigned>(threads_.size()); }
  // Queues a task for the next free worker. Without workers it runs at once, on this thread.
  void post(std::function<void()> task);

 private:
  void work();
  bool next_task(std::function<void()>& task, bool after_task);

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  // Under the mutex: workers looking at the queue without the lock for a moment before they sleep,
  // and workers asleep on cv_.
  unsigned spinning_ = 0;
  unsigned sleeping_ = 0;
  std::atomic<bool> something_new_{false};  // a task posted or a stop since a spinner last looked
  std::vector<std::thread> threads_;
};

}  // namespace kwz
