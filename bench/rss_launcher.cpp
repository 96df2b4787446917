// dump_kwz_bench_launcher REPORT_FD PROGRAM [ARGS...]
//
// Runs PROGRAM with the launcher's standard input and output, waits for it, and writes one line to
// REPORT_FD: "<wait status> <ru_maxrss KiB> <user s> <system s> <wall s>", the wall time taken from
// just before fork to just after wait4.
//
// Why a launcher: Linux records in a process's ru_maxrss the peak of the memory it had before its
// execve, too. A child that dump_kwz_bench (several MiB resident) spawned directly would report at
// least the benchmark's own size, whatever the tool used. This launcher is linked statically and
// allocates nothing, so what it passes on to its child at fork is a few hundred KiB at most.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double seconds(const timeval& tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    static const char usage[] = "usage: dump_kwz_bench_launcher REPORT_FD PROGRAM [ARGS...]\n";
    (void)!write(STDERR_FILENO, usage, sizeof usage - 1);
    return 2;
  }
  const int report_fd = std::atoi(argv[1]);
  // The program gets neither the report descriptor nor anything else beyond 0, 1 and 2.
  if (fcntl(report_fd, F_SETFD, FD_CLOEXEC) != 0) return 2;

  const double t0 = now();
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  // A pipe on standard output reaches its end when the program exits, not when the launcher does.
  close(STDIN_FILENO);
  close(STDOUT_FILENO);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 2;
  }
  const double wall = now() - t0;

  char line[160];
  const int n = std::snprintf(line, sizeof line, "%d %ld %.6f %.6f %.9f\n", status, usage.ru_maxrss,
                              seconds(usage.ru_utime), seconds(usage.ru_stime), wall);
  if (n <= 0 || write(report_fd, line, static_cast<std::size_t>(n)) != n) return 2;
  return 0;
}
