// dump_kwz_bench: the throughput benchmark of dump_kwz.
//
// Writes three log files with the project's file builder into a fresh temporary folder (records
// streamed to the file one by one, never the whole file in memory):
//   (a) 1,000,000 kind-8 records of 8 float channels, format specs "", "F2", "E3", ".4G";
//   (b) 1,000,000 kind-6 records of float, integer, text, timestamp and duration channels, and
//       an ALRM area of 100,000 alarms of 40 bytes;
//   (c) the file (a) at 10,000,000 records.
// Then runs `dump_kwz -d` on (a) and (c) and `dump_kwz -v -n` on (b), to /dev/null and through a
// pipe that this program reads, and two yardsticks on the same files: `xxd FILE > /dev/null` and
// `cat` of the tool's own output text (to /dev/null and through a pipe). Prints the median wall
// time of each, records/s, MB/s, the peak resident memory of every child (wait4's rusage) and the
// ratios tool / xxd and tool / cat, then deletes its folder.
//
// With --write-only DIR it only writes the input files into DIR, for profiling.
// Children are started with posix_spawn, through the small static launcher of rss_launcher.cpp
// that times them and takes their rusage (a child spawned from this program directly would count
// this program's own memory in its ru_maxrss); no shell is involved.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "support/log_builder.h"

extern char** environ;

#ifndef DUMP_KWZ_EXE
#define DUMP_KWZ_EXE "dump_kwz"
#endif
#ifndef DUMP_KWZ_BENCH_LAUNCHER
#define DUMP_KWZ_BENCH_LAUNCHER "dump_kwz_bench_launcher"
#endif

namespace {

using namespace kwz::test;
using clock_type = std::chrono::steady_clock;

// Set by SIGINT and SIGTERM; the run stops after the current child and removes its folder.
volatile sig_atomic_t g_interrupted = 0;
void on_signal(int) { g_interrupted = 1; }

// A bad command line: reported with the usage text.
struct usage_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fail_errno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// ---------------------------------------------------------------------------------------------
// Random numbers: splitmix64 with a fixed seed, the same sequence on every platform.

struct rng {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
};

// A float over a wide range of magnitudes: mantissa in [1, 10), decimal exponent -30..+30, one
// value in four negative.
float wide_float(rng& r) {
  const double mantissa = 1.0 + 9.0 * r.unit();
  const int exponent = static_cast<int>(r.below(61)) - 30;
  double v = mantissa * std::pow(10.0, exponent);
  if (r.below(4) == 0) v = -v;
  return static_cast<float>(v);
}

// ---------------------------------------------------------------------------------------------
// A file written through a 1 MiB buffer; counts the bytes it was given.

class file_writer {
 public:
  explicit file_writer(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) fail_errno("cannot create " + path);
    buffer_.reserve(capacity);
  }
  ~file_writer() {
    if (fd_ >= 0) ::close(fd_);
  }
  file_writer(const file_writer&) = delete;
  file_writer& operator=(const file_writer&) = delete;

  void put(const blob& b) {
    buffer_.insert(buffer_.end(), b.begin(), b.end());
    written_ += b.size();
    if (buffer_.size() >= capacity) flush();
  }
  // Flushes and syncs, so that the kernel's write-back of the file does not run during the timings.
  void close() {
    flush();
    if (::fdatasync(fd_) != 0) fail_errno("cannot sync " + path_);
    if (::close(fd_) != 0) {
      fd_ = -1;
      fail_errno("cannot close " + path_);
    }
    fd_ = -1;
  }
  std::uint64_t written() const { return written_; }

 private:
  static constexpr std::size_t capacity = std::size_t{1} << 20;
  void flush() {
    const std::uint8_t* p = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
      const ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail_errno("cannot write " + path_);
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    buffer_.clear();
  }

