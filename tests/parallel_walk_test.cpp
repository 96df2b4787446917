// Records formatted on several threads: the plan of runs over the ring, the command line's
// --jobs, and the real executable with several workers against one. (Every in-process dump of
// the other tests also runs with several workers and is compared with one; see harness.cpp.)
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "cli/options.h"
#include "cli/run.h"
#include "logfile/ring_runs.h"
#include "output/output.h"
#include "parallel/parallel_areas.h"
#include "parallel/stay_awake.h"
#include "parallel/work_pool.h"
#include "builder/sample_file.h"
#include "support/harness.h"

namespace kwz::test {
namespace {

TEST(RingRuns, CoverTheRingInOrderAndNeverCrossTheWrap) {
  struct row {
    std::uint32_t oldest, newest, capacity, bytes_per_record, run_bytes;
  };
  const row rows[] = {
      {0, 9, 10, 16, 48},     // no wrap, runs of 3
      {8, 1, 10, 16, 48},     // wraps after two records
      {3, 2, 10, 16, 48},     // the whole ring, wrapping
      {9, 9, 10, 16, 48},     // one record, in the last slot
      {9, 8, 10, 16, 16},     // runs of one record
      {5, 4, 10, 16, 1},      // run bytes below one record: still one record a run
      {2, 1, 7, 100, 1000},   // one run before the wrap, one after
      {0, 99999, 100000, 58, 1 << 18},
  };
  for (const row& r : rows) {
    area_info a;
    a.start = 0x1000;
    a.geometry = {r.bytes_per_record, r.oldest, r.newest};
    a.capacity = r.capacity;
    a.count = r.oldest <= r.newest ? r.newest - r.oldest + 1 : r.newest - r.oldest + r.capacity + 1;
    const ring_runs runs(a, r.run_bytes);
    const std::uint32_t per_run = std::max<std::uint32_t>(1, r.run_bytes / r.bytes_per_record);
    std::vector<std::uint32_t> slots;
    for (std::uint64_t k = 0; k < runs.total(); ++k) {
      const ring_runs::run run = runs.at(k);
      ASSERT_GE(run.count, 1u);
      ASSERT_LE(run.count, per_run);
      ASSERT_EQ(run.first, slots.size()) << "runs follow each other";
      const std::uint32_t first_slot = a.slot_of(run.first);
      // One stretch of the file: the run's slots are consecutive and inside the ring.
      ASSERT_LE(std::uint64_t{first_slot} + run.count, r.capacity) << "run " << k << " crosses the wrap";
      for (std::uint32_t i = 0; i < run.count; ++i) {
        EXPECT_EQ(a.slot_of(run.first + i), first_slot + i);
        slots.push_back(first_slot + i);
      }
    }
    std::vector<std::uint32_t> ring;
    for (std::uint32_t i = 0, s = r.oldest; i < a.count; ++i, s = s + 1 == r.capacity ? 0 : s + 1) ring.push_back(s);
    EXPECT_EQ(slots, ring) << r.oldest << ".." << r.newest << " of " << r.capacity;
    EXPECT_EQ(a.position_of(3), 0x1000u + 3 * r.bytes_per_record);
  }
}

constexpr std::uint32_t rec = 16;  // one int channel: 10 + 2 + 4 bytes

// A DATA area of `slots` records whose record in slot i holds the integer i, then an end marker.
struct ring {
  blob file;
  std::uint64_t area_start = 0;  // the DATA body's position
  std::uint64_t slot(std::uint32_t i) const { return area_start + std::uint64_t{i} * rec; }
};

ring ring_file(std::uint32_t oldest, std::uint32_t newest, std::uint32_t slots) {
  std::vector<blob> records;
  for (std::uint32_t i = 0; i < slots; ++i) records.push_back(data_record(8, i * 1000000ull, {int_point(int(i))}));
  const blob head = data_header({rec, oldest, newest}, {channel{}});
  ring r;
  r.file = container({head, area("DATA", records, std::size_t{slots} * rec), section("EOF!", {})});
  r.area_start = 8 + head.size() + 8;
  return r;
}

// The bytes of a file as a memory_source reads them, with what a test adds: a size that may say
// more than the bytes hold (a file that shrank after its size was told, so that every read, in
// order or positional, finds its end early), and a count of the positional reads.
class watched_source final : public byte_source {
 public:
  watched_source(const blob& bytes, std::uint64_t told_size) : inner_(bytes.data(), bytes.size()), told_(told_size) {}

