/*
 * Cuts a ring into numbered runs that can be read independently. The constructor works out how
 * many runs lie before and after the wrap, at() turns a run number into ring indexes, and
 * read_run() maps the first index to a file position.
 */
#include "logfile/ring_runs.h"

#include <algorithm>

namespace kwz {

// With capacity 10, oldest slot 7, count 8 and two records per run, three records precede the
// wrap. They make two runs (2 and 1 records), the other five make three (2, 2, 1), so total_ is 5.
ring_runs::ring_runs(const area_info& a, std::uint32_t run_bytes)
    : area_(a),
      per_run_(std::max<std::uint32_t>(1, run_bytes / a.geometry.bytes_per_record)),
      before_wrap_(a.count < a.capacity - a.geometry.oldest ? a.count : a.capacity - a.geometry.oldest),
      runs_before_(div_up(before_wrap_, per_run_)),
      total_(runs_before_ + div_up(a.count - before_wrap_, per_run_)) {}

ring_runs::run ring_runs::at(std::uint64_t k) const {
  if (k < runs_before_) return clip(static_cast<std::uint64_t>(per_run_) * k, before_wrap_);
  return clip(before_wrap_ + static_cast<std::uint64_t>(per_run_) * (k - runs_before_), area_.count);
}

ring_runs::run ring_runs::clip(std::uint64_t first, std::uint64_t end) const {
  const std::uint64_t last = first + per_run_ < end ? first + per_run_ : end;
  return {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last - first)};
}

bool ring_inside(const byte_source& source, const area_info& area) {
  std::uint64_t size = 0;
  // The start is compared first so that size - area.start cannot wrap below zero.
  return source.size(size) && area.start <= size &&
         std::uint64_t{area.capacity} * area.geometry.bytes_per_record <= size - area.start;
}

std::uint32_t read_run(const byte_source& source, const area_info& area, ring_runs::run r, std::vector<std::uint8_t>& bytes) {
  const std::uint32_t bytes_per_record = area.geometry.bytes_per_record;
  bytes.resize(std::size_t{r.count} * bytes_per_record);
  int error = 0;
  const std::int64_t got = source.read_at(bytes.data(), bytes.size(), area.position_of(area.slot_of(r.first)), error);
  // The division drops a record that arrived only in part.
  return got < 0 ? 0 : static_cast<std::uint32_t>(static_cast<std::uint64_t>(got) / bytes_per_record);
}

}  // namespace kwz