  std::string path_;
  int fd_ = -1;
  blob buffer_;
  std::uint64_t written_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The input files.

struct input_file {
  std::string path;
  std::uint64_t bytes = 0;
  std::uint64_t data_records = 0;
  std::uint64_t alarm_records = 0;
  std::uint64_t records() const { return data_records + alarm_records; }
};

std::uint32_t container_length(std::uint64_t body) {
  if (body > UINT32_MAX) throw std::runtime_error("file too large for a 32-bit container length");
  return static_cast<std::uint32_t>(body);
}

void check_size(const blob& b, std::size_t expected, const char* what) {
  if (b.size() != expected) {
    throw std::logic_error(std::string(what) + ": built " + std::to_string(b.size()) + " bytes, expected " +
                           std::to_string(expected));
  }
}

void progress(const char* what, std::uint64_t done, std::uint64_t total) {
  if (total >= 4000000 && done % 1000000 == 0) {
    std::fprintf(stderr, "  %s: %llu / %llu records\n", what, static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total));
  }
}

// (a) and (c): kind-8 records of 8 float channels; the ring runs from slot 0 to the last slot.
input_file write_float_file(const std::string& path, std::uint32_t records) {
  if (records == 0) throw std::invalid_argument("a file needs at least one record");
  static const char* const names[8] = {"Temp", "Pressure", "Flow", "Level", "Current", "Voltage", "Power", "Energy"};
  static const char* const units[8] = {"degC", "bar", "l/min", "m", "A", "V", "kW", "kWh"};
  static const char* const formats[4] = {"", "F2", "E3", ".4G"};
  std::vector<channel> channels;
  for (int j = 0; j < 8; ++j) {
    channels.push_back({.name = names[j], .identifier = "CH" + std::to_string(j + 1), .units = units[j],
                        .format = formats[j % 4], .prefix = 0x0411});
  }
  const std::uint32_t record_size = 10 + 8 * (2 + 4);
  const blob job = job_header({.name = "BENCH-FLOATS", .schedule_text = "every 1 s"});
  const blob dhdr = data_header({record_size, 0, records - 1}, channels, -1, 16 + 80 * channels.size());
  const std::uint64_t area_length = std::uint64_t{records} * record_size;
  const blob eof = section("EOF!", {});
  const std::uint32_t body = container_length(job.size() + dhdr.size() + 8 + area_length + eof.size());

  file_writer w(path);
  w.put(section_header("QZQZ", body));
  w.put(job);
  w.put(dhdr);
  w.put(section_header("DATA", static_cast<std::uint32_t>(area_length)));
  rng r{0x5eed0001};
  const std::uint64_t start = at_time(2025, 1, 1);
  std::vector<datapoint> points(channels.size());
  for (std::uint32_t i = 0; i < records; ++i) {
    for (datapoint& p : points) p = float_point(wide_float(r));
    const std::uint64_t t = start + std::uint64_t{i} * 1000000u + r.below(1000000);
    const blob record = data_record(8, t, points, record_size);
    check_size(record, record_size, "float record");
    w.put(record);
    progress(path.c_str(), i + 1ull, records);
  }
  w.put(eof);
  w.close();
  if (w.written() != 8ull + body) throw std::logic_error("float file: length mismatch");
  return {path, w.written(), records, 0};
}

