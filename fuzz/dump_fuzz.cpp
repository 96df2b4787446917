// libFuzzer target: one in-memory log file dumped the way the tool dumps a file it opened, as the
// one file of a run (or the second, after one that cannot be opened), up to the run's end.
//
// Input, byte by byte:
//   options  bits, low first: -v, -h, -d, -a, -n, -i, --json; without any of -h, -d and -a all
//            three are shown, as on the command line. Bit 7: the harness byte and what it
//            announces follow; without it the file follows at once.
//   harness  bits 0-2: how many read faults follow (0-7); bit 3: a name follows (otherwise the
//            file is named "fuzz.kwz"); bit 4: the run first meets a file of that name that
//            cannot be opened; bits 5-7: how many bytes of records a worker takes at a time, by
//            index: 40, 1, 16, 24, 48, 64, 100, 4096 (at least one record).
//   name     a byte whose low 6 bits are the name's length (0-63), then the name's bytes, any
//            bytes: non-ASCII, invalid UTF-8.
//   faults   each 5 bytes: a 32-bit big-endian position, taken modulo the file's size; a byte
//            whose low 7 bits are how many bytes from the position are bad (0: every byte to the
//            end) and whose top bit makes the fault transient (the first read that needs a bad
//            byte fails, those after it succeed) rather than lasting.
//   file     the rest: one file, or several separated by the four bytes "KWZ|" (at most eight),
//            named NAME, NAME.2, NAME.3, ...; the faults are those of the first.
// An input that ends inside the header has an empty file, and a name as long as what remains.
// Several files are dumped as the tool dumps them: on the workers, whole, each into a recording
// of a few hundred bytes before it must wait for its turn, written out in order.
//
// Standard output goes to a string with a byte budget: once a run has printed that much, the
// next write fails with ENOSPC and the walk stops at its next check, as on a full disk. A small
// file may legitimately promise hundreds of millions of record slots, each of which prints a
// "Cannot read file" line; the budget ends such runs instead of letting them look like hangs.
//
// Standard error needs no budget: a failing medium is given up after a few failed reads.
//
// Every input is dumped twice, with one worker and with three that take every area of two
// records or more, and the two must agree.
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/file_run.h"
#include "cli/run.h"

namespace {

constexpr std::size_t output_budget = std::size_t{1} << 20;

// The options as the command line would give them: one flag per bit.
kwz::run_options options_from(std::uint8_t bits) {
  kwz::run_options opt;
  opt.verbose = (bits & 0x01) != 0;
  opt.show_headers = (bits & 0x02) != 0;
  opt.show_data = (bits & 0x04) != 0;
  opt.show_alarms = (bits & 0x08) != 0;
  opt.show_names = (bits & 0x10) != 0;
  opt.ignore_format = (bits & 0x20) != 0;
  opt.json = (bits & 0x40) != 0;
  opt.html = (bits & 0x60) == 0x60;  // -i changes nothing in JSON: with it, the page
  return opt;
}

constexpr std::array<std::uint32_t, 8> run_bytes_of = {40, 1, 16, 24, 48, 64, 100, 4096};

// One input taken apart (see the top of this file).
struct fuzz_input {
  kwz::run_plan plan;
  std::string name = "fuzz.kwz";
  bool cannot_open_first = false;
  std::uint32_t run_bytes = run_bytes_of[0];
  std::vector<kwz::read_fault> faults;
  std::vector<std::pair<const std::uint8_t*, std::size_t>> files;  // at least one
};

constexpr std::size_t files_max = 8;
constexpr std::string_view file_separator = "KWZ|";
// A file's recording on a worker before it waits for its turn: small, so that the fuzzer meets
// files that write on straight into the run's output.
constexpr std::size_t recording_limit = 300;

std::vector<std::pair<const std::uint8_t*, std::size_t>> split_files(const std::uint8_t* data, std::size_t size) {
  std::vector<std::pair<const std::uint8_t*, std::size_t>> files;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t from = 0;
  while (files.size() + 1 < files_max) {
    const std::size_t at = all.find(file_separator, from);
    if (at == std::string_view::npos) break;
    files.emplace_back(data + from, at - from);
    from = at + file_separator.size();
  }
  files.emplace_back(data + from, size - from);
  return files;
}

fuzz_input parse(const std::uint8_t* data, std::size_t size) {
  fuzz_input in;
  in.plan = kwz::plan_of(options_from(data[0]));
  std::size_t at = 1;
  const auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  struct fault_bytes {
    std::uint32_t position;
    std::uint8_t extent;
  };
  std::vector<fault_bytes> faults;
  if ((data[0] & 0x80) != 0) {
    const std::uint8_t harness = next();
    in.cannot_open_first = (harness & 0x10) != 0;
    in.run_bytes = run_bytes_of[harness >> 5];
    if ((harness & 0x08) != 0) {
      const std::size_t length = next() & 0x3fu;
      const std::size_t taken = length < size - at ? length : size - at;
      in.name.assign(reinterpret_cast<const char*>(data + at), taken);
      at += taken;
    }
    for (unsigned i = 0; i < (harness & 0x07u); ++i) {
      std::uint32_t position = 0;
      for (int b = 0; b < 4; ++b) position = (position << 8) | next();
      faults.push_back({position, next()});
    }
  }
  in.files = split_files(data + at, size - at);
  const std::size_t first_size = in.files.front().second;
  for (const fault_bytes& f : faults) {
    if (first_size == 0) break;  // no byte to be bad
    const std::uint64_t from = f.position % first_size;
    const std::uint64_t length = f.extent & 0x7fu;
    in.faults.emplace_back(from, length == 0 ? UINT64_MAX : from + length, (f.extent & 0x80) != 0 ? 1 : UINT64_MAX);
  }
  return in;
}

// Standard output (with its byte budget) and standard error of one run: standard output alone,
// and both in the order they were written.
struct streams {
  class stream final : public kwz::sink {
   public:
    stream(std::string& joined, std::string* own, std::size_t limit) : joined_(joined), own_(own), limit_(limit) {}
    int write(const char* data, std::size_t size) override {
      if (own_ == nullptr) joined_ += "\x01[stderr]";
      const bool fits = size <= limit_ - used_;
      const std::size_t taken = fits ? size : limit_ - used_;
      joined_.append(data, taken);
      if (own_ != nullptr) own_->append(data, taken);
      used_ += taken;
      return fits ? 0 : ENOSPC;
    }

