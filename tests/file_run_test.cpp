// Many files dumped on the workers at once, in process: the output is that of one worker, what
// the run holds ahead of its output stays within its bounds whatever the files, and a file that
// writes straight into the run's output stops once that output fails.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/file_run.h"
#include "cli/printers.h"
#include "cli/options.h"
#include "cli/run.h"
#include "logfile/byte_source.h"
#include "output/output.h"
#include "parallel/work_pool.h"
#include "page/html_printer.h"
#include "page/page_summary.h"
#include "support/harness.h"

namespace kwz::test {
namespace {

constexpr std::uint32_t rec = 16;  // one int channel: 10 + 2 + 4 bytes

// One DATA area of n records, the ith holding base + i, its ring wrapped at a third.
blob int_file(std::uint32_t n, int base) {
  std::vector<blob> records;
  for (std::uint32_t i = 0; i < n; ++i) records.push_back(data_record(8, i * 1000000ull, {int_point(base + int(i))}));
  const std::uint32_t oldest = n / 3, newest = (oldest + n - 1) % n;
  return container({data_header({rec, oldest, newest}, {channel{}}), area("DATA", records, std::size_t{n} * rec),
                    section("EOF!", {})});
}

// A file in memory that counts the bytes read from it, in order and at positions.
class counted_source final : public byte_source {
 public:
  counted_source(const blob& bytes, std::atomic<std::uint64_t>& count) : inner_(bytes.data(), bytes.size()), count_(count) {}
  std::size_t read(void* buffer, std::size_t size) override {
    const std::size_t n = inner_.read(buffer, size);
    count_ += n;
    eof_ = inner_.eof();
    error_ = inner_.error();
    return n;
  }
  std::uint64_t tell() const override { return inner_.tell(); }
  void seek(std::uint64_t position) override { inner_.seek(position); }
  bool size(std::uint64_t& bytes) const override { return inner_.size(bytes); }
  std::int64_t read_at(void* buffer, std::size_t size, std::uint64_t position, int& error) const override {
    const std::int64_t n = inner_.read_at(buffer, size, position, error);
    if (n > 0) count_ += static_cast<std::uint64_t>(n);
    return n;
  }

 private:
  memory_source inner_;
  std::atomic<std::uint64_t>& count_;
};

struct files_run {
  std::string text;  // standard output and error, in the order written
  bool output_failed = false;
  held_peaks peaks;
  std::size_t page_figures = 0;  // the page's: the most its figures of all files held at once
  std::vector<std::uint64_t> bytes_read;  // per file
};

// The files f0.kwz, f1.kwz, ... dumped with the options as the tool dumps several, on a pool of
// `workers` (one: in order on this thread), areas split as `parallel` says; standard output, of a
// buffer of 8 KiB, fails after `room` bytes.
files_run dump_files(const std::vector<blob>& files, const std::vector<std::string>& options, unsigned workers,
                     const parallel_options& parallel, std::size_t recording_limit, std::size_t room = SIZE_MAX) {
  std::vector<std::string> arguments = {"dump_kwz"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.emplace_back("f.kwz");
  const parsed_command_line command = parse_options(arguments);
  files_run r;
  std::vector<std::atomic<std::uint64_t>> counts(files.size());
  std::vector<run_item> items;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string name = std::to_string(i);
    name.insert(0, 1, 'f');
    name += ".kwz";
    items.push_back({name, false, std::nullopt});
  }
  file_run_options run;
  run.recording_limit = recording_limit;
  run.peaks = &r.peaks;
  run.open = [&](const std::string& name) {
    const std::size_t i = std::stoul(name.substr(1));
    opened_file opened;
    opened.source = std::make_unique<counted_source>(files[i], counts[i]);
    return opened;
  };
  string_sink text(room);
  string_sink err;
  {
    output out(text, err, 8192);
    const std::unique_ptr<printer> p = make_printer(command.plan, out);
    walk_options walk = walk_options_of(command.plan);
    walk.parallel = parallel;
    walk.parallel.workers = workers;
    {
      work_pool pool(workers > 1 ? workers : 0);
      file_run(walk, *p, out, pool, run).dump(items);
    }
    if (const auto* page = dynamic_cast<const html_printer*>(p.get())) r.page_figures = page->figure_bytes_peak();
    p->run_end();
    r.output_failed = !out.flush();
  }
  r.text = text.text() + err.text();
  for (const std::atomic<std::uint64_t>& c : counts) r.bytes_read.push_back(c.load());
  return r;
}

TEST(FileRun, WhatIsHeldAheadStaysBoundedWhateverTheFiles) {
  // Eight files whose areas split (runs of 64 records into at most 5 places), each formatting
  // far more than the recordings may hold in all (4 KiB). Before its turn a file records what
  // fits and then waits; only the file whose turn has come splits an area, so the places in
  // use never pass those of one split, however many files are in flight.
  std::vector<blob> files;
  for (int i = 0; i < 8; ++i) files.push_back(int_file(3000, 100000 * i));
  parallel_options parallel{0, 64, 64 * rec};
  parallel.places = 5;
  constexpr std::size_t limit = 4096;
  std::size_t splits = 0;
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"-d"}, {"--json", "-d"}, {"--csv", "-d"}, {"--html"}}) {
    const files_run one = dump_files(files, options, 1, parallel, limit);
    const files_run many = dump_files(files, options, 4, parallel, limit);
    EXPECT_TRUE(same_text(many.text, one.text)) << options[0];
    EXPECT_LE(many.peaks.recorded_bytes, limit) << options[0];
    EXPECT_LE(many.peaks.places, parallel.places) << options[0];
    splits += many.peaks.places;
  }
  EXPECT_GT(splits, 0u) << "the areas were split";
}