// (b): kind-6 records of mixed channels, with time offsets, and an ALRM area; both rings have
// wrapped (the oldest record is not in slot 0).
input_file write_mixed_file(const std::string& path, std::uint32_t records, std::uint32_t alarms) {
  if (records == 0 || alarms == 0) throw std::invalid_argument("a file needs at least one record");
  // Kind-6 payloads carry the 4-byte time offset: 8 for 32-bit values, 12 for the 8-byte text
  // and the 64-bit times.
  const std::vector<channel> channels = {
      {.name = "Vibration", .identifier = "CH1", .units = "mm/s", .prefix = 0x0811},
      {.name = "Temp", .identifier = "CH2", .units = "degC", .format = "F1", .prefix = 0x0811},
      {.name = "Pressure", .identifier = "CH3", .units = "bar", .format = "E3", .prefix = 0x0811},
      {.name = "Speed", .identifier = "CH4", .units = "rpm", .prefix = 0x0821},
      {.name = "State", .identifier = "CH5", .prefix = 0x0c31},
      {.name = "Last", .identifier = "CH6", .extension = "Service", .prefix = 0x0c41},
      {.name = "Run", .identifier = "CH7", .units = "h", .extension = "time", .prefix = 0x0c51},
  };
  const std::uint32_t record_size = 10 + 3 * (2 + 8) + (2 + 8) + 3 * (2 + 12);  // 92
  const std::uint32_t alarm_size = 40;
  const std::uint32_t oldest = records / 3, newest = oldest == 0 ? records - 1 : oldest - 1;
  const std::uint32_t alarm_oldest = alarms / 4, alarm_newest = alarm_oldest == 0 ? alarms - 1 : alarm_oldest - 1;

  const blob job = job_header({.name = "BENCH-MIXED", .timezone = 60, .schedule_text = "every 100 ms"});
  const blob dhdr = data_header({record_size, oldest, newest}, channels, -1, 16 + 80 * channels.size());
  const blob ahdr = alarm_header({alarm_size, alarm_oldest, alarm_newest});
  const std::uint64_t data_length = std::uint64_t{records} * record_size;
  const std::uint64_t alarm_length = std::uint64_t{alarms} * alarm_size;
  const blob eof = section("EOF!", {});
  const std::uint32_t body =
      container_length(job.size() + dhdr.size() + ahdr.size() + 8 + data_length + 8 + alarm_length + eof.size());

  static const char* const states[] = {"RUN", "STOP", "FLUSH", "IDLE", "RUN LOW", "STARTING", "ALARM\t1", "SERVICE",
                                       "RUN\xb0HI", ""};
  static const char* const alarm_texts[] = {"High temp zone %u",  "Low pressure pump %u", "Door %u open",
                                            "Flow sensor %u fault", "Power fail\tfeed %u", "Level high tank %u",
                                            "Comm lost RTU %u",   "Overcurrent motor %u"};

  file_writer w(path);
  w.put(section_header("QZQZ", body));
  w.put(job);
  w.put(dhdr);
  w.put(ahdr);
  rng r{0x5eed0002};
  const std::uint64_t start = at_time(2025, 6, 1, 6, 0, 0);
  const std::uint64_t service_base = at_time(2024, 1, 1);

  w.put(section_header("DATA", static_cast<std::uint32_t>(data_length)));
  std::vector<datapoint> points(channels.size());
  for (std::uint32_t slot = 0; slot < records; ++slot) {
    const std::uint64_t k = (std::uint64_t{slot} + records - oldest) % records;  // age order
    auto offset = [&r] { return r.below(10000000); };
    points[0] = with_offset(float_point(wide_float(r)), offset());
    points[1] = with_offset(float_point(static_cast<float>(-40.0 + 120.0 * r.unit())), offset());
    points[2] = with_offset(float_point(wide_float(r)), offset());
    const std::int32_t speed = r.below(2) == 0 ? static_cast<std::int32_t>(r.below(6000))
                                               : static_cast<std::int32_t>(static_cast<std::uint32_t>(r.next()));
    points[3] = with_offset(int_point(speed), offset());
    points[4] = with_offset(text_point(states[r.below(std::size(states))], 8), offset());
    points[5] = with_offset(timestamp_point(service_base + std::uint64_t{r.below(365 * 86400)} * 1000000u +
                                            r.below(1000000)),
                            offset());
    points[6] = with_offset(duration_point(r.next() % (100000ull * 3600 * 1000000)), offset());
    const std::uint64_t t = start + k * 100000u + r.below(100000);
    const blob record = data_record(6, t, points, record_size, 0x06);
    check_size(record, record_size, "mixed record");
    w.put(record);
    progress(path.c_str(), slot + 1ull, records);
  }

  w.put(section_header("ALRM", static_cast<std::uint32_t>(alarm_length)));
  char text[64];
  for (std::uint32_t slot = 0; slot < alarms; ++slot) {
    const std::uint64_t k = (std::uint64_t{slot} + alarms - alarm_oldest) % alarms;
    std::snprintf(text, sizeof text, alarm_texts[r.below(std::size(alarm_texts))], r.below(1000));
    const std::uint64_t t = start + k * 1000000u + r.below(1000000);
    const blob record = alarm_record(alarm_size, t, static_cast<std::uint8_t>(r.below(256)),
                                     static_cast<std::uint8_t>(r.below(2)), text);
    check_size(record, alarm_size, "alarm record");
    w.put(record);
  }
  w.put(eof);
  w.close();
  if (w.written() != 8ull + body) throw std::logic_error("mixed file: length mismatch");
  return {path, w.written(), records, alarms};
}

