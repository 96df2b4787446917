// libFuzzer target: one in-memory log file dumped the way the tool dumps a file it opened.
//
// Input: one option byte, then the file's bytes. Bits of the option byte, low first: -v, -h, -d,
// -a, -n, -i; without any of -h, -d and -a all three are shown, as on the command line. Bit 6
// gives the file a bad medium: the next two bytes (big-endian) are the first bad position, and the
// file follows them; bit 7 makes that fault transient (one read fails), otherwise every read that
// reaches the position fails.
//
// Standard output goes to a string with a byte budget: once a run has printed that much, the
// next write fails with ENOSPC and the walk stops at its next check, as on a full disk. A small
// file may legitimately promise hundreds of millions of record slots, each of which prints a
// "Cannot read file" line; the budget ends such runs instead of letting them look like hangs.
//
// Standard error needs no budget: a failing medium is given up after a few failed reads.
#include <cstddef>
#include <cstdint>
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
  opt.apply_default_selection();
  return opt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const kwz::run_options opt = options_from(data[0]);
  std::vector<kwz::read_fault> faults;
  std::size_t skip = 1;
  if ((data[0] & 0x40) != 0 && size >= 3) {
    const std::uint64_t bad = (std::uint64_t{data[1]} << 8) | data[2];
    faults.emplace_back(bad, UINT64_MAX, (data[0] & 0x80) != 0 ? 1 : UINT64_MAX);
    skip = 3;
  }
  kwz::string_sink out(output_budget), err;
  {
    kwz::output text(out, err);
    const std::unique_ptr<kwz::printer> printer = kwz::make_printer(opt, text);
    kwz::memory_source source(data + skip, size - skip, std::move(faults));
    kwz::dump_source(source, "fuzz.kwz", opt, *printer);
  }  // the output flushes here, as at the end of the tool's run
  return 0;
}
