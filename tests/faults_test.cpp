// Faults of the medium and of the file's end: read errors that pass and ones that do not, slots
// wholly past the end of the file, a file cut short at a section boundary, and values that read
// on into a record's spare bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/harness.h"
#include "builder/sample_file.h"

namespace kwz::test {
namespace {

constexpr std::uint32_t rec = 16;  // one int channel: 10 + 2 + 4 bytes

// A DATA area of `slots` records whose record in slot i holds the integer i, then an ALRM area of
// one alarm, so that tests can see whether the walk went on after the DATA area.
struct ring {
  blob file;
  std::uint64_t area_start = 0;  // the DATA body's position
  std::uint64_t slot(std::uint32_t i) const { return area_start + std::uint64_t{i} * rec; }
};

ring ring_file(std::uint32_t oldest, std::uint32_t newest, std::uint32_t slots, const std::vector<blob>& more = {}) {
  std::vector<blob> records;
  for (std::uint32_t i = 0; i < slots; ++i) records.push_back(data_record(8, i * 1000000ull, {int_point(int(i))}));
  const blob head = cat({data_header({rec, oldest, newest}, {channel{}})});
  ring r;
  std::vector<blob> sections = {head, area("DATA", records, slots * rec), alarm_header({12, 0, 0}),
                                area("ALRM", {alarm_record(12, 0, 5, 1, "")}, 12)};
  sections.insert(sections.end(), more.begin(), more.end());
  r.file = container(sections);
  r.area_start = 8 + head.size() + 8;
  return r;
}

std::string hex(std::uint64_t v) {
  char s[32];
  std::snprintf(s, sizeof s, "%llx", static_cast<unsigned long long>(v));
  return s;
}

// The line of the record in slot i: its timestamp is i seconds into 1989.
std::string record_line(int i) {
  char s[64];
  std::snprintf(s, sizeof s, "1989/01/01 %02d:%02d:%02d.0000, %d\n", i / 3600, i / 60 % 60, i % 60, i);
  return s;
}
const std::string alarm_line = "1989/01/01 00:00:00.0000,ALARM5,1,\"\"\n";
const std::string read_error_line = "? Error reading file: Input/output error\n";

std::string repeat_text(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(MediumFaults, TransientReadErrorCostsOnlyItsRecord) {
  const ring r = ring_file(0, 9, 10);
  const result clean = dump(r.file, {"-d", "-a"});
  ASSERT_EQ(clean.out.find(record_line(4)) != std::string::npos, true);
  // One read fails in the middle of slot 4's bytes, once; every other record is read at its own
  // slot, so only slot 4's line is missing.
  const result got = dump(r.file, {"-d", "-a"}, "t.kwz", read_fault(r.slot(4) + 5, r.slot(4) + 6, 1));
  std::string expected = clean.out;
  expected.erase(expected.find(record_line(4)), record_line(4).size());
  EXPECT_EQ(got.out, expected);
  EXPECT_EQ(got.err, read_error_line);
  EXPECT_EQ(got.status, 1);
}

TEST(MediumFaults, ReadErrorsInARow) {
  struct row {
    const char* what;
    std::uint32_t first_bad, bad_slots;  // slots whose reads fail, every time
    std::string expected_out;
    int error_lines;
  };
  const ring r = ring_file(0, 19, 20);
  std::string first_ten;
  for (int i = 0; i < 10; ++i) first_ten += record_line(i);
  std::string after_seven;
  for (int i = 17; i < 20; ++i) after_seven += record_line(i);
  const row rows[] = {
      // Seven bad records in a row, then good ones: the walk goes on and the next area follows.
      {"seven", 10, 7, "\n" + first_ten + after_seven + alarm_line, 7},
      // The eighth failure in a row ends the file's run, at the last failing record.
      {"eight", 10, 8, "\n" + first_ten + "? Too many read errors, the rest of the file is skipped (at 0x" +
                           hex(r.slot(17)) + ")\n", 8},
      // A medium that is dead from slot 10 on.
      {"dead", 10, 1000, "\n" + first_ten + "? Too many read errors, the rest of the file is skipped (at 0x" +
                             hex(r.slot(17)) + ")\n", 8},
  };
  for (const row& w : rows) {
    const std::uint64_t to = w.bad_slots == 1000 ? UINT64_MAX : r.slot(w.first_bad + w.bad_slots);
    const result got = dump(r.file, {"-d", "-a"}, "t.kwz", read_fault(r.slot(w.first_bad), to));
    EXPECT_EQ(got.out, w.expected_out) << w.what;
    EXPECT_EQ(got.err, repeat_text(read_error_line, w.error_lines)) << w.what;
    EXPECT_EQ(got.status, 1) << w.what;
  }
}

TEST(MediumFaults, ASuccessfulReadResetsTheCount) {
  // Seven failing records, a good one, seven more failing: fourteen failures, never eight in a
  // row, so the walk goes through.
  const ring r = ring_file(0, 19, 20);
  const result got =
      dump(r.file, {"-d", "-a"}, "t.kwz", {read_fault(r.slot(2), r.slot(9)), read_fault(r.slot(10), r.slot(17))});
  std::string expected = "\n";
  for (int i : {0, 1, 9, 17, 18, 19}) expected += record_line(i);
  EXPECT_EQ(got.out, expected + alarm_line);
  EXPECT_EQ(got.err, repeat_text(read_error_line, 14));
  EXPECT_EQ(got.status, 1);
}

TEST(MediumFaults, AnAreaReadWholeEndsARowOfFailuresAcrossAreas) {
  // Three DATA areas of ten records: the last five reads of the first fail, and the first five of
  // the third. The second area, read whole (by workers too), ends the row: ten failures, never
  // eight in a row, so the walk goes through.
  std::vector<blob> records;
  for (int i = 0; i < 10; ++i) records.push_back(data_record(8, i * 1000000ull, {int_point(i)}));
  const blob head = data_header({rec, 0, 9}, {channel{}});
  const blob data = area("DATA", records, 10 * rec);
  const blob file = container({head, data, data, data, alarm_header({12, 0, 0}),
                               area("ALRM", {alarm_record(12, 0, 5, 1, "")}, 12)});
  const auto slot = [&](int area_number, int i) { return 8 + head.size() + 8 + area_number * data.size() + i * rec; };
  const result got =
      dump(file, {"-d", "-a"}, "t.kwz", {read_fault(slot(0, 5), slot(0, 10)), read_fault(slot(2, 0), slot(2, 5))});
  std::string expected = "\n";
  for (int i = 0; i < 5; ++i) expected += record_line(i);
  for (int i = 0; i < 10; ++i) expected += record_line(i);
  for (int i = 5; i < 10; ++i) expected += record_line(i);
  EXPECT_EQ(got.out, expected + alarm_line);
  EXPECT_EQ(got.err, repeat_text(read_error_line, 10));
  EXPECT_EQ(got.status, 1);
}

TEST(MediumFaults, ReadErrorInAWrappedRing) {
  // Slots 6..9, then 0..3 after the wrap. With several workers (runs of two records) the run
  // with the failing read is read again in order from its first record, at that record's slot.
  const ring r = ring_file(6, 3, 10);
  struct row {
    const char* what;
    std::vector<std::uint32_t> bad_slots;  // each fails once
    std::vector<int> shown;
  };
  const row rows[] = {
      {"after the wrap", {1}, {6, 7, 8, 9, 0, 2, 3}},
      {"before the wrap", {9}, {6, 7, 8, 0, 1, 2, 3}},
      {"before and after the wrap", {7, 2}, {6, 8, 9, 0, 1, 3}},
  };
  for (const row& w : rows) {
    std::vector<read_fault> faults;
    for (std::uint32_t s : w.bad_slots) faults.push_back(read_fault(r.slot(s) + 3, r.slot(s) + 4, 1));
    const result got = dump(r.file, {"-d", "-a"}, "t.kwz", faults);
    std::string expected = "\n";
    for (int i : w.shown) expected += record_line(i);
    EXPECT_EQ(got.out, expected + alarm_line) << w.what;
    EXPECT_EQ(got.err, repeat_text(read_error_line, static_cast<int>(w.bad_slots.size()))) << w.what;
    EXPECT_EQ(got.status, 1) << w.what;
  }
}

TEST(FileEnd, SlotsWhollyPastTheEndGetOneLine) {
  struct row {
    const char* what;
    std::uint32_t oldest, newest, slots_in_file;
    std::vector<int> shown;
    std::string tail;  // after the records shown
  };
  const ring whole = ring_file(0, 9, 10);
  auto cut = [&](std::uint32_t slots) {
    return blob(whole.file.begin(), whole.file.begin() + static_cast<std::ptrdiff_t>(whole.slot(slots)));
  };
  auto past_end = [&](std::uint32_t slot, std::uint32_t more) {
    std::string s = "? Cannot read file (at 0x" + hex(whole.slot(slot)) + ", read 0x0 bytes, expected 0x10)\n";
    if (more > 0) {
      char m[16];
      std::snprintf(m, sizeof m, "?%08x", more);
      s += std::string(m) + " More records past the end of the file (at 0x" + hex(whole.slot(slot)) + ")\n";
    }
    return s;
  };
  const row rows[] = {
      {"slots 3..9 missing", 0, 9, 3, {0, 1, 2}, past_end(3, 6)},
      {"only the last slot missing", 0, 9, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8}, past_end(9, 0)},
      // The ring wraps: after the missing slots the walk goes on at slot 0.
      {"wrapped ring", 5, 2, 8, {5, 6, 7}, past_end(8, 1)},
  };
  for (const row& w : rows) {
    blob file = cut(w.slots_in_file);
    // The header's oldest and newest are those of the row.
    blob header = data_header({rec, w.oldest, w.newest}, {channel{}});
    std::copy(header.begin(), header.end(), file.begin() + 8);
    std::string expected = "\n";
    for (int i : w.shown) expected += record_line(i);
    expected += w.tail;
    if (w.oldest > w.newest) {
      for (std::uint32_t i = 0; i <= w.newest; ++i) expected += record_line(static_cast<int>(i));
    }
    const result got = dump(file, {"-d"});
    EXPECT_EQ(got.out, expected) << w.what;
    EXPECT_EQ(got.status, 0) << w.what;
  }
}

TEST(FileEnd, RecordCutShortThenOneAtTheEndKeepTheirTwoLines) {
  // Slot 8 is cut 0x10 bytes in, slot 9 lies at the end: one cannot-read line each, as before.
  std::vector<blob> records;
  for (int i = 0; i < 8; ++i) records.push_back(data_record(8, 0, {int_point(i)}, 0x20));
  blob head = container({data_header({0x20, 0, 9}, {channel{}}), section_header("DATA", 0x140)});
  blob file = cat({head, cat(records), repeat(0, 0x10)});
  const std::string out = dump(file, {"-d"}).out;
  const std::uint64_t base = head.size();
  const std::string tail = "? Cannot read file (at 0x" + hex(base + 0x100) + ", read 0x10 bytes, expected 0x20)\n" +
                           "? Cannot read file (at 0x" + hex(base + 0x110) + ", read 0x0 bytes, expected 0x20)\n";
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST(FileEnd, TinyFilePromisingHundredsOfMillionsOfSlots) {
  // 2^28 slots of 12 bytes in a file of 120 bytes that holds none of them: two lines, not 2^28.
  blob file = container({data_header({12, 0, (1u << 28) - 1}, {}), section_header("DATA", 12u << 28)});
  const result got = dump(file, {"-d"});
  EXPECT_EQ(got.out, "\n? Cannot read file (at 0x78, read 0x0 bytes, expected 0xc)\n"
                     "?0fffffff More records past the end of the file (at 0x78)\n");
}

TEST(FileEnd, FileCutShortOfItsContainer) {
  const blob sample = sample_file();
  struct row {
    const char* what;
    std::size_t keep;  // bytes of the sample kept
    std::vector<std::string> options;
    std::string expected_tail;  // "" for none
  };
  // The sample (0x696 bytes): container 2 runs from 0x574 to its end, the last section an EOF!.
  const row rows[] = {
      {"one byte short, at a section boundary", sample.size() - 1, {"-h"},
       "? File ends before the end of QZQZ #2 (at 0x695, 0x1 bytes missing)\n"},
      {"cut inside the EOF! header", sample.size() - 5, {"-d"},
       "? File ends before the end of QZQZ #2 (at 0x691, 0x5 bytes missing)\n"},
      // Cut inside the second DATA area: with -h the area is skipped unread, and the walk meets
      // the end where the next header should be.
      {"cut inside a skipped area", 0x640, {"-h"}, "? File ends before the end of QZQZ #2 (at 0x640, 0x56 bytes missing)\n"},
      // With -d the records say that the file ends early; no second word on it.
      {"cut inside a walked area", 0x640, {"-d"}, ""},
      {"whole", sample.size(), {"-h", "-v"}, ""},
  };
  for (const row& w : rows) {
    blob file(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(w.keep));
    const std::string out = dump(file, w.options).out;
    const std::size_t at = out.find("? File ends");
    if (w.expected_tail.empty()) {
      EXPECT_EQ(at, std::string::npos) << w.what << "\n" << out;
    } else {
      ASSERT_NE(at, std::string::npos) << w.what << "\n" << out;
      EXPECT_EQ(out.substr(at), w.expected_tail) << w.what;
    }
  }
}

TEST(FileEnd, NoFileEndLineAfterAReadError) {
  // The read error ends the walk where the next section header should be.
  const blob sample = sample_file();
  blob file(sample.begin(), sample.end() - 1);
  const result got = dump(file, {"-h"}, "t.kwz", read_fault(file.size() - 4));
  EXPECT_EQ(got.out.find("? File ends"), std::string::npos) << got.out;
  EXPECT_EQ(got.err, read_error_line);

  // The walk recovers from a read error in a record, then meets the end of a file cut short at a
  // section boundary: its container's end marker is missing. The read error has spoken.
  const ring r = ring_file(0, 9, 10, {section("EOF!", {})});
  const blob cut(r.file.begin(), r.file.end() - 8);
  ASSERT_NE(dump(cut, {"-d", "-a"}).out.find("? File ends before the end of QZQZ #1"), std::string::npos);
  const result recovered = dump(cut, {"-d", "-a"}, "t.kwz", read_fault(r.slot(4) + 5, r.slot(4) + 6, 1));
  std::string expected = "\n";
  for (int i : {0, 1, 2, 3, 5, 6, 7, 8, 9}) expected += record_line(i);
  EXPECT_EQ(recovered.out, expected + alarm_line);
  EXPECT_EQ(recovered.err, read_error_line);
  EXPECT_EQ(recovered.status, 1);
}

TEST(SpareBytes, LastDatapointReadsOnIntoTheRecord) {
  struct row {
    const char* what;
    std::vector<channel> channels;
    std::vector<datapoint> points;
    std::size_t record_size;  // the record padded with these bytes, 0xff-free zeros
    blob spare;               // bytes right after the last datapoint
    const char* shown;
  };
  const row rows[] = {
      {"int of 2 bytes, 4 in the record", {channel{.prefix = 0x0201}}, {datapoint{2, 2, 1, bytes({0xff, 0xff})}}, 0,
       bytes({0xff, 0xfe}), ", -2\n"},
      {"float of 2 bytes", {channel{.prefix = 0x0201}}, {datapoint{2, 1, 1, bytes({0x41, 0x48})}}, 0, bytes({0, 0}),
       ", 12.5\n"},
      {"raw form of 3 bytes", {channel{.prefix = 0x0301}}, {datapoint{3, 2, 5, bytes({1, 2, 3})}}, 0, bytes({4}),
       ", ?04030201\n"},
      {"timestamp of 4 bytes", {channel{.prefix = 0x0401}}, {datapoint{4, 4, 1, be32(0)}}, 0, be32(1000000),
       ", 1989/01/01 00:00:01.0000\n"},
      {"duration of 0 bytes", {channel{.prefix = 0x0001}}, {datapoint{0, 5, 1, {}}}, 0, be64(3600000000ull),
       ", 1:00:00.0000\n"},
      // Not enough spare bytes: the value would pass the record's end.
      {"int of 2 bytes, 3 in the record", {channel{.prefix = 0x0201}}, {datapoint{2, 2, 1, bytes({0xff, 0xff})}}, 0,
       bytes({0xff}), "?0221 Datapoint too short\n"},
      // Any datapoint but the last keeps the diagnostic: its value would reach into the next one.
      {"int of 2 bytes, not the last", {channel{.prefix = 0x0201}, channel{.prefix = 0x0401}},
       {datapoint{2, 2, 1, bytes({0xff, 0xff})}, int_point(7)}, 0, bytes({}), "?0221 Datapoint too short\n"},
      // A kind-6 datapoint below 4 bytes has no room for its time offset.
  };
  for (const row& w : rows) {
    blob record = cat({data_record(8, 0, w.points), w.spare});
    blob file = container({data_header({static_cast<std::uint32_t>(record.size()), 0, 0}, w.channels, -1,
                                       16 + 80 * w.channels.size() + (w.channels.size() == 1 ? 80 : 0)),
                           area("DATA", {record}, record.size())});
    const std::string out = dump(file, {"-d"}).out;
    EXPECT_EQ(out, std::string("\n1989/01/01 00:00:00.0000") + w.shown) << w.what;
  }
  // Kind 6: a last datapoint of L 6 (offset and 2 value bytes) reads its int on into the spare bytes.
  blob record =
      cat({data_record(6, 0, {with_offset(datapoint{2, 2, 1, bytes({0, 0})}, 1500000)}, 0, 0x06), bytes({0, 9})});
  blob file = container({data_header({static_cast<std::uint32_t>(record.size()), 0, 0}, {channel{.prefix = 0x0601}}),
                         area("DATA", {record}, record.size())});
  EXPECT_EQ(dump(file, {"-d", "-v"}).out, "\n1 records\n    0: 0660,1989/01/01 00:00:00.0000, 0621,T+1.5000,9\n");
  blob no_room = cat({data_record(6, 0, {datapoint{2, 2, 1, bytes({0, 7})}}), bytes({0, 0, 0, 0})});
  blob file6 = container({data_header({static_cast<std::uint32_t>(no_room.size()), 0, 0}, {channel{.prefix = 0x0201}}),
                          area("DATA", {no_room}, no_room.size())});
  EXPECT_EQ(dump(file6, {"-d"}).out, "\n1989/01/01 00:00:00.0000?0221 Datapoint too short\n");
}

}  // namespace
}  // namespace kwz::test

namespace kwz::test {
namespace {

// The real executable on a file of several read windows (256 KiB each), with faults injected
// into its reads by strace: -P counts only the reads of that file, so read K is the K-th window.
class RealMedium : public ::testing::Test {
 protected:
  static constexpr std::uint32_t records = 100000;  // 1.6 MB of records: seven windows
  static constexpr std::uint64_t window = std::uint64_t{1} << 18;

