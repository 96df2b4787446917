// The file reader: reads through its window after seeks in every direction, the end of the
// file, and a read error told apart from the end.
#include "logfile/byte_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>

#include "cli/run.h"
#include "support/harness.h"

namespace kwz::test {
namespace {

constexpr std::uint64_t window = std::uint64_t{1} << 18;  // the reader's window
constexpr std::size_t file_size = std::size_t{1} << 20;

// Bytes that differ from one window to the next at the same offset, so a read from the wrong
// place cannot pass for the right one.
blob numbered_bytes(std::size_t size) {
  blob b(size);
  for (std::size_t i = 0; i < size; ++i) {
    std::uint64_t x = (i + 1) * 0x9e3779b97f4a7c15ull;
    x ^= x >> 29;
    b[i] = static_cast<std::uint8_t>(x >> 56);
  }
  return b;
}

// The reader over a named file, as the tool opens one; null when it cannot be opened.
std::unique_ptr<byte_source> open_source(const std::string& path) { return open_file_source(path).source; }

// Seeks in every direction and reads, in order, so that each step starts where the one before
// left the window and the file.
void read_after_every_seek(byte_source& source, const blob& content) {
  struct step {
    std::uint64_t position;
    std::size_t size;
    const char* note;
  };
  const step steps[] = {
      {0, 100, "the first window"},
      {2 * window + 5, 4096, "forward past the window"},
      {2 * window, 4096, "back to just before the window"},
      {2 * window + 100, 50, "inside the window"},
      {window - 10, 20, "across a window boundary"},
      {10, 2 * window + 100, "more than the window holds"},
      {0, 1, "back to the start"},
      {file_size - 50, 100, "past the end: a short count"},
      {file_size + 10, 10, "beyond the end: nothing"},
      {window + 1, 10, "after the end, a read anywhere else"},
      {file_size - 1, 1, "the last byte"},
  };
  for (const step& s : steps) {
    source.seek(s.position);
    blob got(s.size, 0xee);
    const std::size_t n = source.read(got.data(), got.size());
    const std::size_t expected = s.position >= file_size ? 0 : std::min<std::size_t>(s.size, file_size - s.position);
    ASSERT_EQ(n, expected) << s.note;
    got.resize(n);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin() + static_cast<std::ptrdiff_t>(s.position)))
        << s.note;
    EXPECT_EQ(source.tell(), s.position + n) << s.note;
    EXPECT_EQ(source.eof(), n < s.size) << s.note;
    EXPECT_EQ(source.error(), 0) << s.note;
  }
}

TEST(FileSource, ReadsTheFileBytesAfterEverySeek) {
  temp_dir dir;
  const blob content = numbered_bytes(file_size);
  const std::unique_ptr<byte_source> source = open_source(dir.write("one.kwz", content));
  ASSERT_NE(source, nullptr);
  read_after_every_seek(*source, content);
}

// A window of its own over the file's positional reads: the same bytes, and the file's own
// position stays where it was, also with two windows reading on two threads at once.
TEST(WindowSource, ReadsTheFileBytesAfterEverySeekAndLeavesTheFileAlone) {
  temp_dir dir;
  const blob content = numbered_bytes(file_size);
  const std::unique_ptr<byte_source> source = open_source(dir.write("one.kwz", content));
  ASSERT_NE(source, nullptr);
  source->seek(12345);
  std::thread other([&] {
    window_source w(*source);
    read_after_every_seek(w, content);
  });
  window_source w(*source);
  read_after_every_seek(w, content);
  other.join();
  EXPECT_EQ(source->tell(), 12345u);
}