  std::size_t read(void* buffer, std::size_t size) override {
    const std::size_t n = inner_.read(buffer, size);
    eof_ = inner_.eof();
    error_ = inner_.error();
    return n;
  }
  std::uint64_t tell() const override { return inner_.tell(); }
  void seek(std::uint64_t position) override { inner_.seek(position); }
  bool size(std::uint64_t& bytes) const override {
    bytes = told_;
    return true;
  }
  std::int64_t read_at(void* buffer, std::size_t size, std::uint64_t position, int& error) const override {
    positional_reads.fetch_add(1);
    return inner_.read_at(buffer, size, position, error);
  }

  mutable std::atomic<std::uint64_t> positional_reads{0};

 private:
  memory_source inner_;
  std::uint64_t told_;
};

// Dumps a source in process with the options given and the workers given: standard output and
// standard error in one text, in the order written.
std::string walk_source_text(byte_source& source, const std::vector<std::string>& options,
                             const parallel_options& parallel) {
  std::vector<std::string> arguments = {"dump_kwz"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back("t.kwz");
  const parsed_command_line command = parse_options(arguments);
  string_sink text;
  {
    output out(text, text);
    const std::unique_ptr<printer> p = make_printer(command.plan, out);
    walk_options walk = walk_options_of(command.plan);
    walk.parallel = parallel;
    walk_source(source, "t.kwz", walk, *p);
  }
  return text.text();
}

// Workers stay awake for a moment after a task, and only then sleep: a task posted in a burst
// (more than the awake workers), one posted by a task, and one posted to a pool whose workers
// have all gone to sleep each run once, and the pool's end runs what is still queued.
TEST(WorkPool, EveryTaskRunsOnceWhetherTheWorkersAreAwakeOrAsleep) {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int> runs(300, 0);
  int finished = 0;
  const auto task = [&](std::size_t i) {
    return [&, i] {
      const std::lock_guard<std::mutex> lock(mutex);
      ++runs[i];
      ++finished;
      cv.notify_all();
    };
  };
  // Waits (at most a minute: a lost wake-up would otherwise hang the suite) for `n` tasks in all.
  const auto wait_for = [&](int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::minutes(1), [&] { return finished >= n; });
  };
  {
    work_pool pool(3);
    ASSERT_EQ(pool.threads(), 3u);
    for (std::size_t i = 0; i < 100; ++i) pool.post(task(i));  // a burst
    ASSERT_TRUE(wait_for(100));
    for (std::size_t i = 100; i < 110; ++i) {  // each posts the next from a worker
      pool.post([&, i] {
        task(i)();
        pool.post(task(i + 100));
      });
    }
    ASSERT_TRUE(wait_for(120));
    for (std::size_t i = 110; i < 113; ++i) {  // one at a time, to workers that went to sleep
      std::this_thread::sleep_for(stay_awake * 5);
      pool.post(task(i));
      ASSERT_TRUE(wait_for(121 + static_cast<int>(i - 110)));
    }
    for (std::size_t i = 220; i < 300; ++i) pool.post(task(i));  // left to the pool's end
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const bool posted = i < 113 || (i >= 200 && i < 210) || i >= 220;
    EXPECT_EQ(runs[i], posted ? 1 : 0) << "task " << i;
  }
}

// A thread that waits in help_until runs the short tasks (runs of an area) while it waits: here
// the pool's one worker is held by a task of its own, so the short tasks run only on the waiting
// thread, which returns once what it waits for holds and it is woken.
TEST(WorkPool, AThreadThatWaitsRunsTheShortTasksMeanwhile) {
  std::mutex mutex;
  std::condition_variable cv;
  bool held = false, release = false, done = false;
  int short_tasks = 0;
  const auto wait_for = [&](const auto& what) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::minutes(1), what);  // a lost wake-up would hang the suite
  };
  work_pool pool(1);
  pool.post([&] {
    std::unique_lock<std::mutex> lock(mutex);
    held = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  ASSERT_TRUE(wait_for([&] { return held; }));
  std::thread waiter([&] {
    pool.help_until([&] {
      const std::lock_guard<std::mutex> lock(mutex);
      return done;
    });
  });
  for (int i = 0; i < 20; ++i) {
    pool.post_short([&] {
      const std::lock_guard<std::mutex> lock(mutex);
      ++short_tasks;
      cv.notify_all();
    });
  }
  EXPECT_TRUE(wait_for([&] { return short_tasks == 20; })) << short_tasks << " short tasks ran";
  {
    const std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  pool.wake_helpers();
  waiter.join();
  {
    const std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  cv.notify_all();
}

TEST(ParallelWalk, FileThatShrinksKeepsTheRecordsItsShortReadReturned) {
  // Four workers taking runs of four records. The file shrinks after its size was told: the
  // positional read of one run returns only part of it, and the walk in order, taking over from
  // the first record that did not arrive whole, meets the new end. The records the short read
  // did return are written first, as one worker reading in order writes them.
  const parallel_options workers{4, 2, 4 * rec};
  struct row {
    const char* what;
    std::uint32_t oldest, newest;
    std::uint32_t slot;   // the file ends in this slot...
    std::uint32_t bytes;  // ...after these bytes of it
    int last_record;      // the last record before the end, in ring order
  };
  const row rows[] = {
      // Runs of slots 0-3, 4-7, ...: the end falls in the run 20-23.
      {"inside a record, inside a run", 0, 59, 22, 5, 21},
      {"at a record boundary, inside a run", 0, 59, 23, 0, 22},
      {"at a run boundary: nothing of the run arrives", 0, 59, 24, 0, 23},
      // Oldest 40: runs of slots 40-43, 44-47, 48-51, ...; the slots after the wrap lie before
      // the end and are read again once the ring wraps to slot 0.
      {"wrapped ring, before the wrap", 40, 19, 50, 3, 19},
  };
  for (const row& w : rows) {
    const ring r = ring_file(w.oldest, w.newest, 60);
    const blob kept(r.file.begin(), r.file.begin() + static_cast<std::ptrdiff_t>(r.slot(w.slot) + w.bytes));
    watched_source one_source(kept, r.file.size());
    const std::string one = walk_source_text(one_source, {"-d", "-v"}, {1, 0});
    ASSERT_NE(one.find("? Cannot read file (at 0x"), std::string::npos) << w.what << "\n" << one;
    char last[64];
    std::snprintf(last, sizeof last, "%5d: 0880,", w.last_record);
    ASSERT_NE(one.find(last), std::string::npos) << w.what << "\n" << one;

    watched_source many_source(kept, r.file.size());
    const std::string many = walk_source_text(many_source, {"-d", "-v"}, workers);
    EXPECT_GT(many_source.positional_reads.load(), 0u) << w.what << ": the workers read";
    EXPECT_TRUE(same_text(many, one)) << w.what;
  }
}

// Standard output on a disk that fills up after `room` bytes; notes the source's positional
// reads when its first write fails.
class filling_sink final : public sink {
 public:
  filling_sink(const watched_source& source, std::size_t room) : source_(source), room_(room) {}
  int write(const char*, std::size_t size) override {
    if (size > room_ - written_) {
      if (!failed) reads_at_failure = source_.positional_reads.load();
      failed = true;
      return ENOSPC;
    }
    written_ += size;
    return 0;
  }
  bool failed = false;
  std::uint64_t reads_at_failure = 0;

 private:
  const watched_source& source_;
  std::size_t room_;
  std::size_t written_ = 0;
};

TEST(ParallelWalk, WorkersStopSoonAfterTheOutputFails) {
  // 20,000 records in runs of 50: 400 runs, about 560 KB of text, of which 64 KiB fit. Once a
  // write has failed, the workers finish the runs they hold and take no new ones beyond the
  // window of batches (two places a worker).
  constexpr unsigned workers = 4;
  const ring r = ring_file(0, 19999, 20000);
  watched_source source(r.file, r.file.size());
  filling_sink out(source, 64 * 1024);
  string_sink err;
  {
    output text(out, err, 8192);
    run_options options;
    options.show_data = true;
    const run_plan plan = plan_of(options);
    const std::unique_ptr<printer> p = make_printer(plan, text);
    walk_options walk = walk_options_of(plan);
    walk.parallel = {workers, 2, 50 * rec};
    walk_source(source, "big.kwz", walk, *p);
  }
  ASSERT_TRUE(out.failed);
  EXPECT_GT(out.reads_at_failure, 0u) << "the output failed while the workers read";
  EXPECT_LE(source.positional_reads.load() - out.reads_at_failure, 2 * workers)
      << source.positional_reads.load() << " positional reads, " << out.reads_at_failure << " when the output failed";
}

TEST(Jobs, OptionTable) {
  struct row {
    const char* argument;
    unsigned jobs;        // 0: the default
    const char* error;    // the usage error, or ""
  };
  const row rows[] = {
      {"--jobs=1", 1, ""},
      {"--jobs=8", 8, ""},
      {"--jobs=64", 64, ""},
      {"--jobs=0", 0, "dump_kwz: invalid --jobs value '0'\n"},
      {"--jobs=65", 0, "dump_kwz: invalid --jobs value '65'\n"},
      {"--jobs=", 0, "dump_kwz: invalid --jobs value ''\n"},
      {"--jobs=4x", 0, "dump_kwz: invalid --jobs value '4x'\n"},
      {"--jobs=-1", 0, "dump_kwz: invalid --jobs value '-1'\n"},
      {"--jobs=+4", 0, "dump_kwz: invalid --jobs value '+4'\n"},
      {"--jobs=100000000000", 0, "dump_kwz: invalid --jobs value '100000000000'\n"},
      // One or two digits, leading zeros counted among them.
      {"--jobs=01", 1, ""},
      {"--jobs=09", 9, ""},
      {"--jobs=00", 0, "dump_kwz: invalid --jobs value '00'\n"},
      {"--jobs=064", 0, "dump_kwz: invalid --jobs value '064'\n"},
      {"--jobs=001", 0, "dump_kwz: invalid --jobs value '001'\n"},
      {"--jobs=100", 0, "dump_kwz: invalid --jobs value '100'\n"},
      // The characters just past '9' and just before '0' are not digits, alone or after one.
      {"--jobs=:", 0, "dump_kwz: invalid --jobs value ':'\n"},
      {"--jobs=5:", 0, "dump_kwz: invalid --jobs value '5:'\n"},
      {"--jobs=/", 0, "dump_kwz: invalid --jobs value '/'\n"},
      {"--jobs=1/", 0, "dump_kwz: invalid --jobs value '1/'\n"},
  };
  for (const row& r : rows) {
    const parsed_command_line p = parse_options({"dump_kwz", r.argument, "f.kwz"});
    EXPECT_EQ(p.error, r.error) << r.argument;
    if (p.error.empty()) {
      EXPECT_EQ(p.options.jobs, r.jobs) << r.argument;
      EXPECT_EQ(p.first_pattern, 2u) << r.argument;
    }
  }
  // After the first name everything is a name; "--jobs 4" is "--jobs=4", and "--jobs" as the
  // last argument lacks its value.
  const parsed_command_line later = parse_options({"dump_kwz", "f.kwz", "--jobs=0"});
  EXPECT_EQ(later.error, "");
  EXPECT_EQ(later.first_pattern, 1u);
  const parsed_command_line apart = parse_options({"dump_kwz", "--jobs", "4", "f.kwz"});
  EXPECT_EQ(apart.error, "");
  EXPECT_EQ(apart.options.jobs, 4u);
  EXPECT_EQ(apart.warnings, std::vector<std::string>{});
  EXPECT_EQ(apart.first_pattern, 3u);
  EXPECT_EQ(parse_options({"dump_kwz", "--jobs", "65", "f.kwz"}).error, "dump_kwz: invalid --jobs value '65'\n");
  EXPECT_EQ(parse_options({"dump_kwz", "-v", "--jobs"}).error,
            "dump_kwz: option '--jobs' needs a value (--jobs=N or --jobs N)\n");
  // A bad value ends the parse: nothing after it is looked at, not even --help.
  const parsed_command_line stopped = parse_options({"dump_kwz", "--jobs=0", "--jsno", "--help", "f.kwz"});
  EXPECT_EQ(stopped.error, "dump_kwz: invalid --jobs value '0'\n");
  EXPECT_EQ(stopped.action, run_action::dump);
  EXPECT_EQ(stopped.warnings, std::vector<std::string>{});
}

TEST(Jobs, BadValueIsAUsageError) {
  // The options after the bad value are not looked at: no help, no word on the unknown option.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--jobs=0", "whatever.kwz"}, {"--jobs=0", "--help"}, {"--jobs=0", "--jsno", "--version", "whatever.kwz"}}) {
    const result r = run_tool_exe(arguments);
    EXPECT_EQ(r.out, "") << arguments[1];
    EXPECT_EQ(r.err, "dump_kwz: invalid --jobs value '0'\n") << arguments[1];
    EXPECT_EQ(r.status, 1) << arguments[1];
  }
}

// The real executable on a file of several areas, one of them wrapped, with each worker count.
class RealWorkers : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<blob> data, alarms;
    constexpr std::uint32_t n = 30000, m = 20000;
    for (std::uint32_t i = 0; i < n; ++i) {
      data.push_back(data_record(8, i * 1000003ull, {float_point(0.1f * float(i)), int_point(int(i)),
                                                     text_point(i % 7 == 0 ? "ODD" : "EVEN", 8)}));
    }
    // One record in the middle has a bad prefix: its line is a diagnostic.
    data[n / 2][1] = 0x70;
    for (std::uint32_t i = 0; i < m; ++i) alarms.push_back(alarm_record(40, i * 1000000ull, i % 256, i % 2, "Alarm"));
    const std::vector<channel> channels = {channel{.format = "F2", .prefix = 0x0411}, channel{.prefix = 0x0421},
                                           channel{.prefix = 0x0831}};
    const std::uint32_t bytes = static_cast<std::uint32_t>(data[0].size());
    path_ = dir_.write("w.kwz", container({data_header({bytes, n / 3, n / 3 - 1}, channels, -1, 16 + 80 * 3),
                                           area("DATA", data, std::size_t{n} * bytes), alarm_header({40, 7, 6}),
                                           area("ALRM", alarms, std::size_t{m} * 40), section("EOF!", {})}));
  }
  temp_dir dir_;
  std::string path_;
};

TEST_F(RealWorkers, EveryWorkerCountGivesTheOneWorkerOutput) {
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"-v", "-n"}, {"-d"}, {"-a", "-v"}, {"--json", "-v"}}) {
    std::vector<std::string> args = {"--jobs=1"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(path_);
    const result one = run_tool_exe(args);
    ASSERT_EQ(one.status, 0);
    for (const char* jobs : {"--jobs=2", "--jobs=3", "--jobs=8", "--jobs=64"}) {
      args[0] = jobs;
      const result many = run_tool_exe(args);
      EXPECT_TRUE(same_text(many.out, one.out)) << jobs << " " << options[0];
      EXPECT_EQ(many.err, one.err) << jobs;
      EXPECT_EQ(many.status, one.status) << jobs;
    }
  }
}