// ---------------------------------------------------------------------------------------------
// Running children.

enum class sink { null, pipe, file };

struct child_result {
  double seconds = 0;
  std::uint64_t bytes = 0;  // read from the pipe (sink::pipe only)
  long max_rss_kib = 0;
  double user_seconds = 0;
  double system_seconds = 0;
};

std::string join(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) {
    if (!s.empty()) s += ' ';
    s += a;
  }
  return s;
}

// The launcher every timed command runs under (rss_launcher.cpp).
std::string g_launcher = DUMP_KWZ_BENCH_LAUNCHER;

// Runs args (args[0] a path) under the launcher, with standard input from /dev/null and standard
// output to the sink; the wall time, the CPU times and the peak memory are those of args[0]'s own
// process as the launcher saw them (fork to wait4), so the launcher's start is not counted. A
// non-zero exit is an error.
child_result run_child(const std::vector<std::string>& args, sink where, const std::string& out_path = {}) {
  constexpr int report_target = 3;
  std::vector<std::string> full = {g_launcher, std::to_string(report_target)};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (const std::string& a : full) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0) fail_errno("pipe");
  if (report[1] == report_target) {  // dup2 onto itself would keep close-on-exec
    const int moved = ::fcntl(report[1], F_DUPFD_CLOEXEC, report_target + 1);
    ::close(report[1]);
    report[1] = moved;
  }
  int fds[2] = {-1, -1};
  auto close_all = [&] {
    for (int* fd : {&report[0], &report[1], &fds[0], &fds[1]}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  };
  if (where == sink::pipe && ::pipe2(fds, O_CLOEXEC) != 0) {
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
      posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
      break;
  }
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
  if (rc != 0) {
    close_all();
    throw std::system_error(rc, std::generic_category(), "cannot start " + g_launcher);
  }
  ::close(report[1]);
  report[1] = -1;
  child_result result;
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
      if (keep) keep->append(buffer.data(), static_cast<std::size_t>(n));
      else result.bytes += static_cast<std::uint64_t>(n);
    }
  };
  if (where == sink::pipe) {
    ::close(fds[1]);
    fds[1] = -1;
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
  if (!WIFEXITED(launcher_status) || WEXITSTATUS(launcher_status) != 0 ||
      std::sscanf(report_text.c_str(), "%d %ld %lf %lf %lf", &status, &usage.ru_maxrss, &result.user_seconds,
                  &result.system_seconds, &result.seconds) != 5) {
    throw std::runtime_error("the launcher failed for `" + join(args) + "`");
  }
  result.max_rss_kib = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                              : "signal " + std::to_string(WTERMSIG(status));
    throw std::runtime_error("`" + join(args) + "` failed: " + how);
  }
  if (g_interrupted) throw std::runtime_error("interrupted");
  return result;
}

// ---------------------------------------------------------------------------------------------
// Measurements and the table.

struct measurement {
  std::string what;
  std::string sink_name;
  bool is_tool = false;
  std::uint64_t input_bytes = 0;   // the file the command reads
  std::uint64_t output_bytes = 0;  // 0: not known (xxd to /dev/null)
  std::uint64_t records = 0;       // 0: not a record count (yardsticks)
  std::vector<child_result> runs;

