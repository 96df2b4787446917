#include "logfile/record_walk.h"

#include <algorithm>
#include <new>
#include <vector>

#include "logfile/checked_read.h"

namespace kwz {

namespace {

// Record buffers are reserved up to this size before the walk; larger records grow theirs as
// their bytes arrive (see read_block).
constexpr std::uint32_t reserve_limit = std::uint32_t{1} << 20;
constexpr std::uint32_t alarm_record_min = 12;

problem area_problem(problem_kind kind, area_kind area, std::uint64_t start) {
  problem p;
  p.kind = kind;
  p.tag = area_tag(area);
  p.at = start;
  return p;
}

// Whether the ring can be walked at all; if not, says why.
bool ring_is_walkable(log_events& events, area_kind kind, const record_geometry& g, std::uint32_t length,
                      std::uint64_t start) {
  if (g.bytes_per_record == 0 || (kind == area_kind::alarm && g.bytes_per_record < alarm_record_min)) {
    problem p = area_problem(problem_kind::invalid_bytes_per_record, kind, start);
    p.value = g.bytes_per_record;
    events.diagnostic(p);
    return false;
  }
  const std::uint32_t capacity = length / g.bytes_per_record;
  if (g.oldest >= capacity || g.newest >= capacity) {
    problem p = area_problem(problem_kind::indexes_beyond_capacity, kind, start);
    p.oldest = g.oldest;
    p.newest = g.newest;
    p.capacity = capacity;
    events.diagnostic(p);
    return false;
  }
  return true;
}

bool reserve_record_buffer(std::vector<std::uint8_t>& buffer, std::uint32_t bytes_per_record) {
  try {
    buffer.reserve(bytes_per_record < reserve_limit ? bytes_per_record : reserve_limit);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void report_no_buffer(log_events& events, area_kind kind, std::uint32_t bytes_per_record, std::uint64_t start) {
  problem p = area_problem(problem_kind::cannot_allocate, kind, start);
  p.value = bytes_per_record;
  events.diagnostic(p);
}

}  // namespace

void walk_area(byte_source& source, log_events& events, medium_state& medium, const parallel_options& parallel,
               area_kind kind, area_header header, std::uint64_t start, std::uint32_t length) {
  const std::uint64_t body_end = start + length;
  if (header.geometry == nullptr) {
    events.diagnostic(area_problem(problem_kind::no_usable_header, kind, start));
    source.seek(body_end);
    return;
  }
  const record_geometry g = *header.geometry;
  area_info area{kind, start, length, g, 0, 0};
  if (!g.holds_records()) {
    events.area_begin(area);
    events.area_end(area);
    source.seek(body_end);
    return;
  }
  std::vector<std::uint8_t> buffer;
  if (!ring_is_walkable(events, kind, g, length, start)) {
    source.seek(body_end);
    return;
  }
  if (!reserve_record_buffer(buffer, g.bytes_per_record)) {
    report_no_buffer(events, kind, g.bytes_per_record, start);
    source.seek(body_end);
    return;
  }

  // Oldest and newest both lie inside the ring, so the count never exceeds the capacity.
  area.capacity = length / g.bytes_per_record;
  area.count = g.oldest <= g.newest ? g.newest - g.oldest + 1 : g.newest - g.oldest + area.capacity + 1;
  events.area_begin(area);

  std::uint32_t first = 0;  // the first ring index read in order
  if (can_walk_in_parallel(source, area, parallel)) {
    first = walk_in_parallel(source, events, area, header.data, parallel);
    if (first > 0) medium.failures_in_a_row = 0;  // records before it were read
  }
  std::uint32_t slot = area.slot_of(first);
  source.seek(area.position_of(slot));
  try {
    for (std::uint32_t i = first; i < area.count && !events.stopped(); ++i) {
      const record_place place{slot, source.tell()};
      bool reposition = false;
      switch (read_block(source, events, g.bytes_per_record, buffer)) {
        case read_status::ok:
          medium.failures_in_a_row = 0;
          if (kind == area_kind::data) {
            events.data_record_read(buffer, *header.data, place);
          } else {
            events.alarm_record_read(buffer, place);
          }
          break;
        case read_status::error:
          // The failed read may have taken part of the record, and the medium may recover: the
          // next record is read at its own slot.
          medium.read_error = true;
          reposition = true;
          if (++medium.failures_in_a_row == medium_state::failures_allowed) {
            problem p;
            p.kind = problem_kind::too_many_read_errors;
            p.at = place.position;
            events.diagnostic(p);
            medium.given_up = true;
            events.area_end(area);
            return;
          }
          break;
        case read_status::end_of_file:
          medium.told_end = true;
          if (buffer.empty()) {
            // Every later slot up to the wrap lies past the end too: one line for all of them.
            const std::uint32_t more = std::min(area.count - 1 - i, area.capacity - 1 - slot);
            if (more > 0) {
              problem p;
              p.kind = problem_kind::records_past_end;
              p.value = more;
              p.at = place.position;
              events.diagnostic(p);
              i += more;
              slot += more;
            }
          }
          break;
      }
      if (++slot == area.capacity) {
        source.seek(start);  // the ring wraps to slot 0 here
        slot = 0;
      } else if (reposition) {
        source.seek(area.position_of(slot));
      }
    }
  } catch (const std::bad_alloc&) {
    report_no_buffer(events, kind, g.bytes_per_record, start);
  }
  events.area_end(area);
  source.seek(body_end);
}

}  // namespace kwz
