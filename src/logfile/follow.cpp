#include "logfile/follow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "logfile/area_walk.h"
#include "logfile/byte_order.h"
#include "logfile/headers.h"
#include "logfile/record_decoder.h"

namespace kwz {

namespace {

// Records read at once within a look, before the headers are checked again and they go out.
constexpr std::size_t chunk_bytes = std::size_t{1} << 20;
constexpr std::uint32_t alarm_record_min = 12;
constexpr int look_attempts = 4;

bool read_exact(const byte_source& source, std::uint64_t position, void* buffer, std::size_t size) {
  int error = 0;
  return source.read_at(buffer, size, position, error) == static_cast<std::int64_t>(size);
}

bool time_of(std::span<const std::uint8_t> record, area_kind kind, std::uint64_t& time) {
  return record.size() >= record_layout::timestamp_at + 8 && record_time(record, kind, time);
}

}  // namespace

// ---- follow_tap ----

void follow_tap::area_begin(const area_info& a) {
  followed_area f;
  f.kind = a.kind;
  f.start = a.start;
  f.length = a.length;
  f.bytes_per_record = a.geometry.bytes_per_record;
  areas_.push_back(std::move(f));
  windows_.push_back(chosen_.window_for(a.zone));
  newest_.push_back(a.count > 0 ? a.geometry.newest : UINT32_MAX);
  to_.area_begin(a);
}

// Whether a record goes out: the newest of its area is held back when it does not fit (perhaps
// still being written), to be read again at the follow's first look.
bool follow_tap::pass(std::span<const std::uint8_t> record, record_place place) {
  if (areas_.empty()) return true;
  followed_area& f = areas_.back();
  std::uint64_t t = 0;
  const bool timed = time_of(record, f.kind, t);
  if (place.slot == newest_.back()) {
    std::uint64_t before = 0;
    const bool fits = timed && !(f.has_last && time_of(f.last, f.kind, before) && t < before);
    if (!fits) {
      f.held = true;
      f.held_slot = place.slot;
      return false;
    }
  }
  f.has_last = true;
  f.last_slot = place.slot;
  f.last.assign(record.begin(), record.end());
  const time_window& window = windows_.back();
  if (window.has_to && timed && t >= window.to) reached_end_ = true;
  return true;
}

void follow_tap::data_record_read(std::span<const std::uint8_t> record, const data_header& header,
                                  record_place place) {
  if (pass(record, place)) to_.data_record_read(record, header, place);
}

void follow_tap::alarm_record_read(std::span<const std::uint8_t> record, record_place place) {
  if (pass(record, place)) to_.alarm_record_read(record, place);
}

void follow_tap::note_newest(const byte_source& source) {
  for (std::size_t n = 0; n < areas_.size(); ++n) {
    followed_area& f = areas_[n];
    const std::uint32_t newest = newest_[n];
    if (newest == UINT32_MAX || f.held || (f.has_last && f.last_slot == newest)) continue;
    // The newest record did not go out (outside the window): its bytes as they stand.
    std::vector<std::uint8_t> bytes(f.bytes_per_record);
    if (!read_exact(source, f.start + std::uint64_t{newest} * f.bytes_per_record, bytes.data(), bytes.size())) continue;
    f.has_last = true;
    f.last_slot = newest;
    f.last = std::move(bytes);
    std::uint64_t t = 0;
    if (windows_[n].has_to && time_of(f.last, f.kind, t) && t >= windows_[n].to) reached_end_ = true;
  }
}

// ---- the scan of a file's sections ----

struct ring_follower::owned_header {
  std::vector<std::uint8_t> body;
  data_header h;
};

struct ring_follower::scanned_area {
  area_kind kind{};
  std::uint64_t start = 0;
  std::uint32_t length = 0;
  bool walkable = false;
  record_geometry g;
  std::uint32_t capacity = 0;
  std::uint32_t count = 0;
  std::shared_ptr<owned_header> data;  // data areas: the header records are decoded with
  std::uint64_t geometry_at = 0;       // where the header's geometry lies
  std::optional<std::int32_t> zone;    // the offset that governs it (the latest job header's, or --zone's)
};

struct ring_follower::scan {
  bool log_file = false;
  std::vector<scanned_area> areas;
  // The sections' tags and lengths and the headers' bytes but their oldest and newest indexes:
  // what a look must find unchanged from its start to its end.
  std::vector<std::uint8_t> layout;
};

namespace {

void append(std::vector<std::uint8_t>& to, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) to.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A header body but its oldest and newest indexes (bytes 4 to 11).
bool same_but_indexes(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  return a.size() == b.size() && a.size() >= 12 && std::memcmp(a.data(), b.data(), 4) == 0 &&
         std::equal(a.begin() + 12, a.end(), b.begin() + 12);
}

// The channels a selection names, into the header (as the walk chooses them).
void choose_into(data_header& h, const std::vector<std::string>& keys) {
  if (keys.empty() || !h.channels_fit) return;
  channel_choice choice = choose_channels(h, keys);
  h.every_channel = choice.channels.size() == h.channels.size();
  for (std::uint32_t j = 0; h.every_channel && j < choice.channels.size(); ++j) h.every_channel = choice.channels[j] == j;
  h.chosen = std::move(choice.channels);
  h.chosen_keys = std::move(choice.keys);
}

}  // namespace

bool ring_follower::scan_file(const byte_source& source, scan& into) {
  std::uint64_t size = 0;
  if (!source.size(size)) return false;
  std::uint64_t at = 0;
  std::optional<std::uint64_t> container_end;
  std::shared_ptr<owned_header> data_in_effect;  // a DHDR read whole whose table fits
  std::optional<record_geometry> alarm_in_effect;
  std::uint64_t data_geometry_at = 0;
  std::uint64_t alarm_geometry_at = 0;
  std::optional<std::int32_t> zone_in_effect = chosen_.zone;
  std::vector<std::uint8_t> body;
  for (bool first = true;; first = false) {
    std::uint8_t head[8];
    if (size - std::min(size, at) < sizeof head || !read_exact(source, at, head, sizeof head)) {
      if (first) return false;
      break;
    }
    const std::uint32_t tag = load_be32(head);
    const std::uint32_t length = load_be32(head + 4);
    if (first) {
      if (tag != tag_qzqz) return false;
      into.log_file = true;
    }
    const std::uint64_t start = at + 8;
    if (container_end && start > *container_end && tag != tag_qzqz) break;
    if (tag == tag_qzqz) {
      container_end = start + length;
      at = start;
      continue;
    }
    if (tag == tag_eof) {
      at = start;
      continue;
    }
    append(into.layout, tag);
    append(into.layout, length);
    const bool data_kind = tag == tag_data;
    if (tag == tag_hdr1) {
      at = start + length;
      // Its offset governs the areas after it, as in the walk.
      constexpr std::uint32_t timezone_at = 40;
      std::uint8_t zone[4];
      if (length >= job_header_min && length <= header_length_max && size - std::min(size, start) >= length &&
          read_exact(source, start + timezone_at, zone, sizeof zone)) {
        const auto minutes = static_cast<std::int32_t>(load_be32(zone));
        zone_in_effect = timezone_state_of(minutes) == timezone_state::valid ? std::optional<std::int32_t>(minutes)
                                                                              : chosen_.zone;
      }
    } else if (tag == tag_dhdr || tag == tag_ahdr) {
      const std::uint32_t minimum = tag == tag_dhdr ? data_header_min : alarm_header_min;
      at = start + length;
      if (length < minimum || length > header_length_max) continue;
      if (size - std::min(size, start) < length) break;  // the walk ends at a header it cannot read
      body.resize(length);
      if (!read_exact(source, start, body.data(), length)) break;
      into.layout.insert(into.layout.end(), body.begin(), body.begin() + 4);
      into.layout.insert(into.layout.end(), body.begin() + 12, body.end());
      if (tag == tag_ahdr) {
        alarm_in_effect = decode_geometry(body);
        alarm_geometry_at = start;
        continue;
      }
      // A DHDR read whole replaces the one before, even when its table does not fit.
      std::shared_ptr<owned_header> h;
      if (header_ && same_but_indexes(header_->body, body)) {
        h = header_;
      } else {
        h = std::make_shared<owned_header>();
        h->body = body;
        h->h = decode_data_header(h->body);
        choose_into(h->h, chosen_.channels);
      }
      data_in_effect = h->h.channels_fit ? h : nullptr;
      data_geometry_at = start;
    } else if (data_kind || tag == tag_alrm) {
      at = start + length;
      const area_kind kind = data_kind ? area_kind::data : area_kind::alarm;
      if (!chosen_.walks(kind)) continue;
      scanned_area a;
      a.kind = kind;
      a.start = start;
      a.length = length;
      a.zone = zone_in_effect;
      if (data_kind && data_in_effect) {
        a.data = data_in_effect;
        a.g = decode_geometry(data_in_effect->body);
        a.geometry_at = data_geometry_at;
        // The indexes as they stand now, not as the header was first decoded.
        std::uint8_t fields[12];
        if (read_exact(source, data_geometry_at, fields, sizeof fields)) a.g = decode_geometry(fields);
      } else if (!data_kind && alarm_in_effect) {
        a.g = *alarm_in_effect;
        a.geometry_at = alarm_geometry_at;
      }
      const std::uint32_t bpr = a.g.bytes_per_record;
      const bool has_header = data_kind ? a.data != nullptr : alarm_in_effect.has_value();
      if (has_header && bpr > 0 && (data_kind || bpr >= alarm_record_min)) {
        a.capacity = length / bpr;
        a.walkable = a.g.holds_records() ? a.g.oldest < a.capacity && a.g.newest < a.capacity : true;
        if (a.walkable && a.g.holds_records()) {
          a.count = a.g.oldest <= a.g.newest ? a.g.newest - a.g.oldest + 1 : a.g.newest - a.g.oldest + a.capacity + 1;
        }
      }
      into.areas.push_back(std::move(a));
    } else {
      break;  // an unknown tag ends the walk
    }
  }
  return true;
}

// Whether the oldest record of a full ring, in the slot of the last record handed out, is a whole
// record of a later lap (its time before that of the record after it) rather than one the writer
// is writing right now (its time, if any, after all the others).
bool ring_follower::whole_oldest(const byte_source& source, const scanned_area& a, const followed_area& f) const {
  const std::uint32_t bpr = a.g.bytes_per_record;
  std::vector<std::uint8_t> r(bpr);
  std::uint64_t t_oldest = 0;
  std::uint64_t t_next = 0;
  std::uint64_t t_last = 0;
  const std::uint32_t next_slot = a.g.oldest + 1 == a.capacity ? 0 : a.g.oldest + 1;
  if (!read_exact(source, a.start + std::uint64_t{a.g.oldest} * bpr, r.data(), r.size()) ||
      !time_of(r, a.kind, t_oldest)) {
    return false;
  }
  if (!read_exact(source, a.start + std::uint64_t{next_slot} * bpr, r.data(), r.size()) || !time_of(r, a.kind, t_next)) {
    return false;
  }
  return t_oldest < t_next && (!time_of(f.last, a.kind, t_last) || t_oldest > t_last);
}

bool ring_follower::same_layout(const scan& a, const scan& b) const {
  return a.log_file == b.log_file && a.layout == b.layout && a.areas.size() == b.areas.size();
}

const data_header* ring_follower::current_header() const { return header_ ? &header_->h : nullptr; }

void ring_follower::skip_existing(const byte_source& source) {
  scan s;
  areas_.clear();
  if (!scan_file(source, s)) return;
  for (const scanned_area& a : s.areas) {
    followed_area f;
    f.kind = a.kind;
    f.start = a.start;
    f.length = a.length;
    f.bytes_per_record = a.g.bytes_per_record;
    if (a.walkable && a.count > 0) {
      f.last.resize(f.bytes_per_record);
      if (read_exact(source, a.start + std::uint64_t{a.g.newest} * f.bytes_per_record, f.last.data(), f.last.size())) {
        f.has_last = true;
        f.last_slot = a.g.newest;
      } else {
        f.last.clear();
      }
    }
    areas_.push_back(std::move(f));
  }
  for (const scanned_area& a : s.areas) {
    if (a.data) header_ = a.data;
  }
}

look_result ring_follower::look(const byte_source& source, record_events& to,
                                const std::function<void(const follow_note&)>& notes,
                                const std::function<void(const data_header&)>& header_changed,
                                const std::function<bool()>& stopped) {
  look_result result;
  const auto is_stopped = [&] { return stopped && stopped(); };
  for (int attempt = 0; attempt < look_attempts; ++attempt) {
    scan s;
    if (!scan_file(source, s)) {
      result.readable = false;
      return result;
    }
    bool restart = false;
    std::vector<followed_area> next;
    next.reserve(s.areas.size());
    // Areas are matched by kind and their place among the areas of that kind.
    std::size_t seen[2] = {0, 0};
    for (std::size_t n = 0; n < s.areas.size() && !restart; ++n) {
      const scanned_area& a = s.areas[n];
      const std::size_t ordinal = seen[static_cast<int>(a.kind)]++;
      followed_area f;
      std::size_t matched = 0;
      bool found = false;
      for (const followed_area& old : areas_) {
        if (old.kind != a.kind) continue;
        if (matched++ == ordinal) {
          f = old;
          found = true;
          break;
        }
      }
      if (found && (f.start != a.start || f.length != a.length || f.bytes_per_record != a.g.bytes_per_record)) {
        if (a.walkable) notes({follow_note::kind::geometry_changed, a.kind, 0});
        found = false;
      }
      if (!found) {
        f = followed_area{};
        f.kind = a.kind;
        f.start = a.start;
        f.length = a.length;
        f.bytes_per_record = a.g.bytes_per_record;
      }
      if (!a.walkable || a.count == 0) {
        if (a.walkable) f.has_last = false;  // the ring was emptied: what comes is new
        next.push_back(std::move(f));
        continue;
      }
      const std::uint32_t cap = a.capacity;
      const std::uint32_t bpr = a.g.bytes_per_record;
      const auto slot_at = [&](std::uint32_t ring_index) {
        const std::uint64_t slot = std::uint64_t{a.g.oldest} + ring_index;
        return static_cast<std::uint32_t>(slot < cap ? slot : slot - cap);
      };
      const auto position = [&](std::uint32_t slot) { return a.start + std::uint64_t{slot} * bpr; };

      // The first ring index that is new.
      std::uint32_t first = 0;
      bool only_later = false;
      if (f.has_last && f.last_slot < cap) {
        const std::uint32_t s_index = (f.last_slot + cap - a.g.oldest) % cap;
        std::vector<std::uint8_t> now(bpr);
        const bool readable = read_exact(source, position(f.last_slot), now.data(), now.size());
        if (!readable) {
          next.push_back(std::move(f));  // its slot lies past the end now: the file is not whole
          continue;
        }
        const bool same = now == f.last;
        const std::uint32_t after = (a.g.newest + cap - f.last_slot) % cap;  // records after it, modulo a lap
        if (same && s_index < a.count) {
          first = s_index + 1;
        } else if (!same && a.count == cap && s_index == 0 && after == cap - 1 && !whole_oldest(source, a, f)) {
          first = 1;  // its slot is the oldest, being written again right now
        } else if (!same && a.count == cap) {
          // The ring went round past the last record: every record there is new, and those
          // written after it that are gone were overwritten.
          std::uint64_t lost = after;
          std::uint64_t t_last = 0;
          std::uint64_t t_oldest = 0;
          std::uint64_t t_newest = 0;
          std::vector<std::uint8_t> r(bpr);
          const bool times = time_of(f.last, a.kind, t_last) &&
                             read_exact(source, position(a.g.oldest), r.data(), r.size()) &&
                             time_of(r, a.kind, t_oldest) &&
                             read_exact(source, position(a.g.newest), r.data(), r.size()) &&
                             time_of(r, a.kind, t_newest);
          if (times && cap > 1 && t_newest > t_oldest && t_oldest > t_last) {
            // More than two laps can only be told from a steady rate of writing.
            const double period = static_cast<double>(t_newest - t_oldest) / (cap - 1);
            const double estimate = static_cast<double>(t_oldest - t_last) / period - 1.0;
            const double laps = std::floor((estimate - static_cast<double>(after)) / cap + 0.5);
            if (laps > 0) lost += static_cast<std::uint64_t>(laps) * cap;
          }
          if (lost > 0) notes({follow_note::kind::overwritten, a.kind, lost});
          first = 0;
        } else {
          // The ring was started again, or is not what it was (a file cut short and grown back):
          // only records after the last one handed out are new.
          first = 0;
          only_later = true;
        }
      }

      std::uint64_t t_floor = 0;
      bool has_floor = f.has_last && time_of(f.last, a.kind, t_floor);

      const area_info info{a.kind, a.start, a.length, a.g, cap, a.count, a.zone};
      const time_window window = chosen_.window_for(a.zone);
      const area_records records(info, a.data ? &a.data->h : nullptr, window);
      if (a.data && a.data != header_) {
        header_ = a.data;
        result.header_changed = true;
        if (header_changed) header_changed(a.data->h);
      }

      const std::uint32_t per_chunk = static_cast<std::uint32_t>(std::max<std::size_t>(1, chunk_bytes / bpr));
      std::vector<std::uint8_t> chunk;
      bool held_now = false;
      for (std::uint32_t i = first; i < a.count && !restart && !held_now && !result.reached_end;) {
        if (is_stopped()) break;
        const std::uint32_t n_records = std::min(per_chunk, a.count - i);
        chunk.resize(std::size_t{n_records} * bpr);
        // The slots of [i, i + n) lie in at most two runs, split at the wrap.
        bool read_ok = true;
        for (std::uint32_t done = 0; done < n_records && read_ok;) {
          const std::uint32_t slot = slot_at(i + done);
          const std::uint32_t run = std::min(n_records - done, cap - slot);
          read_ok = read_exact(source, position(slot), chunk.data() + std::size_t{done} * bpr, std::size_t{run} * bpr);
          done += run;
        }
        if (!read_ok) break;  // the file shrank under the look: the next one will see it
        // The headers again: a look that finds them changed starts again; records the writer
        // reached while they were read are dropped.
        scan after;
        if (!scan_file(source, after) || !same_layout(s, after)) {
          restart = true;
          break;
        }
        const scanned_area& b = after.areas[n];
        std::uint32_t overlap = 0;  // leading ring indexes the writer has touched since the scan
        if (b.walkable && b.count > 0) {
          const std::uint32_t written = (b.g.newest + cap - a.g.newest) % cap;
          // The record after the last one written may be under way too.
          const std::uint64_t reach = std::uint64_t{a.count} + written + (written > 0 ? 1 : 0);
          if (reach > cap) overlap = static_cast<std::uint32_t>(std::min<std::uint64_t>(reach - cap, a.count));
        } else {
          restart = true;
          break;
        }
        std::uint32_t k = 0;
        if (overlap > i) {
          const std::uint32_t dropped = std::min(overlap - i, n_records);
          notes({follow_note::kind::overwritten, a.kind, dropped});
          k = dropped;
          has_floor = false;
        }
        for (; k < n_records; ++k) {
          if (is_stopped()) break;
          const std::uint32_t ring_index = i + k;
          const std::uint32_t slot = slot_at(ring_index);
          const std::span<const std::uint8_t> record(chunk.data() + std::size_t{k} * bpr, bpr);
          std::uint64_t t = 0;
          const bool timed = time_of(record, a.kind, t);
          if (only_later && has_floor && (!timed || t <= t_floor)) continue;
          only_later = false;
          const bool fits = timed && (!has_floor || t >= t_floor);
          if (!fits) {
            const bool newest = ring_index + 1 == a.count;
            if (newest || !(f.held && f.held_slot == slot)) {
              // Perhaps still being written: read again at the next look.
              f.held = true;
              f.held_slot = slot;
              held_now = true;
              break;
            }
          }
          records.deliver(record, slot, to);
          ++result.records;
          f.held = false;
          f.has_last = true;
          f.last_slot = slot;
          f.last.assign(record.begin(), record.end());
          has_floor = timed;
          t_floor = t;
          if (timed && window.has_to && t >= window.to) {
            result.reached_end = true;
            break;
          }
        }
        i += n_records;
      }
      next.push_back(std::move(f));
    }
    if (restart) {
      // What went out is kept: the areas handed out so far stand where they now are.
      for (std::size_t n = next.size(); n < areas_.size(); ++n) next.push_back(std::move(areas_[n]));
      areas_ = std::move(next);
      continue;
    }
    if (areas_.size() > next.size()) notes({follow_note::kind::area_gone, areas_[next.size()].kind, 0});
    areas_ = std::move(next);
    return result;
  }
  return result;
}

}  // namespace kwz
