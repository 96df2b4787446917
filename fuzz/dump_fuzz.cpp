// libFuzzer target: one in-memory log file dumped the way the tool dumps a file it opened.
//
// Input: one option byte, then the file's bytes. Bits of the option byte, low first: -v, -h, -d,
// -a, -n, -i, --json; the top bit is not used. Without any of -h, -d and -a all three are shown,
// as on the command line.
//
// Standard output goes to a string with a byte budget: once a run has printed that much, the
// next write fails with ENOSPC and the walk stops at its next check, as on a full disk. A small
// file may legitimately promise hundreds of millions of record slots, each of which prints a
// "Cannot read file" line; the budget ends such runs instead of letting them look like hangs.
//
// Reads never fail here (no fail_at): a failing read inside a record area is reported on standard
// error once per remaining slot, and standard error is not part of the budget, so such a run could
// not be bounded.
#include <cstddef>
#include <cstdint>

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
  opt.apply_default_selection();
  return opt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const kwz::run_options opt = options_from(data[0]);
  kwz::string_sink out(output_budget), err;
  {
    kwz::output text(out, err);
    const std::unique_ptr<kwz::printer> printer = kwz::make_printer(opt, text);
    kwz::memory_source source(data + 1, size - 1);
    kwz::dump_source(source, "fuzz.kwz", opt, *printer);
  }  // the output flushes here, as at the end of the tool's run
  return 0;
}