TEST_F(RealWorkers, FailedWriteAndClosedPipeAsWithOneWorker) {
  SKIP_WITHOUT_POSIX_SHELL("/bin/sh to redirect to /dev/full and to pipe into head");
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const char* jobs : {"--jobs=1", "--jobs=8"}) {
    const result full = run_tool_exe({jobs, "-v", path_}, "", "> /dev/full");
    EXPECT_EQ(full.err, "dump_kwz: error writing output: No space left on device\n") << jobs;
    EXPECT_EQ(full.status, 1) << jobs;
    const result closed = run_tool_exe({jobs, "-v", path_}, "", "| head -c 1000 > /dev/null");
    EXPECT_EQ(closed.err, "") << jobs;
    EXPECT_EQ(closed.status, 0) << jobs;  // the pipeline's status is head's
  }
}

}  // namespace
}  // namespace kwz::test

namespace kwz::test {
namespace {

// Many files named at once, dumped whole on the workers: the outputs, the place of every error
// line in the shared stream, and the status are those of one worker.
class RealFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("a.kwz", sample_file());
    const blob sample = sample_file();
    dir_.write("b-cut.kwz", blob(sample.begin(), sample.begin() + 0x640));  // cut inside a walked area
    std::vector<blob> bad = {data_record(8, 0, {int_point(1)}), data_record(8, 1, {int_point(2)})};
    bad[1][1] = 0x70;
    dir_.write("c-bad.kwz", container({data_header({16, 0, 1}, {channel{}}), area("DATA", bad, 32)}));
    // Big enough that its records split into runs, and that its text passes a recording's limit
    // before its turn comes.
    std::vector<blob> data;
    constexpr std::uint32_t n = 90000;
    for (std::uint32_t i = 0; i < n; ++i) data.push_back(data_record(8, i * 1000003ull, {int_point(int(i)), float_point(0.5f * float(i))}));
    const std::vector<channel> two = {channel{.prefix = 0x0421}, channel{.identifier = "F", .format = "F2", .prefix = 0x0411}};
    dir_.write("d-big.kwz", container({data_header({22, n / 2, n / 2 - 1}, two, -1, 16 + 80 * 2), area("DATA", data, std::size_t{n} * 22)}));
    for (int i = 0; i < 40; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "e%02d.kwz", i);
      dir_.write(name, container({alarm_header({40, 0, 0}), area("ALRM", {alarm_record(40, i * 1000000ull, i, 1, "Alarm")}, 40)}));
    }
  }

  // The run with each worker count, standard error apart and merged into standard output.
  void same_as_one_worker(const std::vector<std::string>& arguments) {
    std::vector<std::string> args = {"--jobs=1"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const result one = run_tool_exe(args, dir_.path());
    const result one_merged = have_posix_shell() ? run_tool_exe(args, dir_.path(), "2>&1") : result{};
    for (const char* jobs : {"--jobs=2", "--jobs=3", "--jobs=8"}) {
      args[0] = jobs;
      const result many = run_tool_exe(args, dir_.path());
      EXPECT_TRUE(same_text(many.out, one.out)) << jobs << " " << arguments[0];
      EXPECT_EQ(many.err, one.err) << jobs << " " << arguments[0];
      EXPECT_EQ(many.status, one.status) << jobs << " " << arguments[0];
      if (!have_posix_shell()) continue;
      const result merged = run_tool_exe(args, dir_.path(), "2>&1");
      EXPECT_TRUE(same_text(merged.out, one_merged.out)) << jobs << " " << arguments[0] << ": the streams merged";
    }
  }

  temp_dir dir_;
};

