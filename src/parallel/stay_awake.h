// How long a thread that has nothing to do yet stays awake before it sleeps, and a wait that
// stays awake that long.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kwz {

// Waking a sleeping thread costs the thread that wakes it a system call and an interrupt of
// another core, and the woken one a trip through the scheduler: some tens of microseconds on a
// virtual machine, as long as a small file or a run of records passed over takes. Paid for every
// such piece of work, the waking made the thread that hands the work out the bottleneck. A thread
// that looks again for this long, giving way to other threads in between, takes what comes at no
// such cost; only a thread left idle for longer sleeps.
inline constexpr std::chrono::microseconds stay_awake{250};

// Waits until `done` is set, with `lock` held on return: first looking at it again and again for
// up to stay_awake without the lock, giving way in between (so that the threads that take the
// lock meanwhile, the one that sets `done` among them, do not wait for this one); then asleep on
// `cv`, which whoever sets `done` (under the lock) notifies.
inline void wait_awake_then_sleep(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                  const std::atomic<bool>& done) {
  if (done.load(std::memory_order_acquire)) return;
  lock.unlock();
  const auto until = std::chrono::steady_clock::now() + stay_awake;
  while (!done.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  lock.lock();
  cv.wait(lock, [&] { return done.load(std::memory_order_relaxed); });
}

}  // namespace kwz