  double median() const {
    std::vector<double> t;
    for (const child_result& r : runs) t.push_back(r.seconds);
    std::sort(t.begin(), t.end());
    const std::size_t n = t.size();
    return n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
  }
  double min() const {
    double m = runs.front().seconds;
    for (const child_result& r : runs) m = std::min(m, r.seconds);
    return m;
  }
  double max() const {
    double m = runs.front().seconds;
    for (const child_result& r : runs) m = std::max(m, r.seconds);
    return m;
  }
  long peak_rss_kib() const {
    long m = 0;
    for (const child_result& r : runs) m = std::max(m, r.max_rss_kib);
    return m;
  }
  // The run whose wall time is nearest the median, for its CPU times.
  const child_result& median_run() const {
    const double med = median();
    const child_result* best = &runs.front();
    for (const child_result& r : runs) {
      if (std::fabs(r.seconds - med) < std::fabs(best->seconds - med)) best = &r;
    }
    return *best;
  }
};

struct case_result {
  std::string id;           // "a", "b", "c"
  std::string description;  // what the file holds
  std::string tool_command;
  const input_file* input = nullptr;
  std::uint64_t tool_output_bytes = 0;
  measurement tool_null, tool_pipe, xxd_null, cat_null, cat_pipe;
};

struct settings {
  int runs = 5;
  bool big = true;
  std::uint32_t records = 1000000;
  std::uint32_t big_records = 10000000;
  std::uint32_t alarms = 100000;
  std::string tool = DUMP_KWZ_EXE;
  std::optional<std::string> write_only;
  bool keep = false;
  std::string launcher;  // empty: the one built with this program
};

std::uint64_t file_size(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) fail_errno("stat " + path);
  return static_cast<std::uint64_t>(st.st_size);
}

// Writes a file's dirty pages out now rather than during the timings.
void sync_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail_errno("open " + path);
  const int rc = ::fdatasync(fd);
  ::close(fd);
  if (rc != 0) fail_errno("cannot sync " + path);
}

std::string base_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

case_result run_case(const settings& s, const std::string& id, const std::string& description,
                     const input_file& input, const std::vector<std::string>& options, const std::string& tmp,
                     const std::string& xxd, const std::string& cat) {
  case_result c;
  c.id = id;
  c.description = description;
  c.input = &input;
  std::vector<std::string> tool_args = {s.tool};
  tool_args.insert(tool_args.end(), options.begin(), options.end());
  tool_args.push_back(input.path);
  c.tool_command = "dump_kwz " + join(options) + " " + base_name(input.path);

  // The tool's output once, to a file: the input of the cat yardstick (and a warm-up run).
  const std::string out_path = tmp + "/output_" + id + ".txt";
  std::printf("(%s) %s: saving the output once...\n", id.c_str(), c.tool_command.c_str());
  std::fflush(stdout);
  run_child(tool_args, sink::file, out_path);
  c.tool_output_bytes = file_size(out_path);
  sync_file(out_path);

  auto init = [&](measurement& m, std::string what, std::string sink_name, bool is_tool, std::uint64_t in,
                  std::uint64_t out) {
    m.what = std::move(what);
    m.sink_name = std::move(sink_name);
    m.is_tool = is_tool;
    m.input_bytes = in;
    m.output_bytes = out;
    m.records = is_tool ? input.records() : 0;
  };
  init(c.tool_null, c.tool_command, "/dev/null", true, input.bytes, c.tool_output_bytes);
  init(c.tool_pipe, c.tool_command, "pipe", true, input.bytes, c.tool_output_bytes);
  init(c.xxd_null, "xxd " + base_name(input.path), "/dev/null", false, input.bytes, 0);
  init(c.cat_null, "cat " + base_name(out_path), "/dev/null", false, c.tool_output_bytes, c.tool_output_bytes);
  init(c.cat_pipe, "cat " + base_name(out_path), "pipe", false, c.tool_output_bytes, c.tool_output_bytes);

  const std::vector<std::string> xxd_args = {xxd, input.path};
  const std::vector<std::string> cat_args = {cat, out_path};
  // Runs interleaved, so that a drift of the machine's speed touches every command alike.
  for (int i = 0; i < s.runs; ++i) {
    std::printf("(%s) run %d/%d\n", id.c_str(), i + 1, s.runs);
    std::fflush(stdout);
    c.tool_null.runs.push_back(run_child(tool_args, sink::null));
    c.tool_pipe.runs.push_back(run_child(tool_args, sink::pipe));
    if (c.tool_pipe.runs.back().bytes != c.tool_output_bytes) {
      throw std::runtime_error("the tool wrote " + std::to_string(c.tool_pipe.runs.back().bytes) +
                               " bytes to the pipe but " + std::to_string(c.tool_output_bytes) + " to the file");
    }
    c.xxd_null.runs.push_back(run_child(xxd_args, sink::null));
    c.cat_null.runs.push_back(run_child(cat_args, sink::null));
    c.cat_pipe.runs.push_back(run_child(cat_args, sink::pipe));
    if (c.cat_pipe.runs.back().bytes != c.tool_output_bytes) throw std::runtime_error("cat: short output");
  }
  std::filesystem::remove(out_path);
  return c;
}

