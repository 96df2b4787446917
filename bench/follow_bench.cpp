// The follow's benchmark (not a test): a logger writes N records at a steady rate into a ring
// (record, then indexes), `dump_kwz --follow -d` follows the file into a pipe, and this reads the
// lines as they come. It prints, with the system's change notices and with polling alone: whether
// every record came once and in order, the latency from a record's write to its line (median,
// 99th percentile, largest) beside the bound of twice the interval, and the tool's CPU while the
// logger is idle. Linux only.
//
//   dump_kwz_follow_bench [--records N] [--rate PER_SECOND] [--capacity N] [--interval MS]
//                         [--idle SECONDS] [--mode notices|poll|tail|both]
//   (tail: the yardstick, tail -F on a text file that gets a line per record at the same rate)
//   (defaults: 1000000 records at 10000 a second into a ring of 50000, 250 ms, 5 s idle, both)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "builder/ring_logger.h"
#include "builder/temp_dir.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct settings {
  std::uint64_t records = 1000000;
  double rate = 10000;
  std::uint32_t capacity = 50000;
  unsigned interval_ms = 250;
  unsigned idle_s = 5;
  std::string mode = "both";
};

// The CPU time (user + system) of a process so far, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoul(f);
    if (i == 15) stime = std::stoul(f);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The time a process has run on a CPU so far, in seconds, to the nanosecond (the scheduler's
// count, finer than the clock ticks of /proc/PID/stat).
double run_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long ns = 0;
  in >> ns;
  return static_cast<double>(ns) / 1e9;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

enum class mode { notices, poll, tail };

int run_mode(const settings& s, mode m) {
  const bool poll = m == mode::poll;
  const bool tail = m == mode::tail;
  kwz::test::temp_dir dir("dump_kwz_follow_bench");
  const std::string path = dir.path() + "/live.kwz";
  const std::string text_path = dir.path() + "/live.txt";
  kwz::test::ring_logger logger(path, {.capacity = s.capacity, .step_us = static_cast<std::uint64_t>(1e6 / s.rate)});
  // The yardstick: tail -F on a text file that gets a line per record.
  std::FILE* text = tail ? std::fopen(text_path.c_str(), "w") : nullptr;
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return 1;
  const std::string interval = "--interval=" + std::to_string(s.interval_ms) + "ms";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    if (tail) {
      const char* argv[] = {"tail", "-n", "+1", "-F", text_path.c_str(), nullptr};
      ::execvp("tail", const_cast<char* const*>(argv));
      ::_exit(127);
    }
    std::vector<const char*> argv = {DUMP_KWZ_EXE, "--follow", "-d", interval.c_str()};
    if (poll) argv.push_back("--poll");
    argv.push_back(path.c_str());
    argv.push_back(nullptr);
    ::execv(DUMP_KWZ_EXE, const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  ::close(pipe_fds[1]);

  std::vector<clock_type::time_point> written(s.records);
  std::vector<double> latency_ms;
  latency_ms.reserve(s.records);
  std::atomic<std::uint64_t> lines{0};
  std::uint64_t out_of_order = 0;
  std::uint64_t repeated_or_lost = 0;
  std::atomic<std::int64_t> last_seen{-1};
  // The reader: every line's record number, and when it came.
  std::thread reader([&] {
    std::string pending;
    char buffer[1 << 16];
    std::int64_t expect = 0;
    for (;;) {
      const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      const auto now = clock_type::now();
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t at = 0;
      for (std::size_t end; (end = pending.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::size_t comma = tail ? at : pending.find(", ", at);
        if (comma == std::string::npos || comma > end || end == at) continue;
        const std::int64_t number = std::strtoll(pending.c_str() + comma + (tail ? 0 : 2), nullptr, 10);
        if (number != expect) {
          ++repeated_or_lost;
          if (number < expect) ++out_of_order;
        }
        expect = number + 1;
        if (number >= 0 && static_cast<std::uint64_t>(number) < s.records) {
          latency_ms.push_back(std::chrono::duration<double, std::milli>(now - written[static_cast<std::size_t>(number)]).count());
        }
        last_seen.store(number);
        ++lines;
      }
      pending.erase(0, at);
    }
  });

  // The logger: a steady rate, the moment of each record's index write noted.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the dump of the empty ring
  const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / s.rate));
  const auto start = clock_type::now();
  for (std::uint64_t n = 0; n < s.records; ++n) {
    std::this_thread::sleep_until(start + period * static_cast<std::int64_t>(n));
    written[n] = clock_type::now();
    if (tail) {
      std::fprintf(text, "%llu\n", static_cast<unsigned long long>(n));
      std::fflush(text);
    } else {
      logger.write_next();
    }
  }
  const double write_s = std::chrono::duration<double>(clock_type::now() - start).count();
  const auto until = clock_type::now() + std::chrono::seconds(30);
  while (last_seen.load() + 1 < static_cast<std::int64_t>(s.records) && clock_type::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Idle: the logger writes nothing; the tool's CPU over that time.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double cpu_before = cpu_seconds(pid);
  const double run_before = run_seconds(pid);
  std::this_thread::sleep_for(std::chrono::seconds(s.idle_s));
  const double idle_cpu = (run_seconds(pid) - run_before) / s.idle_s * 100;
  const double busy_cpu = cpu_before / write_s * 100;
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  reader.join();
  ::close(pipe_fds[0]);
  if (text != nullptr) std::fclose(text);

  std::printf("%-8s  %9llu  %8llu  %5llu  %8.2f  %8.2f  %8.2f  %7u  %8.2f  %8.3f  %s\n", tail ? "tail -F" : poll ? "polling" : "notices",
              static_cast<unsigned long long>(s.records), static_cast<unsigned long long>(lines.load()),
              static_cast<unsigned long long>(repeated_or_lost), percentile(latency_ms, 0.5),
              percentile(latency_ms, 0.99), latency_ms.empty() ? 0.0 : *std::max_element(latency_ms.begin(), latency_ms.end()),
              2 * s.interval_ms, busy_cpu, idle_cpu,
              WIFEXITED(status) ? ("exit " + std::to_string(WEXITSTATUS(status))).c_str() : "signal");
  return lines.load() == s.records && repeated_or_lost == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : "0";
    if (a == "--records") s.records = std::strtoull(v, nullptr, 10), ++i;
    else if (a == "--rate") s.rate = std::strtod(v, nullptr), ++i;
    else if (a == "--capacity") s.capacity = static_cast<std::uint32_t>(std::strtoul(v, nullptr, 10)), ++i;
    else if (a == "--interval") s.interval_ms = static_cast<unsigned>(std::strtoul(v, nullptr, 10)), ++i;
    else if (a == "--idle") s.idle_s = static_cast<unsigned>(std::strtoul(v, nullptr, 10)), ++i;
    else if (a == "--mode") s.mode = v, ++i;
    else {
      std::fprintf(stderr, "usage: dump_kwz_follow_bench [--records N] [--rate R] [--capacity N] [--interval MS] "
                           "[--idle S] [--mode notices|poll|both]\n");
      return 2;
    }
  }
  std::printf("%llu records at %.0f/s into a ring of %u, --interval=%ums\n", static_cast<unsigned long long>(s.records),
              s.rate, s.capacity, s.interval_ms);
  std::printf("%-8s  %9s  %8s  %5s  %8s  %8s  %8s  %7s  %8s  %8s  %s\n", "mode", "written", "lines", "wrong", "p50 ms",
              "p99 ms", "max ms", "2x int", "busy %", "idle %", "tool");
  int failed = 0;
  if (s.mode == "both" || s.mode == "notices") failed |= run_mode(s, mode::notices);
  if (s.mode == "both" || s.mode == "poll") failed |= run_mode(s, mode::poll);
  // The yardstick: tail -F of a text file written at the same rate (a line per record).
  if (s.mode == "both" || s.mode == "tail") failed |= run_mode(s, mode::tail);
  return failed;
}