TEST_F(RealFiles, EveryFormAsWithOneWorker) {
  if (!on_windows) std::filesystem::create_symlink("missing-target", fs_path(dir_.path() + "/b0-dangling.kwz"));
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {"-v"}, {"-d"}, {"-a", "-n"}, {"--json", "-v"}, {"--csv", "-d"}, {"--csv", "-a"}, {"--summary"},
           {"--summary", "--json"}, {"--channels=F,#0", "--to=1989-01-01T00:01:00", "-d"}}) {
    std::vector<std::string> args = options;
    for (const char* pattern : {"a.kwz", "nothing*.kwz", "b*.kwz", "c-bad.kwz", "e*.kwz", "d-big.kwz", "e0?.kwz", "a.kwz"}) {
      args.push_back(pattern);
    }
    same_as_one_worker(args);
  }
}

TEST_F(RealFiles, FailedWriteClosedPipeAndReadErrorsAsWithOneWorker) {
  SKIP_WITHOUT_POSIX_SHELL("/bin/sh to redirect to /dev/full and to pipe into head, strace");
  const std::vector<std::string> files = {"a.kwz", "d-big.kwz", "e00.kwz", "c-bad.kwz", "e01.kwz"};
  for (const char* jobs : {"--jobs=1", "--jobs=8"}) {
    std::vector<std::string> args = {jobs, "-v"};
    args.insert(args.end(), files.begin(), files.end());
    if (::access("/dev/full", W_OK) == 0) {
      const result full = run_tool_exe(args, dir_.path(), "> /dev/full");
      EXPECT_EQ(full.err, "dump_kwz: error writing output: No space left on device\n") << jobs;
      EXPECT_EQ(full.status, 1) << jobs;
    }
    const result closed = run_tool_exe(args, dir_.path(), "| head -c 100000 > /dev/null");
    EXPECT_EQ(closed.err, "") << jobs;
    EXPECT_EQ(closed.status, 0) << jobs;  // the pipeline's status is head's
  }
  if (!program_on_path("strace")) {
    if (std::getenv("CI") != nullptr) ADD_FAILURE() << "strace is not installed; CI runs this test";
    GTEST_SKIP() << "strace is not installed";
  }
  // The second read of one small file fails, on whichever worker dumps it.
  const std::string victim = dir_.path() + "/a.kwz";
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options =
      std::string(asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") + "detect_leaks=0";
  const std::vector<std::string> strace = {"env", "ASAN_OPTIONS=" + asan_options, "strace", "-f", "-o", "/dev/null",
                                           "-P", victim, "-e", "trace=read,pread64", "-e",
                                           "inject=read,pread64:error=EIO:when=2"};
  const std::vector<std::string> names = {"e00.kwz", "a.kwz", "e01.kwz", "c-bad.kwz", "e02.kwz"};
  std::vector<std::string> args = {"--jobs=1", "-v"};
  args.insert(args.end(), names.begin(), names.end());
  const result one = run_tool_under(strace, args, dir_.path());
  EXPECT_EQ(one.err, "? Error reading file: Input/output error\n");
  EXPECT_EQ(one.status, 1);
  args[0] = "--jobs=8";
  const result many = run_tool_under(strace, args, dir_.path());
  EXPECT_TRUE(same_text(many.out, one.out));
  EXPECT_EQ(many.err, one.err);
  EXPECT_EQ(many.status, one.status);
}

}  // namespace
}  // namespace kwz::test
