#include "logfile/area_walk.h"

#include <algorithm>
#include <new>

#include "logfile/checked_read.h"

namespace kwz {

namespace {

// Record buffers are reserved up to this size before the walk; larger records grow theirs as
// their bytes arrive (see read_block).
constexpr std::uint32_t reserve_limit = std::uint32_t{1} << 20;
constexpr std::uint32_t alarm_record_min = 12;

}  // namespace

void area_walker::walk(area_kind kind, area_header header, std::uint64_t start, std::uint32_t length) {
  const std::uint64_t body_end = start + length;
  if (header.geometry == nullptr) {
    events_.diagnostic(problem::no_usable_header(area_tag(kind), start));
    source_.seek(body_end);
    return;
  }
  area_info area{kind, start, length, *header.geometry, 0, 0, header.zone};
  if (!area.geometry.holds_records()) {
    events_.area_begin(area);
    events_.area_end(area);
    source_.seek(body_end);
    return;
  }
  if (!ring_is_walkable(area) || !reserve_record_buffer(area)) {
    source_.seek(body_end);
    return;
  }
  // Oldest and newest both lie inside the ring, so the count never exceeds the capacity.
  const record_geometry& g = area.geometry;
  area.capacity = length / g.bytes_per_record;
  area.count = g.oldest <= g.newest ? g.newest - g.oldest + 1 : g.newest - g.oldest + area.capacity + 1;
  events_.area_begin(area);

  window_ = chosen_.window_for(area.zone);
  const area_records records(area, header.data, window_);
  try {
    if (chosen_.ends_only) {
      read_in_order(records, 0, 1);
      if (area.count > 1 && !medium_.given_up) read_in_order(records, area.count - 1, area.count);
    } else {
      std::uint32_t first = 0;  // the first ring index read in order
      if (hand_off_ != nullptr) {
        first = hand_off_->hand_off_records(source_, records);
        if (first > 0) medium_.failures_in_a_row = 0;  // records before it were read
      }
      read_in_order(records, first, area.count);
    }
  } catch (const std::bad_alloc&) {
    events_.diagnostic(problem::cannot_allocate(area_tag(kind), g.bytes_per_record, start));
  }
  events_.area_end(area);
  if (!medium_.given_up) source_.seek(body_end);
}

// Whether the ring can be walked at all; if not, says why.
bool area_walker::ring_is_walkable(const area_info& area) {
  const std::uint32_t tag = area_tag(area.kind);
  const record_geometry& g = area.geometry;
  if (g.bytes_per_record == 0 || (area.kind == area_kind::alarm && g.bytes_per_record < alarm_record_min)) {
    events_.diagnostic(problem::invalid_bytes_per_record(tag, g.bytes_per_record, area.start));
    return false;
  }
  const std::uint32_t capacity = area.length / g.bytes_per_record;
  if (g.oldest >= capacity || g.newest >= capacity) {
    events_.diagnostic(problem::indexes_beyond_capacity(tag, g.oldest, g.newest, capacity, area.start));
    return false;
  }
  return true;
}

bool area_walker::reserve_record_buffer(const area_info& area) {
  const std::uint32_t bytes_per_record = area.geometry.bytes_per_record;
  try {
    buffer_.reserve(bytes_per_record < reserve_limit ? bytes_per_record : reserve_limit);
  } catch (const std::bad_alloc&) {
    events_.diagnostic(problem::cannot_allocate(area_tag(area.kind), bytes_per_record, area.start));
    return false;
  }
  return true;
}

// Ring indexes [first, end), one record at a time. Between records the walk does not seek: each
// read goes on where the previous one stopped, but at the wrap and after a failed read.
void area_walker::read_in_order(const area_records& records, std::uint32_t first, std::uint32_t end) {
  const area_info& area = records.area();
  std::uint32_t slot = area.slot_of(first);
  source_.seek(area.position_of(slot));
  for (std::uint32_t i = first; i < end && !events_.stopped(); ++i) {
    const record_place place{slot, source_.tell()};
    bool reposition = false;
    // A record inside the source's window goes out from there, uncopied.
    const std::uint32_t size = area.geometry.bytes_per_record;
    const std::uint8_t* const in_place = source_.view(size);
    switch (in_place != nullptr ? read_status::ok : read_block(source_, events_, size, buffer_)) {
      case read_status::ok:
        medium_.failures_in_a_row = 0;
        records.deliver(in_place != nullptr ? std::span<const std::uint8_t>(in_place, size) : buffer_, slot, events_);
        break;
      case read_status::error:
        // The failed read may have taken part of the record, and the medium may recover: the
        // next record is read at its own slot.
        if (failed_read(place)) return;
        reposition = true;
        break;
      case read_status::end_of_file: {
        const std::uint32_t skipped = past_the_end(area, end - 1 - i, place);
        i += skipped;
        slot += skipped;
        break;
      }
    }
    if (++slot == area.capacity) {
      source_.seek(area.start);  // the ring wraps to slot 0 here
      slot = 0;
    } else if (reposition) {
      source_.seek(area.position_of(slot));
    }
  }
}

// A record read that failed with a read error; true when that was one failure too many in a row
// and the rest of the file is given up.
bool area_walker::failed_read(record_place place) {
  medium_.read_error = true;
  if (++medium_.failures_in_a_row < medium_state::failures_allowed) return false;
  events_.diagnostic(problem::too_many_read_errors(place.position));
  medium_.given_up = true;
  return true;
}

// A record read that met the end of the file, with `later` records still to read. When not one
// byte arrived, every later slot up to the wrap lies past the end too: one line for all of them,
// and the count of them to skip.
std::uint32_t area_walker::past_the_end(const area_info& area, std::uint32_t later, record_place place) {
  medium_.told_end = true;
  if (!buffer_.empty()) return 0;
  const std::uint32_t more = std::min(later, area.capacity - 1 - place.slot);
  if (more > 0) events_.diagnostic(problem::records_past_end(more, place.position));
  return more;
}

}  // namespace kwz
