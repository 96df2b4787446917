// A printer's records formatted on a worker thread: a copy of the printer, as it stands, writing
// into a buffer in memory that the printer later writes out in the walk's order.
#pragma once

#include <cstdint>

#include "logfile/log_events.h"
#include "output/output.h"

namespace kwz {

// Printer must have a constructor Printer(const Printer& owner, output& out) that copies what
// formatting records needs.
template <typename Printer>
class printer_batch final : public record_batch {
 public:
  explicit printer_batch(const Printer& owner) : out_(sink_, sink_, buffer_size), printer_(owner, out_) {}

  log_events& records() override { return printer_; }
  std::uint64_t size() override { return out_.written() - base_; }
  void truncate(std::uint64_t bytes) override {
    out_.flush();
    sink_.text().resize(static_cast<std::size_t>(bytes));
    base_ = out_.written() - bytes;
  }

  // Writes what was formatted after everything already in `out`, and empties the batch.
  void write_to(output& out) {
    out_.flush();
    out.write_through(sink_.text());
    sink_.text().clear();
    base_ = out_.written();
  }

 private:
  static constexpr std::size_t buffer_size = std::size_t{1} << 16;

  memory_sink sink_;
  output out_;
  Printer printer_;
  std::uint64_t base_ = 0;  // out_.written() when the batch was last emptied
};

}  // namespace kwz