// A view is the window's own bytes where the next ones lie inside it, moving on as a read does;
// where they do not (nothing read yet, across the window's end, past the file's), it is null and
// nothing moves, and the read that follows gets the bytes.
TEST(WindowedSource, ViewGivesTheWindowsBytesOrNothing) {
  temp_dir dir;
  const blob content = numbered_bytes(file_size);
  const std::unique_ptr<byte_source> file = open_source(dir.write("one.kwz", content));
  ASSERT_NE(file, nullptr);
  window_source over(*file);
  for (byte_source* source : {file.get(), static_cast<byte_source*>(&over)}) {
    source->seek(100);
    EXPECT_EQ(source->view(10), nullptr) << "before any read";
    EXPECT_EQ(source->tell(), 100u);
    blob got(10);
    ASSERT_EQ(source->read(got.data(), got.size()), 10u);
    const std::uint8_t* bytes = source->view(58);
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(std::equal(bytes, bytes + 58, content.begin() + 110));
    EXPECT_EQ(source->tell(), 168u);
    source->seek(100 + window - 20);
    EXPECT_EQ(source->view(21), nullptr) << "across the window's end";
    EXPECT_EQ(source->tell(), 100 + window - 20);
    bytes = source->view(20);
    ASSERT_NE(bytes, nullptr) << "up to the window's end";
    EXPECT_TRUE(std::equal(bytes, bytes + 20, content.begin() + static_cast<std::ptrdiff_t>(100 + window - 20)));
    source->seek(file_size - 8);
    ASSERT_EQ(source->read(got.data(), 8), 8u);
    EXPECT_EQ(source->view(1), nullptr) << "past the end of the file";
    EXPECT_EQ(source->tell(), file_size);
  }
  memory_source memory(content.data(), content.size());
  EXPECT_EQ(memory.view(1), nullptr) << "a source without a window has no views";
}

// A bad spot inside a window: the reads before it and after it get their bytes, only those that
// touch it fail, and a failure is not the end of the data.
TEST(WindowSource, BadSpotCostsOnlyTheReadsThatTouchIt) {
  const blob content = numbered_bytes(file_size);
  const std::uint64_t bad_from = window + 1000, bad_to = window + 1100;
  const memory_source medium(content.data(), content.size(), {read_fault(bad_from, bad_to)});
  window_source source(medium);
  struct step {
    std::uint64_t position;
    std::size_t size;
    bool fails;
  };
  const step steps[] = {{window, 100, false},          {window + 900, 100, false}, {window + 950, 100, true},
                        {window + 1099, 1, true},      {window + 1100, 100, false}, {window - 50, 100, false},
                        {file_size - 10, 100, false}};
  for (const step& s : steps) {
    source.seek(s.position);
    blob got(s.size);
    const std::size_t n = source.read(got.data(), got.size());
    const std::size_t expected = std::min<std::size_t>(s.size, file_size - s.position);
    if (s.fails) {
      EXPECT_LT(n, s.size) << s.position;
      EXPECT_EQ(source.error(), EIO) << s.position;
      EXPECT_FALSE(source.eof()) << s.position;
      continue;
    }
    ASSERT_EQ(n, expected) << s.position;
    EXPECT_EQ(source.error(), 0) << s.position;
    EXPECT_EQ(source.eof(), n < s.size) << s.position;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n),
                           content.begin() + static_cast<std::ptrdiff_t>(s.position)))
        << s.position;
  }
}