void print_row(const case_result& c, const measurement& m) {
  const double med = m.median();
  char records[32] = "-", out_rate[32] = "-";
  if (m.records) std::snprintf(records, sizeof records, "%.2f", m.records / med / 1e6);
  if (m.output_bytes) std::snprintf(out_rate, sizeof out_rate, "%.0f", m.output_bytes / med / 1e6);
  const child_result& mr = m.median_run();
  std::printf("%-3s %-28s %-9s %8.3f %8.3f %8.3f %8s %8s %8.0f %8.2f %7.2f %7.2f\n", c.id.c_str(), m.what.c_str(),
              m.sink_name.c_str(), med, m.min(), m.max(), records, out_rate, m.input_bytes / med / 1e6,
              m.peak_rss_kib() / 1024.0, mr.user_seconds, mr.system_seconds);
}

void print_report(const settings& s, const std::vector<case_result>& cases) {
  std::printf("\n=== dump_kwz throughput: median of %d runs (wall time fork to wait4, files in page cache)\n",
              s.runs);
  std::printf("MB = 10^6 bytes; Mrec/s = 10^6 records (data + alarm) per second; RSS = peak of ru_maxrss over "
              "the runs\n(taken under a static launcher, so it is the command's own); user/sys = CPU seconds of the "
              "median run\n\n");
  for (const case_result& c : cases) {
    std::printf("(%s) %s\n    %s: %.1f MB, %llu records; tool output %.1f MB\n", c.id.c_str(), c.description.c_str(),
                base_name(c.input->path).c_str(), c.input->bytes / 1e6,
                static_cast<unsigned long long>(c.input->records()), c.tool_output_bytes / 1e6);
  }
  std::printf("\n%-3s %-28s %-9s %8s %8s %8s %8s %8s %8s %8s %7s %7s\n", "", "command", "stdout", "median s", "min s",
              "max s", "Mrec/s", "out MB/s", "in MB/s", "RSS MiB", "user s", "sys s");
  std::printf("%s\n", std::string(124, '-').c_str());
  for (const case_result& c : cases) {
    for (const measurement* m : {&c.tool_null, &c.tool_pipe, &c.xxd_null, &c.cat_null, &c.cat_pipe}) print_row(c, *m);
    std::printf("\n");
  }

  std::printf("Ratios (wall time, median; below 1 the tool is faster):\n");
  std::printf("%-3s %-28s %12s %14s %14s\n", "", "", "tool / xxd", "tool / cat", "tool / cat");
  std::printf("%-3s %-28s %12s %14s %14s\n", "", "", "(/dev/null)", "(/dev/null)", "(pipe)");
  for (const case_result& c : cases) {
    std::printf("%-3s %-28s %12.3f %14.2f %14.2f\n", c.id.c_str(), c.tool_command.c_str(),
                c.tool_null.median() / c.xxd_null.median(), c.tool_null.median() / c.cat_null.median(),
                c.tool_pipe.median() / c.cat_pipe.median());
  }

  std::printf("\nProject targets (reported, not tuned for):\n");
  auto find = [&](const char* id) -> const case_result* {
    for (const case_result& c : cases)
      if (c.id == id) return &c;
    return nullptr;
  };
  auto speed_target = [&](const char* id, double wanted) {
    const case_result* c = find(id);
    if (!c) return;
    const double speedup = c->xxd_null.median() / c->tool_null.median();
    std::printf("  (%s) %s is %.2fx as fast as xxd (target >= %.1fx): %s\n", id, c->tool_command.c_str(), speedup,
                wanted, speedup >= wanted ? "met" : "NOT met");
  };
  speed_target("a", 2.0);
  speed_target("b", 1.5);
  const case_result* a = find("a");
  const case_result* big = find("c");
  if (a && big) {
    const double ra = a->tool_null.peak_rss_kib() / 1024.0, rc = big->tool_null.peak_rss_kib() / 1024.0;
    const double rpa = a->tool_pipe.peak_rss_kib() / 1024.0, rpc = big->tool_pipe.peak_rss_kib() / 1024.0;
    const bool met = rc <= ra * 1.10 && rc < 16.0 && rpc <= rpa * 1.10 && rpc < 16.0;
    std::printf("  peak RSS (a) %.2f MiB, (c) %.2f MiB to /dev/null; (a) %.2f, (c) %.2f MiB to a pipe; (c) within "
                "10%% of (a) and under 16 MiB: %s\n",
                ra, rc, rpa, rpc, met ? "met" : "NOT met");
  } else if (a) {
    std::printf("  peak RSS (a) %.2f MiB ((c) skipped)\n", a->tool_null.peak_rss_kib() / 1024.0);
  }
}

