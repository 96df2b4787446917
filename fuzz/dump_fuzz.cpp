// libFuzzer target: one in-memory log file dumped the way the tool dumps a file it opened, as the
// one file of a run (or the second, after one that cannot be opened), up to the run's end.
//
// Input, byte by byte (taken apart in fuzz_input.cpp):
//   options  bits, low first: -v, -h, -d, -a, -n, -i, --json (with -i: --html, which changes
//            nothing in JSON); without any of -h, -d and -a all three are shown, as on the
//            command line. Bit 7: the harness byte and what it announces follow; without it the
//            file follows at once.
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
//   second   when what follows starts with the four bytes "OPT2", the byte after them: a second
//            option byte, its bits low first: --csv, --summary, --html (with those of the first
//            byte, forms named together: the plan of the run decides); bits 3-4: --channels=
//            none, CH1, "#1,#0", "CH2,#0,CH1"; bits 5-6: no window, --from=1989-01-01T00:00:01,
//            --to=2026-12-01T08:30:00, or both of --from=1989-01-01T00:00:02
//            --to=1989-01-01T00:00:04; bit 7: a third option byte follows, whose bits mean
//            nothing yet. Inputs without the mark (all those from before it) have none of these.
//   file     the rest: one file, or several separated by the four bytes "KWZ|" (at most eight),
//            named NAME, NAME.2, NAME.3, ...; the faults are those of the first.
// An input that ends inside the header has an empty file, and a name as long as what remains.
// Several files are dumped as the tool dumps them: on the workers, whole, into recordings that
// hold a few hundred bytes between them before a file must wait for room or its turn, written
// out in order. With the CSV the
// files' headers are read first for its columns (without the faults). Options that the plan
// refuses write their usage error and read no file; the notes of the command line (forms ignored)
// are not written.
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
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"

namespace {

constexpr std::size_t output_budget = std::size_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const kwz::fuzz::fuzz_input in = kwz::fuzz::parse(data, size);
  // One worker, then three taking every area of two records or more in runs of the input's size:
  // the same bytes, with the error lines in the same places (after a failed write, what reached
  // standard output as far as both got).
  const kwz::fuzz::run_output one = kwz::fuzz::dump(in, {1, 0}, output_budget);
  const kwz::fuzz::run_output many = kwz::fuzz::dump(in, kwz::fuzz::many_workers(in), output_budget);
  if (!kwz::fuzz::same_run(one, many)) __builtin_trap();
  return 0;
}
