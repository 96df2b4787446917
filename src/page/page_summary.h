// The figures of the HTML page, gathered in the walk: per DATA area a time grid of buckets that
// holds, per chosen channel, the exact minimum, maximum and count of its values and its statuses
// by kind; per channel its figures (values, minimum, maximum, an exact mean, first and last time,
// statuses) and for text and timestamp values the first distinct values met; per file the first
// diagnostics and alarms. Memory is bounded by the grid's size and the caps below, never by the
// record count.
//
// Every figure is the same whichever way the records are grouped, so that a page made by
// several workers is byte for byte the page of one: the state of a worker's batch merges into
// the printer's in the walk's order, and each merge is exact.
//
// - Buckets have widths of 2^k microseconds aligned to 0 (bucket = t >> k). k is the smallest
//   that keeps the span from the smallest to the largest bucket of the area within `limit`
//   buckets: any part of the records needs a k no larger than the whole's, and a grid at k
//   merges into one at a larger k by joining neighbours, exactly. The printer's grid is a ring
//   of `limit` slots per channel; a batch keeps only the buckets its records fall in (one run of
//   records: far fewer than `limit` where many records share a bucket, at most one per record),
//   so that its memory follows its records, not the area's grid. The chart then joins runs of
//   neighbouring buckets into at most chart_buckets_max (chart_groups), so that the page holds
//   nearly that many whatever the span; the grid is fine enough (limit 8,192) for the runs to
//   differ by at most a bucket.
// - Sums are exact: floats and integers in a fixed-point integer of 2^-149 units (a float is
//   m * 2^q with q >= -149), durations in a 128-bit count of microseconds; the mean divides once.
// - NaN and infinities are counted apart ("non-finite"), and kept out of the values, the
//   minimum, the maximum and the mean; in the chart they are a gap like a status. -0.0 counts
//   as 0.0 in the minimum and maximum.
// - Distinct values: a batch keeps all of its own values in the order met (a batch holds one run
//   of records, so that is bounded), and the merge appends them in order to the first
//   distinct_limit; so the list, the counts and the number of others are those of one walk.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "logfile/log_events.h"
#include "logfile/problem.h"
#include "logfile/time_text.h"
#include "output/recording.h"

namespace kwz {

// How many alarms and diagnostics a file's page lists, and distinct values a channel's.
inline constexpr std::size_t alarm_rows_max = 10000;
inline constexpr std::size_t problem_rows_max = 10000;
inline constexpr std::size_t distinct_limit = 100;
// Buckets per channel in the walk, and the cells (buckets times channels) of one area: an area
// of many channels gets fewer buckets (a power of two, at least bucket_limit_min). The chart
// shows at most chart_buckets_max per channel.
inline constexpr std::uint32_t bucket_limit_max = 8192;
inline constexpr std::uint32_t bucket_limit_min = 16;
inline constexpr std::size_t area_cells_max = std::size_t{1} << 18;
inline constexpr std::uint32_t chart_buckets_max = 2000;
std::uint32_t bucket_limit_for(std::size_t channels);

// The chart's bucket of grid bucket b of a span from lo of `span` buckets: runs of neighbours
// joined into at most chart_buckets_max, in order.
inline std::uint64_t chart_group(std::uint64_t b, std::uint64_t lo, std::uint64_t span) {
  return span <= chart_buckets_max ? b - lo : (b - lo) * chart_buckets_max / span;
}

// What a datapoint holds when it holds no value the chart draws, as the page counts them.
enum class status_class : std::uint8_t {
  not_yet_set,    // status 2
  overrange,      // 3
  underrange,     // 4
  ref_error,      // 7
  discontinuity,  // 11
  other,          // an unlisted status or type
  non_finite,     // a float that is NaN or infinite
};
inline constexpr std::size_t status_classes = 7;
std::string_view status_class_name(status_class c);

// An exact sum of floats and integers: a two's-complement fixed-point number of 2^-149 units
// in 384 bits (floats reach 2^128, so it holds 2^100 of the largest before it could overflow).
class exact_sum {
 public:
  void add(float finite_value);
  void add(std::int64_t value);
  void add(const exact_sum& other);
  // This sum divided by count (> 0), as a double: the quotient is exact to 2^-149 and then
  // rounded once to the double nearest below or at it.
  double divided_by(std::uint64_t count) const;

