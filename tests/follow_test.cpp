// --follow against the logger simulator, looks driven one step at a time (no wall clock): every
// record once and in order across wraps, torn writes, a ring that went round between looks, a
// replaced file, --to; and the errors of a follow that cannot be.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <regex>
#include <string>
#include <vector>

#include "builder/ring_logger.h"
#include "builder/temp_dir.h"
#include "cli/csv_columns.h"
#include "cli/follow_run.h"
#include "cli/options.h"
#include "cli/printers.h"
#include "platform/file_watch.h"
#include "support/harness.h"

namespace kwz::test {
namespace {

struct followed {
  std::string out;
  std::string err;
  bool ok = false;
};

// Follows `path` with the options; before each look `step(n)` (n = 0, 1, ...) acts as the logger,
// and the follow ends where it returns false.
followed follow_steps(const std::string& path, const std::vector<std::string>& options,
                      const std::function<bool(int)>& step) {
  std::vector<std::string> arguments = {"dump_kwz", "--follow"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(path);
  const parsed_command_line command = parse_options(arguments);
  EXPECT_TRUE(command.error.empty()) << command.error;
  string_sink out_sink;
  string_sink err_sink;
  followed f;
  {
    output out(out_sink, err_sink);
    const csv_table table = csv_table_for(command.plan);
    const std::unique_ptr<printer> p = make_printer(command.plan, out, table);
    int n = 0;
    bool going = true;
    const follow_hooks hooks{[&] { going = step(n++); }, [&] { return !going; }};
    f.ok = follow_file(path, walk_options_of(command.plan), command.plan, *p, out, hooks);
    p->run_end();
    out.flush();
  }
  f.out = out_sink.text();
  f.err = err_sink.text();
  return f;
}

// The record numbers in a text -d dump (the second field of each record line), or a JSON one.
std::vector<long> numbers_of(const std::string& text) {
  static const std::regex text_line(R"(^\d{4}/\d\d/\d\d [\d:.]+, (\d+), )");
  static const std::regex json_line(R"("values":\{"N":(\d+),)");
  std::vector<long> numbers;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::smatch m;
    if (std::regex_search(line, m, text_line) || std::regex_search(line, m, json_line)) {
      numbers.push_back(std::stol(m[1]));
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return numbers;
}

std::vector<long> count_from(long first, long last) {
  std::vector<long> v;
  for (long n = first; n <= last; ++n) v.push_back(n);
  return v;
}

class follow_test : public ::testing::Test {
 protected:
  temp_dir dir{"dump_kwz_follow"};
  std::string path = dir.path() + "/live.kwz";
};

// Batches of records between looks, the ring of 7 going round several times: every record once,
// in order, in the text and the JSON forms; the first batch is the dump's.
TEST_F(follow_test, every_record_once_in_order_across_wraps) {
  const std::vector<int> batches = {3, 1, 0, 6, 4, 7, 2, 5, 0, 6, 1};  // 35 records, 5 laps
  for (const std::vector<std::string>& form : {std::vector<std::string>{"-d"}, {"--json", "-d"}, {"-d", "--jobs=4"}}) {
    SCOPED_TRACE(form.front());
    ring_logger logger(path, {.capacity = 7});
    for (int k = 0; k < batches[0]; ++k) logger.write_next();
    const followed f = follow_steps(path, form, [&](int n) {
      if (n + 1 >= static_cast<int>(batches.size())) return false;
      for (int k = 0; k < batches[static_cast<std::size_t>(n) + 1]; ++k) logger.write_next();
      return true;
    });
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.err, "");
    EXPECT_EQ(numbers_of(f.out), count_from(0, 34));
  }
}

// Writes torn between two looks: a record half written, an index moved before its record (also
// when the ring is full, where the slot still holds the record of the lap before). Nothing the
// writer completed is reported as damage, and every record goes out once.
TEST_F(follow_test, torn_writes_are_read_again_before_they_are_reported) {
  ring_logger logger(path, {.capacity = 5});
  logger.write_index_first();  // the dump itself meets the first record not yet written
  int written = 0;
  const followed f = follow_steps(path, {"-d"}, [&](int n) {
    if (n >= 24) return false;
    // Each look sees one write half done; the step after completes it.
    logger.finish();
    ++written;
    if (n % 2 == 0) {
      logger.write_half();
    } else {
      logger.write_index_first();
    }
    return true;
  });
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.out.find('?'), std::string::npos) << f.out;
  EXPECT_EQ(f.err, "");
  EXPECT_EQ(numbers_of(f.out), count_from(0, written - 1));
}

// A record that stays bad is damage: held back once, then reported as it is.
TEST_F(follow_test, a_record_that_stays_bad_is_reported) {
  ring_logger logger(path, {.capacity = 8});
  logger.write_next();
  const followed f = follow_steps(path, {"-d"}, [&](int n) {
    if (n == 0) {
      logger.write_index_first();  // never written: its slot stays zero
      logger.write_half();         // the next record, into the slot after it
      logger.finish();
    }
    return n < 3;
  });
  EXPECT_EQ(f.out,
            "\n2026/01/01 00:00:00.0000, 0, 0\n?0000 Bad record prefix (at 0x144)\n2026/01/01 00:00:00.1000, 1, 0.25\n");
}

// The ring went round past the reader between two looks: the records lost are counted exactly
// (within two laps from the indexes alone; beyond that from the steady times), and the follow
// goes on from the oldest record still there.
TEST_F(follow_test, records_overwritten_between_looks_are_counted) {
  struct lap_case {
    int burst;
    long lost;
  };
  for (const lap_case c : {lap_case{10, 0}, {11, 1}, {14, 4}, {19, 9}, {20, 10}, {37, 27}}) {
    SCOPED_TRACE(c.burst);
    ring_logger logger(path, {.capacity = 10});
    for (int k = 0; k < 4; ++k) logger.write_next();
    const followed f = follow_steps(path, {"-d"}, [&](int n) {
      if (n == 0) {
        for (int k = 0; k < c.burst; ++k) logger.write_next();
      }
      return n == 0;
    });
    const long last = 3 + c.burst;
    std::vector<long> expected = count_from(0, 3);
    const std::vector<long> rest = count_from(last - 9, last);
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(numbers_of(f.out), expected);
    EXPECT_EQ(f.err, c.lost == 0 ? "" : "dump_kwz: " + path + ": " + std::to_string(c.lost) +
                                            (c.lost == 1 ? " record was overwritten before it could be read\n"
                                                         : " records were overwritten before they could be read\n"));
  }
}

// A file replaced by a new one of the same name is said and followed from its first record, as
// is one that went and came back.
TEST_F(follow_test, a_replaced_file_is_reopened_by_its_name) {
  if (on_windows) GTEST_SKIP() << "a file held open cannot be renamed over on Windows";
  ring_logger logger(path, {.capacity = 6});
  logger.write_next();
  const followed f = follow_steps(path, {"-d"}, [&](int n) {
    if (n == 0) logger.write_next();
    if (n == 1) {
      logger.replace();
      logger.write_next();
      logger.write_next();
    }
    if (n == 2) logger.write_next();
    return n < 3;
  });
  EXPECT_EQ(numbers_of(f.out), count_from(0, 4));
  EXPECT_EQ(f.err, "dump_kwz: " + path + ": the file was replaced; following the new one from its first record\n");
}

TEST_F(follow_test, a_file_that_goes_is_said_once) {
  if (on_windows) GTEST_SKIP() << "wine keeps a deleted file's name while a handle holds it open";
  auto logger = std::make_unique<ring_logger>(path, ring_logger_options{.capacity = 6});
  logger->write_next();
  logger.reset();  // a writer's handle on Windows would keep the file from being deleted
  const followed f = follow_steps(path, {"-d"}, [&](int n) {
    if (n == 0) std::filesystem::remove(fs_path(path));
    return n < 2;
  });
  EXPECT_EQ(numbers_of(f.out), count_from(0, 0));
  EXPECT_EQ(f.err, "dump_kwz: " + path + ": the file is gone; waiting for it to come back\n");
}

// A ring whose size changes in place (the logger set up again): said, and followed anew from its
// oldest record.
TEST_F(follow_test, a_ring_whose_geometry_changes_is_followed_anew) {
  std::optional<ring_logger> logger;
  logger.emplace(path, ring_logger_options{.capacity = 6});
  for (int k = 0; k < 3; ++k) logger->write_next();
  const followed f = follow_steps(path, {"-d"}, [&](int n) {
    if (n == 0) {
      logger.reset();
      logger.emplace(path, ring_logger_options{.capacity = 8});
      logger->write_next();
      logger->write_next();
    }
    return n < 2;
  });
  EXPECT_EQ(numbers_of(f.out), std::vector<long>({0, 1, 2, 0, 1}));
  EXPECT_EQ(f.err, "dump_kwz: " + path + ": the DATA ring changed its record size or place; following it from its oldest record\n");
}

// A file cut short under the follow: said, and no record goes out twice when it grows back.
TEST_F(follow_test, a_file_that_shrinks_is_said) {
  auto logger = std::make_unique<ring_logger>(path, ring_logger_options{.capacity = 6});
  logger->write_next();
  logger->write_next();
  const std::uintmax_t size = std::filesystem::file_size(fs_path(path));
  logger.reset();
  const followed f = follow_steps(path, {"-d"}, [&](int n) {
    if (n == 0) std::filesystem::resize_file(fs_path(path), 320);
    if (n == 1) {
      std::filesystem::resize_file(fs_path(path), size);
      ring_logger again(path, {.capacity = 6});  // the logger starts its ring again
      for (int k = 0; k < 4; ++k) again.write_next();
    }
    return n < 3;
  });
  EXPECT_EQ(numbers_of(f.out), std::vector<long>({0, 1, 2, 3}));
  EXPECT_EQ(f.err, "dump_kwz: " + path + ": the file shrank from " + std::to_string(size) + " to 320 bytes\n");
}

// --to ends the follow at the first record that reaches it (that record not written); --from and
// --channels select as in the dump.
TEST_F(follow_test, window_and_channels_select_as_in_the_dump) {
  ring_logger logger(path, {.capacity = 6, .step_us = 1000000});
  for (int k = 0; k < 3; ++k) logger.write_next();
  int steps = 0;
  const followed f = follow_steps(path, {"-d", "--channels=T", "--from=2026-01-01T00:00:02", "--to=2026-01-01T00:00:07"},
                                  [&](int) {
                                    ++steps;
                                    logger.write_next();
                                    logger.write_next();
                                    return steps < 50;
                                  });
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.out,
            "\n2026/01/01 00:00:02.0000, 0.5\n2026/01/01 00:00:03.0000, 0.75\n2026/01/01 00:00:04.0000, 1\n"
            "2026/01/01 00:00:05.0000, 1.25\n2026/01/01 00:00:06.0000, 1.5\n");
  EXPECT_EQ(steps, 3);
}

// In another clock: the followed records converted as the dump's, and a --to with a zone an instant
// (the simulator's file states no offset: --zone gives it).
TEST_F(follow_test, the_clock_and_a_zoned_window_as_in_the_dump) {
  ring_logger logger(path, {.capacity = 6, .step_us = 1000000});
  for (int k = 0; k < 2; ++k) logger.write_next();
  int steps = 0;
  const followed f = follow_steps(path, {"-d", "--channels=T", "--time=utc", "--zone=-01:00", "--to=2026-01-01T01:00:04Z"},
                                  [&](int) {
                                    ++steps;
                                    logger.write_next();
                                    return steps < 50;
                                  });
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.out,
            "\n2026/01/01 01:00:00.0000, 0\n2026/01/01 01:00:01.0000, 0.25\n2026/01/01 01:00:02.0000, 0.5\n"
            "2026/01/01 01:00:03.0000, 0.75\n");
  EXPECT_EQ(f.err, "");
  EXPECT_EQ(steps, 3);
}