   private:
    std::string& joined_;
    std::string* own_;  // null for standard error
    std::size_t limit_;
    std::size_t used_ = 0;
  };
  std::string joined;
  std::string standard_output;
  stream out{joined, &standard_output, output_budget};
  stream err{joined, nullptr, SIZE_MAX};
  bool failed = false;
};

// The run as the tool makes it: the file that cannot be opened, if any, then the files (until
// standard output has failed), then the end of the run and the final flush.
void dump(const fuzz_input& in, const kwz::parallel_options& parallel, streams& s) {
  kwz::output text(s.out, s.err);
  const std::unique_ptr<kwz::printer> printer = kwz::make_printer(in.plan, text);
  std::vector<kwz::run_item> items;
  if (in.cannot_open_first) items.push_back({in.name + ".missing", false, std::nullopt});
  for (std::size_t i = 0; i < in.files.size(); ++i) {
    items.push_back({i == 0 ? in.name : in.name + "." + std::to_string(i + 1), false, std::nullopt});
  }
  kwz::file_run_options run;
  run.recording_limit = recording_limit;
  run.open = [&](const std::string& name) {
    kwz::opened_file opened;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].name != name || name.ends_with(".missing")) continue;
      const std::size_t k = in.cannot_open_first ? i - 1 : i;
      opened.source = std::make_unique<kwz::memory_source>(in.files[k].first, in.files[k].second,
                                                           k == 0 ? in.faults : std::vector<kwz::read_fault>{});
      return opened;
    }
    opened.failed = kwz::opened_input::failure::cannot_open;
    opened.error = ENOENT;
    return opened;
  };
  kwz::walk_options walk = kwz::walk_options_of(in.plan);
  walk.parallel = parallel;
  std::vector<bool> channels_found;
  {
    kwz::work_pool pool(parallel.workers > 1 ? parallel.workers : 0);
    kwz::dump_items(items, walk, *printer, text, pool, channels_found, run);
  }
  printer->run_end();
  s.failed = !text.flush();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const fuzz_input in = parse(data, size);
  // One worker, then three taking every area of two records or more in runs of the input's size:
  // the same bytes, with the error lines in the same places. After a failed write (the budget)
  // each run stops on its own schedule, so only what reached standard output is compared then,
  // as far as both got.
  streams one, many;
  dump(in, {1, 0}, one);
  dump(in, {3, 2, in.run_bytes}, many);
  if (one.failed != many.failed) __builtin_trap();
  if (!one.failed && one.joined != many.joined) __builtin_trap();
  if (one.failed) {
    const std::string& a = one.standard_output;
    const std::string& b = many.standard_output;
    if (a.compare(0, b.size(), b) != 0 && b.compare(0, a.size(), a) != 0) __builtin_trap();
  }
  return 0;
}