TEST(FileSource, SequentialReadsInOddPiecesGiveTheWholeFile) {
  temp_dir dir;
  const blob content = numbered_bytes(file_size + 17);
  const std::unique_ptr<byte_source> source = open_source(dir.write("one.kwz", content));
  ASSERT_NE(source, nullptr);
  blob all;
  blob piece(100'003);
  for (;;) {
    const std::size_t n = source->read(piece.data(), piece.size());
    all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
    if (n < piece.size()) break;
    ASSERT_FALSE(source->eof());
  }
  EXPECT_TRUE(source->eof());
  EXPECT_EQ(source->error(), 0);
  EXPECT_TRUE(all == content) << "read " << all.size() << " of " << content.size() << " bytes";
}

// A directory opens for reading on Linux, and every read of it fails with EISDIR: a read error,
// which is not the end of the file.
TEST(FileSource, ReadErrorIsNotTheEndOfTheFile) {
  if (on_windows) GTEST_SKIP() << "a directory does not open as a file on Windows";
  temp_dir dir;
  const std::unique_ptr<byte_source> source = open_source(dir.path());
  ASSERT_NE(source, nullptr) << "a directory should open for reading";
  char buffer[16];
  for (int attempt = 0; attempt < 2; ++attempt) {
    source->seek(0);
    EXPECT_EQ(source->read(buffer, sizeof buffer), 0u) << attempt;
    EXPECT_EQ(source->error(), EISDIR) << attempt;
    EXPECT_FALSE(source->eof()) << attempt;
  }
}

TEST(FileSource, ReadErrorReachesStandardErrorThroughTheTool) {
  if (on_windows) GTEST_SKIP() << "a directory does not open as a file on Windows";
  temp_dir dir;
  const std::unique_ptr<byte_source> source = open_source(dir.path());
  ASSERT_NE(source, nullptr);
  const run_plan plan = plan_of(run_options{});
  string_sink out, err;
  {
    output text(out, err);
    const std::unique_ptr<printer> p = make_printer(plan, text);
    walk_source(*source, "logs", walk_options_of(plan), *p);
  }
  EXPECT_EQ(out.text(), "\nFile name: logs\n? Cannot read QZQZ section\n");
  EXPECT_EQ(err.text(), "? Error reading file: Is a directory\n");
}

// The platform's file underneath: sequential reads and positional ones mixed on one file (on
// Windows a positional read moves the system's own position, which the file must not follow),
// positional reads from several threads, and the temporary file.
TEST(OsFile, ReadAndReadAtMix) {
  temp_dir dir;
  const blob content = numbered_bytes(file_size);
  int error = 0;
  os_file file = os_file::open_read(dir.write("one.kwz", content), error);
  ASSERT_TRUE(file.is_open()) << error;
  EXPECT_TRUE(file.seekable());
  std::uint64_t size = 0;
  ASSERT_TRUE(file.size(size));
  EXPECT_EQ(size, file_size);
  auto expect_bytes = [&](const blob& got, std::uint64_t position, const char* note) {
    EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin() + static_cast<std::ptrdiff_t>(position))) << note;
  };
  struct step {
    bool positional;
    std::uint64_t position;  // of a positional read; of a sequential one, where it must read
    std::size_t size;
    std::int64_t expected;
    const char* note;
  };
  const step steps[] = {
      {false, 0, 100, 100, "the first bytes"},
      {true, 500000, 50, 50, "a positional read far ahead"},
      {false, 100, 100, 100, "the sequential read goes on where it was"},
      {true, 10, 10, 10, "a positional read behind"},
      {false, 200, 1000, 1000, "and again"},
      {true, file_size - 5, 10, 5, "across the end"},
      {true, file_size, 10, 0, "at the end"},
      {true, file_size + 100, 10, 0, "past the end"},
      {false, 1200, 10, 10, "still where it was"},
  };
  for (const step& s : steps) {
    blob got(s.size);
    const std::int64_t n = s.positional ? file.read_at(got.data(), got.size(), s.position, error)
                                        : file.read(got.data(), got.size(), error);
    ASSERT_EQ(n, s.expected) << s.note;
    got.resize(static_cast<std::size_t>(n));
    expect_bytes(got, s.position, s.note);
  }
  ASSERT_TRUE(file.seek(file_size - 3, error));
  blob tail(10);
  EXPECT_EQ(file.read(tail.data(), tail.size(), error), 3);
  EXPECT_EQ(file.read(tail.data(), tail.size(), error), 0);

  // Four threads read at once, each its own positions.
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      blob piece(4096);
      for (std::uint64_t k = 0; k < 200; ++k) {
        const std::uint64_t at = (k * 4099 + static_cast<std::uint64_t>(t) * 65537) % (file_size - piece.size());
        int e = 0;
        if (file.read_at(piece.data(), piece.size(), at, e) != static_cast<std::int64_t>(piece.size()) ||
            !std::equal(piece.begin(), piece.end(), content.begin() + static_cast<std::ptrdiff_t>(at))) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(OsFile, TemporaryFileReadsBackWhatWasWritten) {
  int error = 0;
  os_file file = os_file::temporary(error);
  ASSERT_TRUE(file.is_open()) << error;
  EXPECT_TRUE(file.seekable());
  const blob content = numbered_bytes(300000);
  ASSERT_TRUE(file.write_all(content.data(), content.size(), error)) << error;
  std::uint64_t size = 0;
  ASSERT_TRUE(file.size(size));
  EXPECT_EQ(size, content.size());
  blob piece(100);
  EXPECT_EQ(file.read_at(piece.data(), piece.size(), 123456, error), 100);
  EXPECT_TRUE(std::equal(piece.begin(), piece.end(), content.begin() + 123456));
  ASSERT_TRUE(file.seek(0, error));
  blob all(content.size() + 10);
  std::size_t done = 0;
  for (std::int64_t n; (n = file.read(all.data() + done, all.size() - done, error)) > 0;) done += static_cast<std::size_t>(n);
  all.resize(done);
  EXPECT_TRUE(all == content);
}

TEST(OsFile, MissingFile) {
  temp_dir dir;
  int error = 0;
  const os_file file = os_file::open_read(dir.path() + "/missing.kwz", error);
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(error, ENOENT);
  const os_file in_missing = os_file::open_read(dir.path() + "/missing/a.kwz", error);
  EXPECT_FALSE(in_missing.is_open());
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace kwz::test