// ---------------------------------------------------------------------------------------------
// Command line, temporary folder, main.

const char* const usage =
    "usage: dump_kwz_bench [options] [DUMP_KWZ]\n"
    "  DUMP_KWZ          the tool to time (default: the one built with this program)\n"
    "  --runs N          timed runs of every command (default 5)\n"
    "  --no-10m          skip the file (c) of 10,000,000 records\n"
    "  --records N       records of the files (a) and (b) (default 1000000)\n"
    "  --big-records N   records of the file (c) (default 10000000)\n"
    "  --alarms N        alarms of the file (b) (default 100000)\n"
    "  --write-only DIR  only write the input files (a.kwz, b.kwz, and c.kwz unless --no-10m)\n"
    "                    into DIR (created if need be), and exit\n"
    "  --keep            keep the temporary folder (its path is printed)\n"
    "  --launcher PATH   the rusage launcher (default: dump_kwz_bench_launcher built with this)\n";

std::uint32_t parse_count(const std::string& text, const char* option) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v == 0 || v > UINT32_MAX) {
    throw usage_error(std::string("bad count for ") + option + ": " + text);
  }
  return static_cast<std::uint32_t>(v);
}

settings parse_args(int argc, char** argv) {
  settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw usage_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--runs") {
      s.runs = static_cast<int>(parse_count(value(), "--runs"));
    } else if (a == "--no-10m") {
      s.big = false;
    } else if (a == "--records") {
      s.records = parse_count(value(), "--records");
    } else if (a == "--big-records") {
      s.big_records = parse_count(value(), "--big-records");
    } else if (a == "--alarms") {
      s.alarms = parse_count(value(), "--alarms");
    } else if (a == "--write-only") {
      s.write_only = value();
    } else if (a == "--launcher") {
      s.launcher = value();
    } else if (a == "--keep") {
      s.keep = true;
    } else if (a == "-h" || a == "--help") {
      std::fputs(usage, stdout);
      std::exit(0);
    } else if (!a.empty() && a[0] == '-') {
      throw usage_error("unknown option " + a);
    } else {
      s.tool = a;
    }
  }
  return s;
}

