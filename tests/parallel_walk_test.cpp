// Records formatted on several threads: the plan of runs over the ring, the command line's
// --jobs, and the real executable with several workers against one. (Every in-process dump of
// the other tests also runs with several workers and is compared with one; see harness.cpp.)
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "cli/options.h"
#include "logfile/ring_runs.h"
#include "parallel/parallel_areas.h"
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
  };
  for (const row& r : rows) {
    const parsed_command_line p = parse_options({"dump_kwz", r.argument, "f.kwz"});
    EXPECT_EQ(p.error, r.error) << r.argument;
    if (p.error.empty()) {
      EXPECT_EQ(p.options.jobs, r.jobs) << r.argument;
      EXPECT_EQ(p.first_pattern, 2u) << r.argument;
    }
  }
  // After the first name everything is a name; "--jobs" without a value is an unknown option, so
  // in "--jobs 4" the 4 is the first pattern.
  const parsed_command_line later = parse_options({"dump_kwz", "f.kwz", "--jobs=0"});
  EXPECT_EQ(later.error, "");
  EXPECT_EQ(later.first_pattern, 1u);
  const parsed_command_line apart = parse_options({"dump_kwz", "--jobs", "4"});
  EXPECT_EQ(apart.error, "");
  EXPECT_EQ(apart.unknown_options, std::vector<std::string>{"--jobs"});
  EXPECT_EQ(apart.first_pattern, 2u);
}

TEST(Jobs, BadValueIsAUsageError) {
  const result r = run_tool_exe({"--jobs=0", "whatever.kwz"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "dump_kwz: invalid --jobs value '0'\n");
  EXPECT_EQ(r.status, 1);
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