 private:
  static constexpr std::size_t words = 6;
  void add_magnitude(std::uint64_t magnitude, unsigned shift, bool negative);
  std::array<std::uint64_t, words> w_{};
};

// A channel's figures over an area.
struct channel_figures {
  std::uint64_t values = 0;   // datapoints with a value: finite numbers, texts, timestamps
  std::uint64_t numbers = 0;  // of them the finite numbers (floats, integers, durations)
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  exact_sum sum;                   // floats and integers
  unsigned __int128 duration_us = 0;  // durations
  bool has_time = false;
  std::uint64_t first_time = 0, last_time = 0;  // of the first and last record with a value
  std::array<std::uint64_t, status_classes> statuses{};

  // The mean of the numbers (NaN when there are none).
  double mean() const;
  void merge(const channel_figures& later);
};

// The first distinct text or timestamp values met, with their counts, and the number of others.
struct distinct_values {
  struct entry {
    std::string key;  // 't' and the text's bytes, or 's' and the timestamp's 8 bytes big-endian
    std::uint64_t count = 0;
  };
  std::vector<entry> entries;  // in the order met; an entry of count 0 was never taken
  std::unordered_map<std::string, std::size_t> index;
  std::uint64_t others = 0;
  std::size_t last = SIZE_MAX;  // the entry of the latest value, for runs of one value
};

// The memory of a grid: its lists carved one after another out of blocks of a pool that the
// files of a run share, and all given back at once (the printer's when the area has been
// written, a batch's when its split ends; a list that grows leaves its old room behind till
// then). So the grids of files walked one after another on many threads reuse the same blocks,
// rather than each thread's heap keeping what its latest file freed.
class grid_arena {
 public:
  explicit grid_arena(std::shared_ptr<block_pool> pool) : pool_(std::move(pool)) {}
  grid_arena(const grid_arena&) = delete;
  grid_arena& operator=(const grid_arena&) = delete;
  ~grid_arena() { reset(); }

  void* carve(std::size_t bytes);
  // Every block given back: the lists carved before must be gone or never used again.
  void reset();
  std::size_t bytes() const { return bytes_; }
  const std::shared_ptr<block_pool>& pool() const { return pool_; }

 private:
  std::shared_ptr<block_pool> pool_;
  std::vector<block_pool::block> blocks_;
  std::vector<std::unique_ptr<char[]>> large_;  // lists larger than a block, each its own
  std::size_t used_ = block_pool::block_size;   // of the latest block
  std::size_t bytes_ = 0;
};

// The allocator of the grid's lists: the arena's (freed with it), or without one the heap's.
template <typename T>
struct grid_allocator {
  using value_type = T;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  grid_arena* arena = nullptr;

  grid_allocator() = default;
  explicit grid_allocator(grid_arena* a) : arena(a) {}
  template <typename U>
  grid_allocator(const grid_allocator<U>& other) : arena(other.arena) {}  // NOLINT(google-explicit-constructor)
  T* allocate(std::size_t n) {
    return static_cast<T*>(arena != nullptr ? arena->carve(n * sizeof(T)) : ::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) {
    if (arena == nullptr) ::operator delete(p);
  }
  template <typename U>
  bool operator==(const grid_allocator<U>& other) const {
    return arena == other.arena;
  }
};
template <typename T>
using grid_list = std::vector<T, grid_allocator<T>>;

// A chosen channel's buckets: in the printer's grid slot b & (limit - 1) holds bucket b of the
// area's span, which is never wider than limit; in a batch's, slot i holds its ith bucket met.
// Slots that hold no bucket are empty. Each list is made when the channel first needs it: the
// numbers' when a number is met, a kind's count of statuses when a status of that kind is. The
// numbers' extremes are floats while every number met is one exactly (a float channel's always
// are), else doubles (`wide`): the same values, in half the room.
struct channel_series {
  bool wide = false;
  grid_list<float> min32, max32;
  grid_list<double> min64, max64;
  grid_list<std::uint32_t> values;
  std::array<grid_list<std::uint32_t>, status_classes> statuses;