// The first executable `name` on PATH, as an absolute path.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t from = 0;
  for (;;) {
    const std::size_t colon = dirs.find(':', from);
    std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return std::filesystem::absolute(candidate).string();
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  throw std::runtime_error(name + " not found on PATH");
}

class temp_folder {
 public:
  temp_folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/dump_kwz_bench.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) fail_errno("mkdtemp " + pattern);
    path_ = buf.data();
  }
  ~temp_folder() {
    if (keep_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;
  const std::string& path() const { return path_; }
  void keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

struct inputs {
  input_file a, b, c;
};

inputs write_inputs(const settings& s, const std::string& dir) {
  inputs in;
  auto timed = [](const char* what, auto&& write) {
    const clock_type::time_point t0 = clock_type::now();
    std::printf("writing %s...\n", what);
    std::fflush(stdout);
    input_file f = write();
    std::printf("  %s: %llu bytes in %.1f s\n", f.path.c_str(), static_cast<unsigned long long>(f.bytes),
                seconds_since(t0));
    std::fflush(stdout);
    if (g_interrupted) throw std::runtime_error("interrupted");
    return f;
  };
  in.a = timed("(a)", [&] { return write_float_file(dir + "/a.kwz", s.records); });
  in.b = timed("(b)", [&] { return write_mixed_file(dir + "/b.kwz", s.records, s.alarms); });
  if (s.big) in.c = timed("(c)", [&] { return write_float_file(dir + "/c.kwz", s.big_records); });
  return in;
}

int run(int argc, char** argv) {
  const settings s = parse_args(argc, argv);
  if (s.write_only) {
    std::filesystem::create_directories(*s.write_only);
    write_inputs(s, *s.write_only);
    return 0;
  }
  if (::access(s.tool.c_str(), X_OK) != 0) throw std::runtime_error("cannot run " + s.tool);
  if (!s.launcher.empty()) g_launcher = s.launcher;
  if (::access(g_launcher.c_str(), X_OK) != 0) throw std::runtime_error("cannot run the launcher " + g_launcher);
  const settings run_settings = [&] {
    settings t = s;
    t.tool = std::filesystem::absolute(s.tool).string();
    return t;
  }();
  const std::string xxd = find_program("xxd");
  const std::string cat = find_program("cat");

  temp_folder tmp;
  if (s.keep) tmp.keep();
  std::printf("dump_kwz: %s\nxxd:      %s\ncat:      %s\nlauncher: %s\nfolder:   %s\n", run_settings.tool.c_str(),
              xxd.c_str(), cat.c_str(), g_launcher.c_str(), tmp.path().c_str());
  const inputs in = write_inputs(s, tmp.path());

  std::vector<case_result> cases;
  cases.push_back(run_case(run_settings, "a",
                           std::to_string(s.records) + " kind-8 records, 8 float channels (\"\", F2, E3, .4G)", in.a,
                           {"-d"}, tmp.path(), xxd, cat));
  cases.push_back(run_case(run_settings, "b",
                           std::to_string(s.records) + " kind-6 records (float, int, text, timestamp, duration) + " +
                               std::to_string(s.alarms) + " alarms",
                           in.b, {"-v", "-n"}, tmp.path(), xxd, cat));
  if (s.big) {
    cases.push_back(run_case(run_settings, "c", "file (a) at " + std::to_string(s.big_records) + " records", in.c,
                             {"-d"}, tmp.path(), xxd, cat));
  }
  print_report(run_settings, cases);
  if (s.keep) std::printf("\nkept %s\n", tmp.path().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  struct sigaction sa{};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  try {
    return run(argc, argv);
  } catch (const usage_error& e) {
    std::fprintf(stderr, "dump_kwz_bench: %s\n%s", e.what(), usage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dump_kwz_bench: %s\n", e.what());
    return 1;
  }
}
