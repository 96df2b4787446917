// libFuzzer target: one in-memory log file dumped the way the tool dumps a file it opened.
//
// Input: one option byte, then the file's bytes. Bits of the option byte, low first: -v, -h, -d,
// -a, -n, -i, --json; without any of -h, -d and -a all three are shown, as on the command line.
// Bit 7 gives the file a bad medium: the next two bytes (big-endian) hold the first bad position
// in their low 15 bits and, in their top bit, whether the fault is transient (one read fails)
// rather than lasting (every read that reaches the position fails); the file follows them.
//
// Standard output goes to a string with a byte budget: once a run has printed that much, the
// next write fails with ENOSPC and the walk stops at its next check, as on a full disk. A small
// file may legitimately promise hundreds of millions of record slots, each of which prints a
// "Cannot read file" line; the budget ends such runs instead of letting them look like hangs.
//
// Standard error needs no budget: a failing medium is given up after a few failed reads.
//
// Every input is dumped twice, with one worker and with several, and the two must agree.
#include <cstddef>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/run.h"

namespace {

constexpr std::size_t output_budget = std::size_t{1} << 20;

// The options as the command line would give them: one flag per bit, then the default selection.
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
  opt.apply_default_selection();
  return opt;
}

}  // namespace

namespace {

// Standard output (with its byte budget) and standard error of one run, and both in the order they
// were written.
struct streams {
  class stream final : public kwz::sink {
   public:
    stream(std::string& joined, bool is_error, std::size_t limit) : joined_(joined), is_error_(is_error), limit_(limit) {}
    int write(const char* data, std::size_t size) override {
      if (is_error_) joined_ += "\x01[stderr]";
      if (size > limit_ - used_) {
        joined_.append(data, limit_ - used_);
        used_ = limit_;
        return ENOSPC;
      }
      joined_.append(data, size);
      used_ += size;
      return 0;
    }

   private:
    std::string& joined_;
    bool is_error_;
    std::size_t limit_;
    std::size_t used_ = 0;
  };
  std::string joined;
  stream out{joined, false, output_budget};
  stream err{joined, true, SIZE_MAX};
  bool failed = false;
};

void dump(const std::uint8_t* data, std::size_t size, const kwz::run_options& opt,
          const std::vector<kwz::read_fault>& faults, const kwz::parallel_options& parallel, streams& s) {
  kwz::output text(s.out, s.err);
  const std::unique_ptr<kwz::printer> printer = kwz::make_printer(opt, text);
  kwz::memory_source source(data, size, faults);
  kwz::walk_options walk = kwz::walk_options_of(opt);
  walk.parallel = parallel;
  kwz::dump_source(source, "fuzz.kwz", walk, *printer);
  printer->run_end();
  s.failed = !text.flush();  // as at the end of the tool's run
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const kwz::run_options opt = options_from(data[0]);
  std::vector<kwz::read_fault> faults;
  std::size_t skip = 1;
  if ((data[0] & 0x80) != 0 && size >= 3) {
    const std::uint64_t bad = (std::uint64_t{data[1] & 0x7fu} << 8) | data[2];
    faults.emplace_back(bad, UINT64_MAX, (data[1] & 0x80) != 0 ? 1 : UINT64_MAX);
    skip = 3;
  }
  // One worker, then three splitting every area of two records or more in runs of 40 bytes: the same bytes, with the
  // error lines in the same places. After a failed write (the budget) each run stops on its own
  // schedule, so only what reached standard output is compared then.
  streams one, many;
  dump(data + skip, size - skip, opt, faults, {1, 0}, one);
  dump(data + skip, size - skip, opt, faults, {3, 2, 40}, many);
  if (one.failed != many.failed) __builtin_trap();
  if (!one.failed && one.joined != many.joined) __builtin_trap();
  if (one.failed) {
    const auto standard_output = [](const std::string& joined) {
      return joined.substr(0, joined.find("\x01[stderr]"));
    };
    const std::string a = standard_output(one.joined), b = standard_output(many.joined);
    if (a.compare(0, b.size(), b) != 0 && b.compare(0, a.size(), a) != 0) __builtin_trap();
  }
  return 0;
}