  bool has_numbers() const { return !values.empty(); }
  double min_at(std::size_t slot) const { return wide ? min64[slot] : min32[slot]; }
  double max_at(std::size_t slot) const { return wide ? max64[slot] : max32[slot]; }
  // A slot's statuses of every kind.
  std::uint64_t statuses_at(std::size_t slot) const;
  // f(min, max) with the lists of the extremes, as floats or as doubles.
  template <typename F>
  void extremes(F f) {
    if (wide) {
      f(min64, max64);
    } else {
      f(min32, max32);
    }
  }
};

// The bytes the page's figures hold, counted by the printer's and its batches' grids as they
// take and give back memory (and by the chart being written), and the most they held at once.
class figure_tally {
 public:
  void add(std::size_t bytes);
  void remove(std::size_t bytes) { now_.fetch_sub(bytes, std::memory_order_relaxed); }
  std::size_t peak() const { return peak_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::size_t> now_{0}, peak_{0};
};

struct alarm_row {
  std::uint64_t time = 0;
  std::uint32_t slot = 0;
  std::uint64_t position = 0;
  std::uint8_t number = 0, transition = 0;
  std::string text;
};

// Rows kept up to a limit, and how many more there were.
template <typename Row>
struct capped_rows {
  std::vector<Row> rows;
  std::uint64_t more = 0;
};

// What an area's records are gathered against: the chosen channels of its data header.
struct area_setup {
  bool data = false;
  std::vector<std::int32_t> slot_of_channel;  // table index -> index among the chosen, or -1
  std::size_t chosen = 0;
  std::uint32_t limit = bucket_limit_max;  // a power of two
  area_clock clock;                        // the area's times are gathered in this clock
};

// The gathered state: a printer's (distinct values up to distinct_limit, rows up to their
// limits, the grid a ring) or a batch's (every distinct value of its records, the grid the
// buckets its records fall in). Records go in through data_record and alarm_record; a batch's
// state merges into the printer's with merge_from. The grids' bytes are counted in `tally`.
class page_records {
 public:
  // A printer's, its grid in blocks of `pool`.
  page_records(std::shared_ptr<figure_tally> tally, std::shared_ptr<block_pool> pool)
      : tally_(std::move(tally)), arena_(std::move(pool)) {}
  // A batch of the printer's current area: its setup and the grid's k, nothing gathered.
  page_records(std::shared_ptr<figure_tally> tally, const page_records& printer);
  // Its lists' allocator, its arena's.
  template <typename T>
  grid_allocator<T> lists() {
    return grid_allocator<T>(&arena_);
  }
  page_records(const page_records&) = delete;
  page_records& operator=(const page_records&) = delete;
  ~page_records();

  // A new area; the grid and channel state are emptied, the rows kept (they are the file's).
  void begin_area(const area_setup& setup);
  // The grid's memory given back once the area is written; the figures stay until the next.
  void release_grid();
  // Empties what a batch gathered, after its merge, keeping the setup; the grid starts again at
  // the larger of its k and at_least_k (the printer's, which no later record undoes).
  void clear_gathered(int at_least_k);
  // The file's rows emptied, for the next file.
  void clear_rows();

  void data_record(std::span<const std::uint8_t> record, const data_header& h, record_place place);
  void alarm_record(std::span<const std::uint8_t> record, record_place place);
  // A diagnostic of the walk itself (not of a record), in the walk's order.
  void walk_problem(const problem& p);

  // Takes what the batch `later` gathered, which came after everything here, and leaves it as
  // it was.
  void merge_from(const page_records& later);

  const area_setup& setup() const { return setup_; }
  // The bytes of the grid's lists, indexes and scratch space.
  std::size_t grid_bytes() const { return tallied_; }
  // The kinds of status whose counts the grid has made lists for in the area, a bit each.
  unsigned kinds_met() const { return kinds_met_; }
  int k() const { return k_; }
  bool has_records() const { return has_span_; }
  std::uint64_t lo() const { return lo_; }
  std::uint64_t hi() const { return hi_; }
  // The printer's slot of a bucket of the span.
  std::size_t slot(std::uint64_t bucket) const { return static_cast<std::size_t>(bucket & (setup_.limit - 1)); }
  const std::vector<channel_series>& series() const { return series_; }
  const std::vector<channel_figures>& figures() const { return figures_; }
  const std::vector<distinct_values>& distinct() const { return distinct_; }
  const capped_rows<met_problem>& problems() const { return problems_; }
  const capped_rows<alarm_row>& alarms() const { return alarms_; }

 private:
  friend class page_record_visitor;

  // Puts time t into the grid (coarsening as needed) and returns its slot; does not allocate
  // (a batch has made room for one more bucket first).
  std::size_t place(std::uint64_t t);
  void coarsen_to(int k);
  void coarsen_ring(int d);
  void coarsen_batch(int d);
  // The slots of each list: the ring's, or the buckets a batch has room for.
  std::size_t slots() const { return batch_ ? cell_room_ : setup_.limit; }
  // Makes sure a channel's lists exist (may throw; leaves empty lists behind).
  void ensure_numbers(std::size_t c);
  // The extremes of channel c as doubles from now on (may throw; leaves them as they were).
  void widen(std::size_t c);
  void ensure_statuses(std::size_t c, status_class k);
  // A batch: room for one more bucket, or for the buckets of n records, which take at most one
  // each (may throw; leaves room behind).
  void room_for_bucket();
  void make_room(std::size_t room);

