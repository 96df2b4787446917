// How far a long run has got, on standard error: files done of all, records, MB/s and the time
// left. On a terminal one line rewritten in place (carriage return and spaces, no control
// sequences, so any console shows it), erased before a diagnostic and at the end; elsewhere,
// when asked for, plain lines: a first after about a second, one every few seconds, a last at the
// end. The meter is told where the run stands through a tally of atomics (any thread adds to
// it) and draws only when the thread that holds the run's output gives it a tick, and never
// more often than its interval: a look at the clock is all a tick costs in between.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "output/output.h"

namespace kwz {

// Microseconds of a clock that never goes back; the tests drive their own.
class progress_clock {
 public:
  virtual ~progress_clock() = default;
  virtual std::uint64_t now_us() = 0;
};
// The system's steady clock.
progress_clock& steady_progress_clock();

// Where the run stands, added to from any thread.
struct progress_tally {
  std::atomic<std::uint64_t> files{0};    // files done (read whole or not, or that could not be opened)
  std::atomic<std::uint64_t> records{0};  // records in the areas walked
  std::atomic<std::uint64_t> bytes{0};    // bytes of the files walked so far
  // The files opened whose size is known, and their sizes: the bytes of the files still to come
  // are taken to be as many per file.
  std::atomic<std::uint64_t> sized_files{0};
  std::atomic<std::uint64_t> sized_bytes{0};
};

enum class progress_style : std::uint8_t {
  rewritten,  // a terminal: one line, rewritten in place
  lines,      // a file or a pipe: plain lines
};

struct progress_timing {
  std::uint64_t first_us = 1'000'000;  // nothing is shown before the run has passed this
  std::uint64_t every_us = 250'000;    // between two lines (or redraws)
  // The terminal's width: a rewritten line is cut to one column less, so that it never wraps
  // (a wrapped line could not be rewritten in place). 0: not known, not cut.
  unsigned columns = 0;
};
// The timing of a style: a redraw every quarter second on a terminal, a line every 5 s elsewhere.
progress_timing timing_of(progress_style style);

class progress_meter final : public output_watcher {
 public:
  // Writes into `err` (standard error itself, not the output layer's buffered side). With
  // `output_on_terminal` standard output shows on the same terminal: the line is erased before
  // each write of it too.
  progress_meter(sink& err, progress_clock& clock, progress_style style, bool output_on_terminal = false);
  progress_meter(sink& err, progress_clock& clock, progress_style style, progress_timing timing,
                 bool output_on_terminal);

  // The run begins, over this many files.
  void begin(std::uint64_t files);
  progress_tally& tally() { return tally_; }
  // A look at the clock; draws when the interval has passed.
  void tick();
  // The run ends: the line erased (terminal), or the last line (plain lines).
  void end();

  // output_watcher: erase before standard error's text, draw it again after; the same around
  // standard output's writes when it shares the terminal; a tick after each.
  void before_error_text() override;
  void after_error_text() override;
  void before_output() override;
  void after_output(char last) override;

  // The text of the line as it stands at `now_us` (without carriage return or newline).
  std::string line(std::uint64_t now_us, bool last) const;

 private:
  void draw(std::uint64_t now);
  void erase();

  sink& err_;
  progress_clock& clock_;
  const progress_style style_;
  const progress_timing timing_;
  const bool output_on_terminal_;
  progress_tally tally_;
  std::uint64_t files_all_ = 0;
  std::uint64_t started_ = 0;
  std::uint64_t next_ = 0;  // the earliest time of the next line
  std::size_t shown_ = 0;   // characters of the line on the terminal now (0: none)
  bool begun_ = false;
  bool ended_ = false;
  bool was_shown_ = false;  // around a write: the line was up before it
  bool output_mid_line_ = false;  // standard output on the terminal ends inside a line of it
};

}  // namespace kwz