  void SetUp() override {
    if (!have_posix_shell()) return;  // each test skips, saying why
    file_ = ring_file(0, records - 1, records);
    path_ = dir_.write("big.kwz", file_.file);
    other_ = dir_.write("small.kwz", container({alarm_header({12, 0, 0}), area("ALRM", {alarm_record(12, 0, 5, 1, "")}, 12)}));
  }

  result with_fault(const std::string& when, const std::vector<std::string>& arguments) {
    // One worker: with several, which read is the K-th depends on the threads' timing (a worker's
    // failed read is then read again in order; the in-process tests compare the two ways).
    std::vector<std::string> args = {"--jobs=1"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    return run_tool_under({"env", "ASAN_OPTIONS=" + asan_options_under_strace(), "strace", "-f", "-o", "/dev/null", "-P", path_, "-e",
                           "trace=read,pread64", "-e", "inject=read,pread64:error=EIO:when=" + when},
                          args);
  }

  temp_dir dir_;
  ring file_;
  std::string path_, other_;
};

TEST_F(RealMedium, OneFailedReadCostsOnlyTheRecordItHeld) {
  SKIP_WITHOUT_POSIX_SHELL("strace to inject read errors");
  if (strace_missing()) GTEST_SKIP() << "strace is not installed";
  const result clean = run_tool_exe({"-d", "-a", path_});
  ASSERT_EQ(clean.status, 0);
  // The third read of the file (the window from 512 KiB) fails once: the record that reaches
  // into it is lost, every other line is as in the clean run.
  const result got = with_fault("3", {"-d", "-a", path_});
  const auto lost = static_cast<int>((2 * window - file_.area_start) / rec);
  std::string expected = clean.out;
  const std::size_t at = expected.find(record_line(lost));
  ASSERT_NE(at, std::string::npos) << record_line(lost);
  expected.erase(at, record_line(lost).size());
  EXPECT_TRUE(same_text(got.out, expected));
  EXPECT_EQ(got.err, read_error_line);
  EXPECT_EQ(got.status, 1);
}

TEST_F(RealMedium, DeadMediumSkipsTheRestAndTheRunGoesOn) {
  SKIP_WITHOUT_POSIX_SHELL("strace to inject read errors");
  if (strace_missing()) GTEST_SKIP() << "strace is not installed";
  // Every read from the third on fails: eight record reads fail, then the file is given up and
  // the next file is dumped; the status says that a read failed.
  const result got = with_fault("3+", {"-d", "-a", path_, other_});
  EXPECT_EQ(got.err, repeat_text(read_error_line, 8));
  const std::size_t skip = got.out.find("? Too many read errors, the rest of the file is skipped (at 0x");
  ASSERT_NE(skip, std::string::npos);
  EXPECT_EQ(got.out.substr(got.out.find('\n', skip) + 1), "\n" + alarm_line);
  EXPECT_EQ(got.status, 1);
}

TEST_F(RealMedium, InputsThatCannotSeekAreCopiedFirst) {
  SKIP_WITHOUT_POSIX_SHELL("/bin/sh for a pipe into /dev/stdin");  // Windows: WindowsFiles.NamedPipeIsCopiedFirst
  // -v without -h: every line but the file name, which differs.
  const result direct = run_tool_exe({"-v", "-d", "-a", path_});
  ASSERT_EQ(direct.status, 0);
  // Through a pipe, and through a process substitution: the same output.
  const result piped = run_tool_exe({"-v", "-d", "-a", "/dev/stdin"}, "", "", "cat '" + path_ + "' | ");
  EXPECT_TRUE(same_text(piped.out, direct.out));
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.status, 0);
  if (program_on_path("bash")) {
    const result substituted = run_tool_under({"bash", "-c", "exec \"$0\" -v -d -a <(cat '" + path_ + "')"}, {});
    EXPECT_TRUE(same_text(substituted.out, direct.out));  // without -h the name is not shown
    EXPECT_EQ(substituted.status, 0);
  }
}

TEST_F(RealMedium, ReadErrorWhileCopyingAPipeIsNotItsEnd) {
  SKIP_WITHOUT_POSIX_SHELL("/bin/sh for a pipe, strace to inject a read error");
  if (strace_missing()) GTEST_SKIP() << "strace is not installed";
  // The file comes through a pipe; strace -P takes the pipe's own name ("pipe:[N]"), so it counts
  // only the reads of the pipe: the first piece is copied, the second read fails.
  const std::string script = "cat '" + path_ + "' 2>/dev/null | { pipe=$(readlink /proc/self/fd/0); exec env 'ASAN_OPTIONS=" +
                             asan_options_under_strace() + "' strace -f -o /dev/null -P \"$pipe\" -e trace=read " +
                             "-e inject=read:error=EIO:when=2 \"$0\" \"$@\"; }";
  const result got = run_tool_under({"/bin/sh", "-c", script}, {"-a", "/dev/stdin", other_});
  EXPECT_EQ(got.err, "dump_kwz: cannot copy '/dev/stdin' to a temporary file: Input/output error\n");
  EXPECT_EQ(got.out, "\n? Cannot open /dev/stdin for read\n\n" + alarm_line);
  EXPECT_EQ(got.status, 1);
}

TEST_F(RealMedium, CopyThatFailsIsReportedAndTheRunGoesOn) {
  SKIP_WITHOUT_POSIX_SHELL("/bin/sh for a pipe and $TMPDIR");  // Windows: WindowsFiles.CopyThatFailsIsReported
  const result got = run_tool_exe({"-a", "/dev/stdin", other_}, "", "",
                                  "export TMPDIR=/nonexistent/folder; cat '" + path_ + "' | ");
  EXPECT_EQ(got.err, "dump_kwz: cannot copy '/dev/stdin' to a temporary file: No such file or directory\n");
  EXPECT_EQ(got.out, "\n? Cannot open /dev/stdin for read\n\n" + alarm_line);
  EXPECT_EQ(got.status, 1);
}

}  // namespace
}  // namespace kwz::test
