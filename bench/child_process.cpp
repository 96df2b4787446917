/*
 * Starts one command under the launcher, reads what it writes and turns the launcher's report into
 * a child_result; it also finds programs on PATH. Two pipes may be in use: one for the command's
 * standard output and one, on descriptor 3 of the launcher, for the report. run_child empties the
 * output pipe first, then the report pipe, then reaps the launcher, and only after that judges the
 * exit statuses. Errors are thrown, and a pending interruption is acted on once the child is gone.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "errors.h"

extern char** environ;

namespace kwz::bench {

std::string command_text(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) {
    if (!s.empty()) s += ' ';
    s += a;
  }
  return s;
}

child_result run_child(const std::string& launcher, const std::vector<std::string>& args, sink where,
                       const std::string& out_path) {
  constexpr int report_target = 3;
  // The launcher's command line is its own path, the descriptor number for the report, then the
  // command: LAUNCHER 3 TOOL -d FILE.
  std::vector<std::string> full = {launcher, std::to_string(report_target)};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in full, which must not change or go away before the spawn.
  // The cast only suits the signature; posix_spawn does not write to the strings.
  for (const std::string& a : full) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0) fail_errno("pipe");
  if (report[1] == report_target) {  // dup2 onto itself would keep close-on-exec
    // Asks for a descriptor of 4 or higher, so the dup2 onto 3 in the child is a real copy and
    // comes out without close-on-exec.
    const int moved = ::fcntl(report[1], F_DUPFD_CLOEXEC, report_target + 1);
    ::close(report[1]);
    report[1] = moved;
  }
  int fds[2] = {-1, -1};
  // Marks each descriptor as closed with -1, so it can be called at any stage, and again, without
  // closing a number that has since been reused.
  auto close_all = [&] {
    for (int* fd : {&report[0], &report[1], &fds[0], &fds[1]}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  };
  const bool piped = where == sink::pipe || where == sink::hashed_pipe;
  if (piped && ::pipe2(fds, O_CLOEXEC) != 0) {
    // Saved first, because the close calls may overwrite errno.
    const int e = errno;
    close_all();
    throw std::system_error(e, std::generic_category(), "pipe");
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  switch (where) {
    case sink::null:
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
      break;
    case sink::file:
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0644);
      break;
    case sink::pipe:
    case sink::hashed_pipe:
      posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
      break;
  }
  // Must follow the standard output action: fds[1] may itself be descriptor 3, and this dup2 would
  // replace it before it was copied.
  posix_spawn_file_actions_adddup2(&actions, report[1], report_target);
  // The child gets the default action of the signals this program catches.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number and does not report it through errno.
  if (rc != 0) {
    close_all();
    throw std::system_error(rc, std::generic_category(), "cannot start " + launcher);
  }
  ::close(report[1]);
  // While this process held a write end, the read loop on the report would never see the end of
  // the pipe. The same goes for fds[1] below.
  report[1] = -1;
  child_result result;
  // The FNV-1a starting value for 64 bits. It is also the final hash of an empty output, and stays
  // here for the sinks that are not hashed.
  result.hash = 0xcbf29ce484222325ull;
  // Reads until every writer has closed the pipe. With keep the bytes are stored as text and not
  // counted, so the report does not add to the command's output size.
  auto drain = [&](int fd, std::string* keep) {
    static std::vector<char> buffer(std::size_t{1} << 20);
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        const int e = errno;
        close_all();
        throw std::system_error(e, std::generic_category(), "reading a pipe");
      }
      if (n == 0) return;
      if (keep) {
        keep->append(buffer.data(), static_cast<std::size_t>(n));
        continue;
      }
      result.bytes += static_cast<std::uint64_t>(n);
      if (where != sink::hashed_pipe) continue;
      for (ssize_t i = 0; i < n; ++i) {
        result.hash = (result.hash ^ static_cast<unsigned char>(buffer[static_cast<std::size_t>(i)])) * 0x100000001b3ull;
      }
    }
  };
  if (piped) {
    ::close(fds[1]);
    fds[1] = -1;
    // Has to come before the report is read: a command with more output than the pipe holds would
    // block, and the report would not end.
    drain(fds[0], nullptr);
  }
  std::string report_text;
  drain(report[0], &report_text);
  close_all();

  int launcher_status = 0;
  while (::waitpid(pid, &launcher_status, 0) < 0) {
    if (errno != EINTR) fail_errno("waitpid");
  }
  int status = -1;
  rusage usage{};
  // Tests the launcher's own exit and the report's five fields; a short report must not pass as a
  // measurement.
  if (!WIFEXITED(launcher_status) || WEXITSTATUS(launcher_status) != 0 ||
      std::sscanf(report_text.c_str(), "%d %ld %lf %lf %lf", &status, &usage.ru_maxrss, &result.user_seconds,
                  &result.system_seconds, &result.seconds) != 5) {
    throw std::runtime_error("the launcher failed for `" + command_text(args) + "`");
  }
  result.max_rss_kib = usage.ru_maxrss;
  // This status is the command's raw wait status, not an exit code: on Linux, exit code 1 arrives
  // as 256 and WEXITSTATUS turns it back into 1.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                              : "signal " + std::to_string(WTERMSIG(status));
    throw std::runtime_error("`" + command_text(args) + "` failed: " + how);
  }
  stop_if_interrupted();
  return result;
}

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  for (;;) {
    const std::size_t colon = rest.find(':');
    // Without a colon left, substr takes the whole rest, so the last entry is tried before the
    // loop ends. For "/usr/bin::/bin" the entries are "/usr/bin", an empty one and "/bin".
    const std::string_view dir = rest.substr(0, colon);
    std::string candidate(dir.empty() ? std::string_view(".") : dir);  // an empty entry is the working directory
    candidate += '/';
    candidate += name;
    if (::access(candidate.c_str(), X_OK) == 0) return std::filesystem::absolute(candidate).string();
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  throw std::runtime_error(name + " not found on PATH");
}

}  // namespace kwz::bench
