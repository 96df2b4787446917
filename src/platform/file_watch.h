// Watching a named file for a follow: what the name stands for now, a wait that ends when the
// file may have changed (or after a time at most), and the signals that end a follow. One
// implementation per platform: change notices where the system gives them (inotify on Linux),
// with every wait bounded so that a file system without notices (a network share) is still
// looked at; polling alone on Windows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kwz {

// Which file a name stands for: two names with equal identities are the same file.
struct file_identity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool operator==(const file_identity&) const = default;
};

struct file_probe {
  enum class kind { missing, regular, other };
  kind what = kind::missing;  // missing: `error` says why the name stands for no file
  int error = 0;
  file_identity identity;
  std::uint64_t size = 0;
};
// What `name` (UTF-8) stands for now, following symbolic links.
file_probe probe_file(const std::string& name);

class change_watch {
 public:
  virtual ~change_watch() = default;
  // Returns when the file may have changed, after `limit_us` microseconds at most, or at once
  // once a stop was asked for.
  virtual void wait(std::uint64_t limit_us) = 0;
  // The name stands for another file now: watch that one.
  virtual void rearm() {}
  // Whether the system's change notices are in use (or only the time limit).
  virtual bool notices() const = 0;
};
// A watch of the file `name`: with the system's notices when `notices` asks for them and they
// can be had, else waits of the time limit alone. With `output`, a wait also ends when standard
// output is a pipe whose reader has gone (see standard_output_gone).
std::unique_ptr<change_watch> watch_file(const std::string& name, bool notices, bool output = false);

// Whether standard output is a pipe whose reader has gone (`| head` done): a follow with nothing
// to write would not learn it otherwise. Never for a terminal or a file; never on Windows.
bool standard_output_gone();

// From now on SIGINT and SIGTERM (on Windows Ctrl+C, Ctrl+Break and the console's close) ask
// for a stop instead of ending the process, also where they were ignored when it started (a
// shell's background job); a wait then returns at once.
void catch_stop_signals();
bool stop_requested();
// Asks for a stop as a signal would (tests, and the Python package's close()).
void request_stop();
void clear_stop();

}  // namespace kwz