 public:
  void reserve_buckets(std::size_t n);

 private:
  // A batch's slot of bucket b, which lies in the span: the one it has, or a new one.
  std::size_t batch_slot(std::uint64_t b);
  std::size_t find_bucket(std::uint64_t b) const;  // SIZE_MAX: none
  void index_bucket(std::size_t slot);
  // Counts the grid's bytes (its arena's) in the tally anew.
  void tally_grid();
  // Makes sure a value's entry exists where it will be counted (may throw; leaves an entry of
  // count 0 behind); returns the entry, or SIZE_MAX for one counted among the others.
  std::size_t prepare_distinct(std::size_t c, const std::string& key);
  void add_problem_row(const met_problem& row);

  std::shared_ptr<figure_tally> tally_;
  std::size_t tallied_ = 0;
  grid_arena arena_;  // the lists, indexes and scratch space
  bool batch_ = false;  // keeps every distinct value, and its grid the buckets its records fall in
  area_setup setup_;
  int k_ = 0;
  unsigned kinds_met_ = 0;
  bool has_span_ = false;
  std::uint64_t lo_ = 0, hi_ = 0;  // the span's buckets at k
  std::vector<channel_series> series_;
  std::vector<channel_figures> figures_;
  std::vector<distinct_values> distinct_;
  capped_rows<met_problem> problems_;
  capped_rows<alarm_row> alarms_;
  // A batch's buckets: slot i holds bucket bucket_of_[i] (at k) for i < buckets_, with room
  // for cell_room_; index_ finds a bucket's slot (open addressing, 0 free, else slot + 1);
  // latest_ is the slot of the latest record's bucket.
  grid_list<std::uint64_t> bucket_of_;
  std::size_t buckets_ = 0, cell_room_ = 0;
  grid_list<std::uint32_t> index_;
  std::size_t latest_ = SIZE_MAX;
  // Scratch space made once per area, so that nothing allocates while a record is applied.
  std::vector<datapoint> points_;
  std::vector<std::size_t> entry_of_point_;
  grid_list<double> scratch_real_;  // the printer's, for coarsening its ring
  grid_list<std::uint32_t> scratch_count_;
  std::string key_;
};

// The chart of an area, joined from the page's grid: chart_group joins runs of neighbouring grid
// buckets into at most chart_buckets_max, and the chart has those where a charted channel holds a
// value or a status, in order, each starting at its first such grid bucket. A channel's buckets
// are joined one channel at a time into one buffer, so that the chart holds one channel's, never
// every channel's; what it holds is counted in the page's tally while it lives.
class area_chart {
 public:
  // A chart bucket of one channel: the exact extremes of its values, their count (none: the
  // extremes mean nothing) and its statuses by kind.
  struct bucket {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    std::uint64_t values = 0;
    std::array<std::uint64_t, status_classes> statuses{};
  };

  // The chart of the channels `charted` (indexes among the chosen) of the area `gathered` holds;
  // it must hold records.
  area_chart(const page_records& gathered, std::vector<std::size_t> charted, figure_tally& tally);
  ~area_chart() { tally_.remove(held_); }
  area_chart(const area_chart&) = delete;
  area_chart& operator=(const area_chart&) = delete;

  // The first grid bucket of each of the chart's buckets, in order (times: bucket << k).
  const std::vector<std::uint64_t>& starts() const { return starts_; }
  const std::vector<std::size_t>& charted() const { return charted_; }
  // The buckets of charted channel c, in the order of starts(); valid until the next join.
  const std::vector<bucket>& join(std::size_t c);

 private:
  static constexpr std::uint32_t not_shown = UINT32_MAX;

  const page_records& gathered_;
  std::vector<std::size_t> charted_;
  std::uint64_t lo_ = 0, hi_ = 0, span_ = 0;
  std::vector<std::uint32_t> shown_;  // per chart group its place in starts(), or not_shown
  std::vector<std::uint64_t> starts_;
  std::vector<bucket> buckets_;
  figure_tally& tally_;
  std::size_t held_ = 0;
};

}  // namespace kwz
