/*
 * Turns a file's inotify events, a stop request and the loss of standard output's reader into one
 * poll() call that ends on whichever comes first, or on the time limit. The stop flag and the wake
 * pipe are shared by the whole process, while each watch owns its inotify descriptor. A wait
 * doesn't say why it ended, so the caller probes the name and asks for the stop state itself, and
 * calls rearm() once the name leads to another file.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>

#include "platform/file_watch.h"

#ifdef __linux__
#include <sys/inotify.h>
#endif

namespace kwz {

namespace {

std::atomic<bool> stop_flag{false};
// A pipe the signal handler writes a byte into, so that a wait in poll() wakes at once.
int wake_pipe[2] = {-1, -1};

// Does only what a signal handler may: an atomic store and a write(). The write doesn't block, and
// a byte lost to a full pipe doesn't matter, since the pipe is then readable anyway.
void on_stop_signal(int) {
  stop_flag.store(true);
  if (wake_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_pipe[1], &byte, 1);
  }
}

void make_wake_pipe() {
  if (wake_pipe[0] >= 0) return;
  if (::pipe(wake_pipe) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
    return;
  }
  for (const int fd : wake_pipe) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
}

// Ends only because both descriptors passed here are non-blocking: a blocking one would hang once
// empty.
void drain(int fd) {
  char buffer[4096];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

std::string folder_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

bool output_is_pipe() {
  struct stat st {};
  return ::fstat(1, &st) == 0 && S_ISFIFO(st.st_mode);
}

class posix_watch final : public change_watch {
 public:
  posix_watch(std::string name, bool notices, bool output) : name_(std::move(name)), output_(output) {
    make_wake_pipe();
#ifdef __linux__
    if (notices) {
      fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (fd_ >= 0) {
        // The file's own watch follows the inode, so only the folder's tells of a new file put
        // under the name.
        folder_watch_ = ::inotify_add_watch(fd_, folder_of(name_).c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE);
        rearm();
        if (folder_watch_ < 0 && file_watch_ < 0) {
          ::close(fd_);
          fd_ = -1;
        }
      }
    }
#else
    (void)notices;
#endif
  }
  ~posix_watch() override {
    if (fd_ >= 0) ::close(fd_);
  }
  posix_watch(const posix_watch&) = delete;
  posix_watch& operator=(const posix_watch&) = delete;

  void wait(std::uint64_t limit_us) override {
    if (stop_flag.load()) return;
    pollfd fds[3];
    nfds_t n = 0;
    // Never drained here: the byte stays until clear_stop(), so a stop that lands between the flag
    // check and poll() still ends the wait.
    if (wake_pipe[0] >= 0) fds[n++] = {wake_pipe[0], POLLIN, 0};
    if (fd_ >= 0) fds[n++] = {fd_, POLLIN, 0};
    // A pipe on standard output whose reader goes wakes the wait too (POLLERR).
    if (output_ && output_is_pipe()) fds[n++] = {1, 0, 0};
    // Rounded up, so that 1 us gives 1 ms rather than a poll() that returns at once; the cap keeps
    // the value within an int.
    const std::uint64_t ms = (limit_us + 999) / 1000;
    const int timeout = ms > 86400000 ? 86400000 : static_cast<int>(ms);
    const int got = ::poll(fds, n, timeout);
    if (got > 0 && fd_ >= 0) drain(fd_);
  }

  void rearm() override {
#ifdef __linux__
    if (fd_ < 0) return;
    if (file_watch_ >= 0) ::inotify_rm_watch(fd_, file_watch_);
    file_watch_ = ::inotify_add_watch(fd_, name_.c_str(),
                                      IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF);
#endif
  }

  bool notices() const override { return fd_ >= 0; }

 private:
  std::string name_;
  bool output_ = false;
  int fd_ = -1;
  int file_watch_ = -1;
  int folder_watch_ = -1;
};

}  // namespace

file_probe probe_file(const std::string& name) {
  file_probe p;
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) {
    p.error = errno;
    return p;
  }
  p.what = S_ISREG(st.st_mode) ? file_probe::kind::regular : file_probe::kind::other;
  p.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  p.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return p;
}

bool standard_output_gone() {
  if (!output_is_pipe()) return false;
  pollfd fd{1, 0, 0};
  return ::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLERR | POLLHUP)) != 0;
}

std::unique_ptr<change_watch> watch_file(const std::string& name, bool notices, bool output) {
  return std::make_unique<posix_watch>(name, notices, output);
}

void catch_stop_signals() {
  make_wake_pipe();
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait in poll() ends
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  // A signal blocked by the parent stays blocked in the child: let these two through.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGTERM);
  ::sigprocmask(SIG_UNBLOCK, &mask, nullptr);
}

bool stop_requested() { return stop_flag.load(); }

void request_stop() { on_stop_signal(0); }

void clear_stop() {
  // Flag first: a stop arriving before the drain loses its byte but keeps its flag, which wait()
  // checks first.
  stop_flag.store(false);
  if (wake_pipe[0] >= 0) drain(wake_pipe[0]);
}

}  // namespace kwz
