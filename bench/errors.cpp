/*
 * Turns SIGINT and SIGTERM into a flag that is polled between steps.
 */
#include "errors.h"

#include <signal.h>

namespace kwz::bench {

namespace {
volatile sig_atomic_t g_interrupted = 0;
void on_signal(int) { g_interrupted = 1; }
}  // namespace

void catch_interrupts() {
  struct sigaction sa{};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  // Without SA_RESTART a blocking call may return EINTR, so callers retry.
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool interrupted() { return g_interrupted != 0; }

void stop_if_interrupted() {
  if (interrupted()) throw std::runtime_error("interrupted");
}

}  // namespace kwz::bench
