// A logger's history from its downloads: the records of many files grouped by the logger that
// wrote them (the serial number of the governing job header), each distinct record once, in
// time order, with what the files cover and what they miss.
//
// Memory stays bounded by what the files hold at once, not by how many there are: a first read
// of every file (on the pool's workers) takes only each logger's times in it (first, last,
// count); then each logger's pieces, ordered by their first time, are read again whole, one at a
// time, and merged into the records still pending; everything older than the next piece's first
// time can no longer meet a record it does not know, and goes out.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "logfile/byte_source.h"
#include "logfile/log_format.h"
#include "logfile/problem.h"
#include "logfile/selection.h"
#include "parallel/work_pool.h"

namespace kwz {

// A data header that outlives the walk that read it: its texts copied, its channel choice kept.
struct kept_header {
  std::deque<std::string> texts;
  data_header header;
  // The keys and the datapoint prefix of every channel: two records are the same only when read
  // with tables of the same signature.
  std::string signature;
};
std::shared_ptr<const kept_header> keep_header(const data_header& h);

// A record of a logger's history: where it was read first, and its bytes as stored.
struct history_record {
  std::uint64_t time = 0;  // the stored clock (or with history_options::utc the instant), microseconds since 1989-01-01
  std::uint32_t file = 0;  // index into the run's files
  std::uint32_t order = 0; // the order the file's walk handed it out
  record_place place;
  bool alarm = false;
  bool comparable = true;  // false: its bytes cannot be read as a record; never the same as another
  std::shared_ptr<const kept_header> header;  // of a data record
  std::string bytes;
};

// One item of a logger's coverage report.
struct coverage_item {
  enum class kind : std::uint8_t {
    file,          // a download: first, last, records, records new in it
    gap,           // consecutive distinct records further apart than the gap: first (before), last (after)
    adds_nothing,  // a download whose every record an earlier one holds
    clock_back,    // the clock stepped back: first (the time before the step), last (after it)
    channels,      // the channel table changed at `first`: detail says how
    zone,          // the zone offset changed: detail, from the download `file`
    conflict,      // records at `first` differ: file/slot and other_file/other_slot
    total,         // first and last record, records read, distinct, share covered
  };
  kind what = kind::file;
  std::uint32_t file = 0, other_file = 0;
  std::uint32_t slot = 0, other_slot = 0;
  std::uint64_t first = 0, last = 0;
  std::uint64_t records = 0, new_records = 0;
  double covered = 0;  // total: the share of the span outside the gaps, 0 to 1
  std::uint64_t gap_us = 0;  // total: the gap the report used (given, or the logger's default)
  std::string detail;   // channels, zone: what changed
};

// What a history hands out, per logger in the order first met: its beginning, its records in
// time order, the diagnostics of its files (as they are merged), its conflicts as met, then its
// coverage items, and its end.
class history_events {
 public:
  virtual ~history_events() = default;
  // named_by_file: the logger's files have no serial number; the logger is the file's name.
  virtual void logger_begin(std::string_view /*logger*/, bool /*named_by_file*/) {}
  virtual void record(const history_record& /*r*/) {}
  // The records that go out together (those older than the next piece's first time), in order:
  // by default each to record(). A consumer may take them whole, to write them elsewhere.
  virtual void records(std::vector<history_record>&& batch) {
    for (const history_record& r : batch) record(r);
  }
  virtual void file_problem(std::uint32_t /*file*/, const problem& /*p*/) {}
  virtual void conflict(std::string_view /*logger*/, const history_record& /*a*/, const history_record& /*b*/) {}
  virtual void coverage(std::string_view /*logger*/, const coverage_item& /*item*/) {}
  virtual void logger_end() {}
  // A file that could not be opened, before everything else.
  virtual void cannot_open(std::uint32_t /*file*/, const opened_file& /*failure*/) {}
  // True once the consumer wants no more: the history stops.
  virtual bool stopped() const { return false; }
};

// How far a history is, for a watcher on another thread: the files done (every piece of them
// merged, or nothing of them to merge) and the distinct records merged so far. Bumped once per
// file scanned without records and once per piece merged.
struct history_progress {
  std::atomic<std::uint64_t> files{0};
  std::atomic<std::uint64_t> records{0};
};

struct history_options {
  selection chosen;          // areas, window and channels, as the walk takes them
  std::uint64_t gap_us = 0;  // 0: the logger's median interval times gap_default_factor
  bool records = true;       // false: the coverage only (no record bytes kept)
  // Order by the instant rather than the stored clock (--time=utc): a record's time is the stored
  // one minus the offset of the job header that governs it (else `zone`, else none: as stored),
  // so that a logger whose offset changed merges by the instant; every time the history hands
  // out (records', the report's) is then that instant.
  bool utc = false;
  std::optional<std::int32_t> zone;
  // Pieces being read at once on the workers, the one the merge waits for among them. One keeps
  // a year of daily downloads of a 100,000-record ring under 64 MiB; each more overlaps a read
  // with the merge and costs about 18 MB (a piece's buffers and its source's window).
  unsigned reads_ahead = 1;
  std::function<opened_file(const std::string& name)> open = open_file_source;
  history_progress* progress = nullptr;  // told how far the history is, unless null
};

// The default gap: one and a half of the logger's median interval, so that a single record
// missing (two intervals) is a gap, while a record late by less than half an interval is not.
inline constexpr std::uint64_t gap_default_times2 = 3;  // the factor, doubled

struct history_outcome {
  bool all_read = true;              // every file opened and read without a read error
  std::vector<bool> channels_found;  // per key of the selection
};

// The history of `files` (names as given), read on the workers of `pool`.
history_outcome read_history(const std::vector<std::string>& files, const history_options& options,
                             history_events& events, work_pool& pool);

}  // namespace kwz
