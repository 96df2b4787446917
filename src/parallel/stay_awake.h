// How long a thread that has nothing to do yet stays awake before it sleeps, and a wait that
// stays awake that long.
#pragma once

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

// Waits until `done()` holds, with `lock` held whenever it looks: first looking again and again
// for up to stay_awake, unlocking and giving way in between; then asleep on `cv`, which whoever
// makes `done()` true notifies (under the lock, or after it).
template <typename Done>
void wait_awake_then_sleep(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Done done) {
  if (done()) return;
  const auto until = std::chrono::steady_clock::now() + stay_awake;
  do {
    lock.unlock();
    std::this_thread::yield();
    lock.lock();
    if (done()) return;
  } while (std::chrono::steady_clock::now() < until);
  cv.wait(lock, done);
}

}  // namespace kwz