// On the real tool (under wine for the Windows build): a follow whose --to a record of the dump
// already reaches ends after the dump, status 0.
TEST(follow_cli, a_window_already_ended_ends_after_the_dump) {
  temp_dir dir("dump_kwz_follow_to");
  const std::string path = dir.path() + "/done.kwz";
  {
    ring_logger logger(path, {.capacity = 5, .step_us = 1000000});
    for (int k = 0; k < 7; ++k) logger.write_next();
  }
  const result r = run_tool_exe({"--follow", "-d", "--from=2026-01-01T00:00:04", "--to=2026-01-01T00:00:06", "done.kwz"},
                                dir.path());
  EXPECT_EQ(r.out, "\n2026/01/01 00:00:04.0000, 4, 1\n2026/01/01 00:00:05.0000, 5, 1.25\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// A sink that the follow writes on its thread while the test reads it on its own.
class shared_sink final : public sink {
 public:
  int write(const char* data, std::size_t size) override {
    const std::lock_guard<std::mutex> hold(mutex_);
    text_.append(data, size);
    return 0;
  }
  std::string text() const {
    const std::lock_guard<std::mutex> hold(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// The platform's own watch, in process: change notices where the system has them (Linux), and
// polling alone (--poll, and always on Windows, where this runs under wine in CI); a stop as a
// signal asks for it ends the follow, its output whole.
TEST_F(follow_test, the_platform_watch_follows_a_logger) {
  for (const bool poll : {false, true}) {
    SCOPED_TRACE(poll ? "polling" : "notices");
    ring_logger logger(path, {.capacity = 9});
    logger.write_next();
    std::vector<std::string> arguments = {"dump_kwz", "--follow", "-d", "--interval=5ms"};
    if (poll) arguments.push_back("--poll");
    arguments.push_back(path);
    const parsed_command_line command = parse_options(arguments);
    shared_sink out_sink;
    shared_sink err_sink;
    output out(out_sink, err_sink);
    const std::unique_ptr<printer> p = make_printer(command.plan, out, csv_table_for(command.plan));
    clear_stop();
    bool ok = false;
    std::thread follow([&] { ok = follow_file(path, walk_options_of(command.plan), command.plan, *p, out); });
    const auto wait_for = [&](long n) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (std::chrono::steady_clock::now() < until) {
        const std::vector<long> got = numbers_of(out_sink.text());
        if (!got.empty() && got.back() >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return false;
    };
    EXPECT_TRUE(wait_for(0));
    for (int n = 1; n <= 30; ++n) {
      logger.write_next();
      if (n % 4 == 0) {
        EXPECT_TRUE(wait_for(n));
      }
    }
    EXPECT_TRUE(wait_for(30));
    request_stop();
    follow.join();
    clear_stop();
    EXPECT_TRUE(ok);
    EXPECT_EQ(numbers_of(out_sink.text()), count_from(0, 30));
    EXPECT_EQ(err_sink.text(), "");
  }
}

// The errors of a follow that cannot be, on the real tool: status 1 and a line that says why.
TEST(follow_cli, what_cannot_be_followed) {
  temp_dir dir("dump_kwz_follow_cli");
  const std::string log = dir.write("a.kwz", container({}));
  const std::string other = dir.write("b.kwz", blob{'h', 'e', 'l', 'l', 'o'});
  struct error_case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const std::vector<error_case> cases = {
      {{"--follow", "b.kwz"}, "dump_kwz: cannot follow 'b.kwz': not a log file\n"},
      {{"--follow", "a.kwz", "b.kwz"}, "dump_kwz: --follow takes one file; 2 were named\n"},
      {{"--follow", "*.kwz"}, "dump_kwz: --follow takes one file; 2 were named\n"},
      {{"--follow", "c.kwz"}, "dump_kwz: no files matching 'c.kwz'\n"},
      {{"--follow", "--html", "a.kwz"}, "dump_kwz: --follow does not work with --html (a follow writes records as they come)\n"},
      {{"--follow", "--summary", "a.kwz"},
       "dump_kwz: --follow does not work with --summary (a follow writes records as they come)\n"},
      {{"--follow", "--interval=0ms", "a.kwz"},
       "dump_kwz: invalid --interval value '0ms': the interval lies from 1ms to 1d\n"},
      {{"--follow", "--interval=5", "a.kwz"},
       "dump_kwz: invalid --interval value '5': is not a duration: a whole number and a unit, us, ms, s, min, h or d "
       "(250ms, 10s, 5min, 2h, 1d)\n"},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const result r = run_tool_exe(c.arguments, dir.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
  }
  if (have_posix_shell()) {
    const result piped = run_tool_exe({"--follow", "/dev/stdin"}, dir.path(), "", "cat a.kwz | ");
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.err, "dump_kwz: cannot follow '/dev/stdin': not a file on disk (--follow reads a file the logger writes)\n");
    EXPECT_EQ(piped.status, 1);
  }
}

#ifndef _WIN32

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The real tool following a file, in a process of its own: its standard output and error go to
// files, read while it runs.
class live_follow {
  static inline int runs = 0;

 public:
  live_follow(const temp_dir& dir, const std::vector<std::string>& arguments, bool ignore_sigint = false)
      : out_(dir.path() + "/follow" + std::to_string(++runs) + ".out"),
        err_(dir.path() + "/follow" + std::to_string(runs) + ".err") {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (ignore_sigint) ::signal(SIGINT, SIG_IGN);  // as a shell's background job has it
      std::vector<char*> argv;
      std::string exe = DUMP_KWZ_EXE;
      argv.push_back(exe.data());
      std::vector<std::string> args = arguments;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~live_follow() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  live_follow(const live_follow&) = delete;
  live_follow& operator=(const live_follow&) = delete;

  std::string out() const { return read_all(out_); }
  std::string err() const { return read_all(err_); }
  // Waits (generously: a loaded machine) until standard output holds record `n`.
  bool wait_for_record(long n) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      const std::vector<long> numbers = numbers_of(out());
      if (!numbers.empty() && numbers.back() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  void signal(int s) const { ::kill(pid_, s); }
  // The exit status, once the process ends.
  int finish() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  std::string out_, err_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// The reader stopped while the ring goes round past it: on its way again, the exact count of the
// records it lost, then every record still there; SIGINT ends it with status 0, its output whole,
// also where SIGINT was ignored when it started, and SIGTERM too.
TEST_F(follow_test, a_stopped_reader_counts_what_it_lost_and_a_signal_ends_it) {
  for (const int sig : {SIGINT, SIGTERM}) {
    for (const bool notices : {true, false}) {
      SCOPED_TRACE(std::to_string(sig) + (notices ? " notices" : " polling"));
      ring_logger logger(path, {.capacity = 10});
      for (int k = 0; k < 4; ++k) logger.write_next();
      std::vector<std::string> arguments = {"--follow", "-d", "--interval=10ms", path};
      if (!notices) arguments.insert(arguments.begin() + 1, "--poll");
      live_follow tool(dir, arguments, sig == SIGINT);
      ASSERT_TRUE(tool.wait_for_record(3)) << tool.err();
      tool.signal(SIGSTOP);
      for (int k = 0; k < 15; ++k) logger.write_next();
      tool.signal(SIGCONT);
      ASSERT_TRUE(tool.wait_for_record(18)) << tool.err();
      logger.write_next();
      ASSERT_TRUE(tool.wait_for_record(19)) << tool.err();
      tool.signal(sig);
      EXPECT_EQ(tool.finish(), 0);
      std::vector<long> expected = count_from(0, 3);
      const std::vector<long> rest = count_from(9, 19);
      expected.insert(expected.end(), rest.begin(), rest.end());
      EXPECT_EQ(numbers_of(tool.out()), expected);
      EXPECT_EQ(tool.err(), "dump_kwz: " + path + ": 5 records were overwritten before they could be read\n");
    }
  }
}

// A pipe whose reader goes (`| head`) ends the follow, status 1 as a closed pipe ends any run,
// even while the logger is idle and there is nothing to write.
TEST_F(follow_test, a_closed_pipe_ends_an_idle_follow) {
  ring_logger logger(path, {.capacity = 10});
  logger.write_next();
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    std::string exe = DUMP_KWZ_EXE;
    std::vector<std::string> args = {"--follow", "-d", "--interval=1d", path};
    std::vector<char*> argv = {exe.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  char buffer[256];
  std::string got;
  while (numbers_of(got).empty()) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(numbers_of(got), count_from(0, 0));
  ::close(fds[0]);
  int status = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  pid_t done = 0;
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the follow went on after its reader had gone";
  }
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

// The logger at its own pace, torn writes included, the JSON form: every record once, no damage.
TEST_F(follow_test, a_live_logger_is_followed_by_the_tool) {
  ring_logger logger(path, {.capacity = 16});
  live_follow tool(dir, {"--follow", "--json", "-d", "--interval=5ms", path});
  for (int n = 0; n < 120; ++n) {
    if (n % 3 == 1) {
      logger.write_half();
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      logger.finish();
    } else if (n % 3 == 2) {
      logger.write_index_first();
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      logger.finish();
    } else {
      logger.write_next();
    }
    // At most half a ring ahead of the reader, so that none is lost on a slow machine.
    if (n % 8 == 7) {
      ASSERT_TRUE(tool.wait_for_record(n)) << tool.err();
    }
  }
  ASSERT_TRUE(tool.wait_for_record(119)) << tool.err();
  tool.signal(SIGINT);
  EXPECT_EQ(tool.finish(), 0);
  EXPECT_EQ(numbers_of(tool.out()), count_from(0, 119));
  EXPECT_EQ(tool.out().find("problem"), std::string::npos);
  EXPECT_EQ(tool.err(), "");
}
#endif

}  // namespace
}  // namespace kwz::test