TEST(FileRun, PagesAheadOfTheirTurnsMakeTheirGridsWithinTheRoom) {
  // Eight files of 64 channels: each page's grid of its area is about 3 MB, whatever its 1,000
  // records. A file ahead of its turn asks room for its grid, among the recordings, before it
  // makes it, so that with room for one grid the files' grids at once are that one and the one
  // of the file whose turn it is (and what its split's batches hold); four files walked at once
  // each with its grid would hold four.
  constexpr std::uint32_t channels = 64, records = 1000, size = 10 + channels * 6;
  std::vector<channel> table(channels);
  std::vector<blob> data;
  for (std::uint32_t i = 0; i < records; ++i) {
    std::vector<datapoint> points;
    for (std::uint32_t c = 0; c < channels; ++c) points.push_back(float_point(static_cast<float>(c * i)));
    data.push_back(data_record(8, i * 1000000ull, points, size));
  }
  const blob file =
      container({data_header({size, 0, records - 1}, table), area("DATA", data, std::size_t{size} * records)});
  const std::vector<blob> files(8, file);
  const std::size_t grid = std::size_t{bucket_limit_for(channels)} * channels * (2 * sizeof(float) + sizeof(std::uint32_t));
  const parallel_options parallel{0, 64, 64 * size};
  const files_run one = dump_files(files, {"--html"}, 1, parallel, grid + grid / 4);
  const files_run many = dump_files(files, {"--html"}, 4, parallel, grid + grid / 4);
  EXPECT_TRUE(same_text(many.text, one.text));
  EXPECT_LE(many.peaks.recorded_bytes, grid + grid / 4);
  EXPECT_GT(many.page_figures, grid);
  EXPECT_LT(many.page_figures, 3 * grid);
}

TEST(FileRun, FileWritingStraightThroughStopsWhenTheOutputFails) {
  // The second file's turn comes while it is dumped (the first is one record), and from then on
  // it writes straight into the run's output, which fails after 16 KiB of its 600. Its next
  // write sees the failure, and its walk stops: it reads a small part of its records (what its
  // 64 KiB buffer and the places of its split hold ahead).
  const std::vector<blob> files = {int_file(1, 0), int_file(30000, 0)};
  const parallel_options parallel{0, 64, 64 * rec};
  const files_run r = dump_files(files, {"-d"}, 3, parallel, 1024, 16 * 1024);
  EXPECT_TRUE(r.output_failed);
  EXPECT_LT(r.bytes_read[1], files[1].size() / 2) << r.bytes_read[1] << " of " << files[1].size() << " bytes read";
}

}  // namespace
}  // namespace kwz::test
