// Worker threads taking tasks from two queues, each first posted first taken. Two kinds of work
// share them: whole files of a run, which may wait for their turn in the run's output, and the
// runs of records of a big area, which wait for nothing but a lock held for a moment. Workers
// take the runs first: a run is always on the way of a file being written out. A thread that
// waits for work of its own (an area's runs) takes that work itself while no worker has, so that
// no thread waits for a task held in the queue behind it: nothing blocks on a worker that blocks
// on it; and a file that waits for its turn takes runs of other areas while it waits. A worker
// that has just run a task looks for the next one for a moment (stay_awake) before it sleeps, so
// that a stream of small tasks costs no wake-ups.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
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
  // Queues a task that waits for nothing (a run of an area's records): the workers take these
  // before those of post, and so do the threads in help_until. Without workers it runs at once.
  void post_short(std::function<void()> task);

  // On a thread that has to wait (a worker's file waiting for its turn): runs the short tasks
  // queued until done() holds, and sleeps while there are none. done() is called without the
  // pool's lock; whoever makes it true calls wake_helpers() after.
  void help_until(const std::function<bool()>& done);
  void wake_helpers();

 private:
  void work();
  bool next_task(std::function<void()>& task, bool after_task);
  // With the lock held: the next task, short ones first; false when both queues are empty.
  bool pop(std::function<void()>& task);

  std::mutex mutex_;
  std::condition_variable cv_;       // the idle workers
  std::condition_variable help_cv_;  // the threads in help_until
  std::deque<std::function<void()>> short_queue_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  // Under the mutex: workers looking at the queues without the lock for a moment before they
  // sleep, workers asleep on cv_, helpers asleep on help_cv_, and wake_helpers() calls so far.
  unsigned spinning_ = 0;
  unsigned sleeping_ = 0;
  unsigned helpers_asleep_ = 0;
  std::uint64_t helper_wakes_ = 0;
  std::atomic<bool> something_new_{false};  // a task posted or a stop since a spinner last looked
  std::vector<std::thread> threads_;
};

}  // namespace kwz
