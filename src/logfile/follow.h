// Following a log file while its logger writes it: each look reads the headers again and hands
// out the records that came since the previous look, in ring order, each completed record once.
//
// A logger writes a record into the slot after the newest, then moves the newest index (and, once
// the ring is full, the oldest). A reader may therefore meet a header between the two, a record
// half written, or a ring that went round faster than the looks. The rules here:
// - a record whose prefix does not read, or whose time lies before the record handed out before it,
//   is held back while it is the newest, and otherwise read again at the next look before it goes
//   out (as it then is: damage that stays is reported like any other);
// - records the writer overwrote before they were read are counted (from the indexes alone while
//   the writer went round the ring less than twice between looks, beyond that from the records'
//   times when the logger writes at a steady rate), and the follow goes on from the oldest record
//   still there;
// - records the writer reached again while a look read them are dropped from that look and
//   counted as overwritten;
// - a look that finds the sections or a header's other fields changed while it read starts again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "logfile/byte_source.h"
#include "logfile/log_events.h"
#include "logfile/log_format.h"
#include "logfile/selection.h"

namespace kwz {

// What a look saw besides records, for its caller to say.
struct follow_note {
  enum class kind : std::uint8_t {
    overwritten,       // `count` records of an area were overwritten before they could be read
    geometry_changed,  // an area's record size, place or capacity changed: followed anew
    area_gone,         // an area the follow had is no longer in the file
    not_a_log_file,    // the file does not open with a container (any more)
  };
  kind what{};
  area_kind area{};
  std::uint64_t count = 0;
};

// Where one record area stood when it was last looked at: the newest record handed out (or seen).
struct followed_area {
  area_kind kind{};
  std::uint64_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t bytes_per_record = 0;
  bool has_last = false;  // a record has been handed out or seen
  std::uint32_t last_slot = 0;
  std::vector<std::uint8_t> last;  // its bytes
  bool held = false;               // the record after it was held back at the previous look
  std::uint32_t held_slot = 0;
};

// A consumer of the walk that passes every event on to another and notes where each walked area
// stood: the state a follow starts from after a dump, so that no record the dump wrote goes out
// again. The newest record of an area that does not fit (a prefix that does not read, a time
// before the record ahead of it: perhaps still being written) is held back for the follow's first
// look. Also notes whether a record reached the window's end. Records must come to it in order
// (a walk without a hand-off).
class follow_tap final : public log_events_relay {
 public:
  // The window of each area is the selection's for the area's offset (selection::window_for).
  follow_tap(log_events& to, const selection& chosen) : log_events_relay(to), chosen_(chosen) {}

  void area_begin(const area_info& a) override;
  void data_record_read(std::span<const std::uint8_t> record, const data_header& header, record_place place) override;
  void alarm_record_read(std::span<const std::uint8_t> record, record_place place) override;

  // After the walk: the bytes of each area's newest record that did not go out (outside the
  // window), read as they stand.
  void note_newest(const byte_source& source);
  // The areas as the walk left them, in file order.
  std::vector<followed_area> areas() const { return areas_; }
  bool reached_end() const { return reached_end_; }

 private:
  bool pass(std::span<const std::uint8_t> record, record_place place);

  const selection& chosen_;
  std::vector<followed_area> areas_;
  std::vector<time_window> windows_;  // per area
  std::vector<std::uint32_t> newest_;  // per area, the newest slot (UINT32_MAX: no records)
  bool reached_end_ = false;
};

// How one look went.
struct look_result {
  bool readable = true;           // the file could be read as a log file
  std::uint64_t records = 0;      // records handed out
  bool reached_end = false;       // a record reached the window's end: the follow is over
  bool header_changed = false;    // a data header other than the one before is now in effect
};

class ring_follower {
 public:
  // `chosen`: the areas, the window and the channels, as for the walk.
  explicit ring_follower(const selection& chosen) : chosen_(chosen) {}

  // Starts from where a dump left the areas (follow_tap::areas), or with none: then the first look
  // hands out every record there is.
  void start_from(std::vector<followed_area> areas) { areas_ = std::move(areas); }
  // Forgets every area: the next look hands out every record (a file replaced by a new one).
  void forget() {
    areas_.clear();
    header_.reset();
  }
  // Takes the areas as they stand without handing out any record (a follow of new records only).
  void skip_existing(const byte_source& source);

  // One look: the records new since the previous look go to `to`, each note to `notes`; a new data
  // header in effect goes to `header_changed` before the records decoded with it. Stops handing
  // out records once `stopped` says so.
  look_result look(const byte_source& source, record_events& to, const std::function<void(const follow_note&)>& notes,
                   const std::function<void(const data_header&)>& header_changed = {},
                   const std::function<bool()>& stopped = {});

  // The data header records are decoded with now, if any.
  const data_header* current_header() const;

 private:
  struct owned_header;
  struct scanned_area;
  struct scan;

  bool scan_file(const byte_source& source, scan& into);
  bool same_layout(const scan& a, const scan& b) const;
  bool whole_oldest(const byte_source& source, const scanned_area& a, const followed_area& f) const;

  const selection& chosen_;
  std::vector<followed_area> areas_;
  std::shared_ptr<owned_header> header_;  // the data header in effect at the previous look
};

}  // namespace kwz
