/*
 * Turns a file's records into what its page shows: grids over time of each chosen channel's
 * extremes and counts, exact figures, distinct values, problem rows and alarm rows. The decoder
 * hands a record's datapoints to a visitor, which first makes all the room they need and then adds
 * them, so a failed allocation loses no earlier state. The printer keeps its grid as a ring
 * indexed by bucket number, while a batch keeps only the buckets it met, in a compact hashed
 * table. Both use buckets of 2^k time units counted from time zero and raise k as the span grows,
 * so merge_from can line them up with shifts alone. Batches must be merged in record order, and
 * begin_area must come before an area's records. Once gathered, area_chart joins the ring's
 * buckets into the groups drawn.
 */
#include "page/page_summary.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "logfile/record_decoder.h"
#include "report/messages.h"

namespace kwz {

// Halving keeps a power of two a power of two, which the ring needs because it masks bucket
// numbers with limit - 1. With very many channels the minimum wins, and the cells may then pass
// area_cells_max.
std::uint32_t bucket_limit_for(std::size_t channels) {
  std::uint32_t limit = bucket_limit_max;
  while (limit > bucket_limit_min && std::size_t{limit} * channels > area_cells_max) limit /= 2;
  return limit;
}

namespace {

// The statuses that carry no value, in the order of their classes: the page names them as the
// other forms do (status_name).
constexpr std::uint8_t named_statuses[] = {2, 3, 4, 7, 11};
// A class's value is its index in the table, so `other` has to follow directly after the last
// named status. A status added in one place alone stops the build here.
static_assert(static_cast<std::size_t>(status_class::other) == std::size(named_statuses));

// Status 7 stands at index 3 and so gives class 3; a status missing from the table is counted
// under `other`.
status_class class_of_status(std::uint8_t status) {
  for (std::size_t k = 0; k < std::size(named_statuses); ++k) {
    if (named_statuses[k] == status) return static_cast<status_class>(k);
  }
  return status_class::other;
}

}  // namespace

// The inverse of class_of_status for the named classes; the remaining two have no single status to
// be named by.
std::string_view status_class_name(status_class c) {
  const auto k = static_cast<std::size_t>(c);
  if (k < std::size(named_statuses)) return status_name(named_statuses[k]);
  return c == status_class::non_finite ? "non-finite" : "other";
}

namespace {

// The value a datapoint of a number kind charts, and whether a float holds it exactly (each is
// within a float's range: integers of 32 bits, durations under 2^64 microseconds).
double number_of(const datapoint& d) {
  // Durations are charted in seconds: 1500000 microseconds give 1.5. The 0 for other kinds is a
  // filler, as prepare and apply ask only for integers and durations.
  switch (d.kind) {
    case value_kind::real: return static_cast<double>(d.real());
    case value_kind::integer: return static_cast<double>(d.integer());
    case value_kind::duration: return static_cast<double>(d.time_us()) / 1e6;
    default: return 0;
  }
}
// Tests by a round trip: 16777217 comes back from a float as 16777216, so it needs a double, while
// 1.5 comes back unchanged.
bool is_float(double v) { return static_cast<double>(static_cast<float>(v)) == v; }

// Room for one more row without a reallocation on the way: grows as push_back would.
template <typename T>
void make_room(std::vector<T>& v) {
  // Doubling keeps the cost of many appends low; reserving only size + 1 would reallocate on
  // nearly every row.
  if (v.size() == v.capacity()) v.reserve(v.empty() ? 16 : 2 * v.size());
}

// Neutral values: the first number replaces them in std::min and std::max, and joining an empty
// slot changes nothing.
constexpr double empty_min = std::numeric_limits<double>::infinity();
constexpr double empty_max = -std::numeric_limits<double>::infinity();

}  // namespace

// ---- exact_sum

void exact_sum::add_magnitude(std::uint64_t magnitude, unsigned shift, bool negative) {
  // The sum is one wide two's complement integer, lowest word first, whose bit 0 weighs 2^-149.
  // The magnitude may straddle two words: a shift of 149 starts at bit 21 of word 2, and what
  // overflows goes to word 3.
  const std::size_t i = shift / 64;
  const unsigned b = shift % 64;
  const std::uint64_t lo = magnitude << b;
  // Shifting a 64-bit value by 64 is undefined, so a shift on a word boundary needs its own case.
  const std::uint64_t hi = b == 0 ? 0 : magnitude >> (64 - b);
  if (!negative) {
    unsigned __int128 carry = 0;
    for (std::size_t j = i; j < words; ++j) {
      const std::uint64_t part = j == i ? lo : (j == i + 1 ? hi : 0);
      // Past the two words touched only a carry can change anything, so the loop ends as soon as
      // there is none.
      if (j > i + 1 && carry == 0) break;
      const unsigned __int128 s = static_cast<unsigned __int128>(w_[j]) + part + carry;
      w_[j] = static_cast<std::uint64_t>(s);
      carry = s >> 64;
    }
  } else {
    // A result below zero borrows through to the top word and leaves its high bit set, which
    // divided_by reads as the sign.
    std::uint64_t borrow = 0;
    for (std::size_t j = i; j < words; ++j) {
      const std::uint64_t part = j == i ? lo : (j == i + 1 ? hi : 0);
      if (j > i + 1 && borrow == 0) break;
      const unsigned __int128 d = static_cast<unsigned __int128>(w_[j]) - part - borrow;
      w_[j] = static_cast<std::uint64_t>(d);
      // A difference below zero wraps in 128 bits and fills the high half with ones, so a nonzero
      // high half means a borrow.
      borrow = static_cast<std::uint64_t>(d >> 64) != 0 ? 1 : 0;
    }
  }
}

// The value must be finite: the exponent 255 of an infinity or NaN would be added as if it were an
// ordinary number. For 1.0f, biased is 127 and m is 2^23, added at shift 126, which is bit 149,
// the place of 2^0.
void exact_sum::add(float finite_value) {
  const auto bits = std::bit_cast<std::uint32_t>(finite_value);
  const std::uint32_t biased = (bits >> 23) & 0xff;
  const std::uint32_t fraction = bits & 0x7fffff;
  // m * 2^q with q = biased - 150 (normal) or -149 (subnormal): m's lowest bit lies at bit
  // q + 149 of the fixed point.
  const std::uint64_t m = biased == 0 ? fraction : (fraction | 0x800000u);
  if (m == 0) return;
  // Subnormals and the smallest normal exponent share the same scale, so both use shift 0.
  add_magnitude(m, biased == 0 ? 0 : biased - 1, (bits >> 31) != 0);
}

void exact_sum::add(std::int64_t value) {
  if (value == 0) return;
  // Negated as unsigned, so that the lowest 64-bit integer gives 2^63 instead of overflowing.
  const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // Bit 149 weighs 2^0, so integers and floats share one sum without rounding.
  add_magnitude(magnitude, 149, value < 0);
}

// Two's complement needs no case for signs, and the carry out of the top word is rightly dropped:
// -1 plus 1 gives 0. As the addition is exact, splitting the records into batches does not change
// the sum.
void exact_sum::add(const exact_sum& other) {
  unsigned __int128 carry = 0;
  for (std::size_t j = 0; j < words; ++j) {
    const unsigned __int128 s = static_cast<unsigned __int128>(w_[j]) + other.w_[j] + carry;
    w_[j] = static_cast<std::uint64_t>(s);
    carry = s >> 64;
  }
}

// Long division of the magnitude, a word at a time from the top, with rounding left to the end.
// `count` must not be 0; mean() checks that first.
double exact_sum::divided_by(std::uint64_t count) const {
  std::array<std::uint64_t, words> m = w_;
  const bool negative = (m[words - 1] >> 63) != 0;
  if (negative) {  // two's complement: invert and add one
    unsigned __int128 carry = 1;
    for (std::uint64_t& x : m) {
      const unsigned __int128 s = static_cast<unsigned __int128>(~x) + carry;
      x = static_cast<std::uint64_t>(s);
      carry = s >> 64;
    }
  }
  std::array<std::uint64_t, words> q{};
  unsigned __int128 rest = 0;
  for (std::size_t j = words; j-- > 0;) {
    // `rest` is below `count`, so the quotient of this step fits in 64 bits.
    const unsigned __int128 current = (rest << 64) | m[j];
    q[j] = static_cast<std::uint64_t>(current / count);
    rest = current % count;
  }
  std::size_t top = words;
  while (top > 0 && q[top - 1] == 0) --top;
  // A quotient smaller than the lowest bit of the fixed point becomes a zero that keeps the sum's
  // sign.
  if (top == 0) return negative ? -0.0 : 0.0;
  const std::size_t j = top - 1;
  const int lead = std::countl_zero(q[j]);
  // Gathers the 64 leading bits of the quotient. For a quotient of 1, word 2 has bit 21 set, so
  // lead is 42, head is 2^63 and the exponent is 128 - 42 - 149 = -63. The test of lead below
  // avoids a shift by 64.
  std::uint64_t head = q[j] << lead;
  if (lead > 0 && j > 0) head |= q[j - 1] >> (64 - lead);
  const int exponent = static_cast<int>(64 * j) - lead - 149;
  const double magnitude = std::ldexp(static_cast<double>(head), exponent);
  return negative ? -magnitude : magnitude;
}

// ---- channel_figures

double channel_figures::mean() const {
  // Keeps a division by zero out of the code below, and NaN tells "no numbers" from a mean of 0.
  if (numbers == 0) return std::numeric_limits<double>::quiet_NaN();
  const double of_sum = sum.divided_by(numbers);
  // Durations are summed apart in whole microseconds, while numbers counts every kind; the two
  // partial means, both over the same count, therefore add up to the mean.
  if (duration_us == 0) return of_sum;
  // Whole part and remainder are converted separately: 10 us over 3 numbers give 3 + 1/3 us, added
  // as seconds.
  const unsigned __int128 whole = duration_us / numbers;
  const unsigned __int128 rest = duration_us % numbers;
  const double us = static_cast<double>(whole) + static_cast<double>(rest) / static_cast<double>(numbers);
  return of_sum + us / 1e6;
}

// `later` must hold records that follow these, since the first time is kept and the last one
// replaced without comparing them.
void channel_figures::merge(const channel_figures& later) {
  values += later.values;
  numbers += later.numbers;
  min = std::min(min, later.min);
  max = std::max(max, later.max);
  sum.add(later.sum);
  duration_us += later.duration_us;
  if (later.has_time) {
    if (!has_time) first_time = later.first_time;
    last_time = later.last_time;
    has_time = true;
  }
  for (std::size_t i = 0; i < status_classes; ++i) statuses[i] += later.statuses[i];
}

// ---- figure_tally, channel_series

void figure_tally::add(std::size_t bytes) {
  // fetch_add returns the total before the addition, so `now` is the total this very call brought
  // about, whatever other threads add meanwhile.
  const std::size_t now = now_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  for (std::size_t peak = peak_.load(std::memory_order_relaxed); now > peak;) {
    // A failed exchange loads the current peak into `peak`, so the loop either tries again or ends
    // because another thread has recorded a higher one.
    if (peak_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) break;
  }
}

std::uint64_t channel_series::statuses_at(std::size_t slot) const {
  std::uint64_t n = 0;
  // A kind of status the channel never met has no list at all and must not be indexed.
  for (const grid_list<std::uint32_t>& kind : statuses) {
    if (!kind.empty()) n += kind[slot];
  }
  return n;
}

namespace {

// Joins slot `from` of each of the series' lists into slot `to`, and empties `from`.
void move_slot(channel_series& s, std::size_t from, std::size_t to) {
  // The two slots must differ, because `from` is emptied after the join and the joined data would
  // go with it.
  if (s.has_numbers()) {
    s.extremes([&](auto& min, auto& max) {
      min[to] = std::min(min[to], min[from]);
      max[to] = std::max(max[to], max[from]);
      min[from] = empty_min;
      max[from] = empty_max;
    });
    s.values[to] += s.values[from];
    s.values[from] = 0;
  }
  for (grid_list<std::uint32_t>& kind : s.statuses) {
    if (kind.empty()) continue;
    kind[to] += kind[from];
    kind[from] = 0;
  }
}

// The place in a batch's index where bucket b's search starts.
std::size_t index_start(std::uint64_t b, std::size_t mask) {
  // The multiplication spreads neighbouring bucket numbers over the index, so that a run of them
  // does not pile up in one stretch. The mask must be a power of two less one.
  return static_cast<std::size_t>((b * 0x9e3779b97f4a7c15ull) >> 40) & mask;
}

}  // namespace

// ---- grid_arena

void* grid_arena::carve(std::size_t bytes) {
  constexpr std::size_t align = alignof(std::max_align_t);
  // Rounds up so that the next piece starts aligned too: with an alignment of 16, 20 bytes take
  // 32.
  bytes = (bytes + align - 1) / align * align;
  // A piece larger than a block cannot come from the pool and gets an allocation of its own, freed
  // in reset.
  if (bytes > block_pool::block_size) {
    std::unique_ptr<char[]> own(new char[bytes]);
    large_.push_back(std::move(own));
    bytes_ += bytes;
    return large_.back().get();
  }
  // reset sets used_ to a full block, so the first piece always acquires one. What is left of the
  // previous block stays unused, and bytes_ counts blocks whole.
  if (bytes > block_pool::block_size - used_) {
    blocks_.push_back(pool_->acquire());
    used_ = 0;
    bytes_ += block_pool::block_size;
  }
  char* at = blocks_.back().get() + used_;
  used_ += bytes;
  return at;
}

// Pieces are given back only all together, so every list carved from the arena is dead after this
// and must not be read again.
void grid_arena::reset() {
  for (block_pool::block& b : blocks_) pool_->give(std::move(b));
  blocks_.clear();
  large_.clear();
  // Marks the current block as full; otherwise the next carve would look for the last block of an
  // empty list.
  used_ = block_pool::block_size;
  bytes_ = 0;
}

// ---- page_records: the grid

page_records::page_records(std::shared_ptr<figure_tally> tally, const page_records& printer)
    : tally_(std::move(tally)), arena_(printer.arena_.pool()), batch_(true) {
  // begin_area sets k_ to 0, so the printer's level is taken over afterwards. Starting at that
  // level spares the batch from gathering finer buckets than the printer can still take.
  begin_area(printer.setup_);
  k_ = printer.k_;
}

// The tally is shared and outlives this object's share, so that share has to be taken out again.
page_records::~page_records() { tally_->remove(tallied_); }

// Only the difference since the last call goes to the shared tally; call this after any change to
// the arena, or the peak misses it.
void page_records::tally_grid() {
  const std::size_t bytes = arena_.bytes();
  if (bytes > tallied_) {
    tally_->add(bytes - tallied_);
  } else {
    tally_->remove(tallied_ - bytes);
  }
  tallied_ = bytes;
}

void page_records::begin_area(const area_setup& setup) {
  setup_ = setup;
  k_ = 0;
  kinds_met_ = 0;
  has_span_ = false;
  lo_ = hi_ = 0;
  // The lists lie in the arena's memory, so they are dropped before it is reset.
  series_.clear();
  scratch_real_ = {};
  scratch_count_ = {};
  arena_.reset();
  // Each series starts without lists; they are made when a channel first shows a number or a
  // status, so silent channels cost no slots.
  series_.resize(setup_.chosen);
  figures_.assign(setup_.chosen, {});
  distinct_.assign(setup_.chosen, {});
  bucket_of_ = grid_list<std::uint64_t>(lists<std::uint64_t>());
  index_ = grid_list<std::uint32_t>(lists<std::uint32_t>());
  buckets_ = cell_room_ = 0;
  // No slot number is below buckets_ here, which turns off the shortcut in batch_slot.
  latest_ = SIZE_MAX;
  points_.clear();
  points_.reserve(setup_.chosen);
  entry_of_point_.clear();
  entry_of_point_.reserve(setup_.chosen);
  // Only coarsen_ring uses the scratch lists. Making them now means that coarsening allocates
  // nothing, so it cannot fail halfway through adding a record.
  if (setup_.data && !batch_) {
    scratch_real_ = grid_list<double>(setup_.limit, 0, lists<double>());
    scratch_count_ = grid_list<std::uint32_t>(setup_.limit, 0, lists<std::uint32_t>());
  }
  key_.reserve(1 + 256);
  tally_grid();
}

// Figures, distinct values and rows survive this, so they can still be read. Span and level are
// left as they were, so begin_area has to run before more records are gathered.
void page_records::release_grid() {
  for (channel_series& s : series_) s = {};
  bucket_of_ = grid_list<std::uint64_t>(lists<std::uint64_t>());
  index_ = grid_list<std::uint32_t>(lists<std::uint32_t>());
  buckets_ = cell_room_ = 0;
  latest_ = SIZE_MAX;
  scratch_real_ = {};
  scratch_count_ = {};
  arena_.reset();
  tally_grid();
}

// Empties a batch for reuse while keeping its lists. Only the first buckets_ slots are refilled,
// because the ones beyond are empty already; the printer's ring leaves buckets_ at 0 and would not
// be cleared by this.
void page_records::clear_gathered(int at_least_k) {
  const auto used = static_cast<std::ptrdiff_t>(buckets_);
  for (channel_series& s : series_) {
    if (s.has_numbers()) {
      s.extremes([&](auto& min, auto& max) {
        std::fill_n(min.begin(), used, empty_min);
        std::fill_n(max.begin(), used, empty_max);
      });
      std::fill_n(s.values.begin(), used, 0);
    }
    for (grid_list<std::uint32_t>& kind : s.statuses) {
      if (!kind.empty()) std::fill_n(kind.begin(), used, 0);
    }
  }
  // Index entries are scattered by the hash, so the whole index is cleared, not just its front.
  if (buckets_ > 0) std::fill(index_.begin(), index_.end(), 0);
  buckets_ = 0;
  latest_ = SIZE_MAX;
  has_span_ = false;
  // The level never falls: a batch reused after the printer has coarsened starts at least as
  // coarse as asked.
  k_ = std::max(k_, at_least_k);
  for (channel_figures& f : figures_) f = channel_figures{};
  for (distinct_values& d : distinct_) d = distinct_values{};
  problems_ = {};
  alarms_ = {};
}

void page_records::clear_rows() {
  problems_ = {};
  alarms_ = {};
}

void page_records::coarsen_to(int k) {
  // Joined buckets cannot be split again, so a request for a finer level is ignored.
  if (k <= k_) return;
  if (has_span_) {
    if (batch_) {
      coarsen_batch(k - k_);
    } else {
      coarsen_ring(k - k_);
    }
  }
  k_ = k;
}

void page_records::coarsen_ring(int d) {
  // Bucket b of the old level becomes b >> d: the span 5..9 with d = 1 becomes 2..4, so new_lo is
  // 2 and new_count 3.
  const std::uint64_t lo = lo_, count = hi_ - lo_ + 1;
  const std::uint64_t new_lo = lo >> d, new_count = ((hi_ >> d) - new_lo) + 1;
  const std::uint64_t mask = setup_.limit - 1;
  // Each list's span joined in order into the scratch space at k + d, its slots emptied, then
  // the joined span put back.
  const auto coarsen = [&](auto& list, auto& scratch, auto empty, auto join) {
    // The detour through the scratch space is needed because old and new slots overlap: in a ring
    // of 8 holding buckets 5..12, bucket 5 moves to slot 2, where bucket 10 still lies.
    if (list.empty()) return;
    auto* const slots = list.data();
    auto* const joined = scratch.data();
    if (d == 1) {
      // Neighbours in pairs: buckets 2b and 2b + 1 lie in adjacent slots (the ring's size is
      // even), the pairs one after another but where the ring wraps.
      std::uint64_t b = lo;
      std::uint64_t to = 0;
      // An odd first bucket has its partner below the span, so it moves alone; from here on b is
      // even.
      if ((b & 1) != 0) {
        joined[to++] = slots[b & mask];
        slots[b & mask] = empty;
        ++b;
      }
      while (b + 1 <= hi_) {
        const std::uint64_t at = b & mask;
        // Stops at the end of the span or of the ring, whichever comes first; the outer loop then
        // goes on from slot 0. For 5..9 in a ring of 16, b is 6 here and two pairs remain, 6 with
        // 7 and 8 with 9.
        const std::uint64_t pairs = std::min((hi_ - b + 1) / 2, (mask + 1 - at) / 2);
        for (std::uint64_t p = 0; p < pairs; ++p) {
          const std::uint64_t i = at + 2 * p;
          joined[to + p] = join(slots[i], slots[i + 1]);
          slots[i] = empty;
          slots[i + 1] = empty;
        }
        to += pairs;
        b += 2 * pairs;
      }
      // An even last bucket has its partner beyond the span and moves alone.
      if (b == hi_) {
        joined[to] = slots[b & mask];
        slots[b & mask] = empty;
      }
    } else {
      // Several old buckets join into one here, so the targets have to start from neutral values.
      std::fill_n(joined, new_count, empty);
      for (std::uint64_t j = 0; j < count; ++j) {
        const std::uint64_t i = (lo + j) & mask;
        const std::uint64_t to = ((lo + j) >> d) - new_lo;
        joined[to] = join(joined[to], slots[i]);
        slots[i] = empty;
      }
    }
    // Done only after every old slot is empty, so slots outside the new span stay empty, as later
    // records expect.
    for (std::uint64_t j = 0; j < new_count; ++j) slots[(new_lo + j) & mask] = joined[j];
  };
  const auto lower = [](double a, double b) { return std::min(a, b); };
  const auto higher = [](double a, double b) { return std::max(a, b); };
  const auto sum = [](std::uint32_t a, std::uint32_t b) { return a + b; };
  for (channel_series& s : series_) {
    // The double scratch serves the float lists too, as a float passes through a double unchanged.
    s.extremes([&](auto& min, auto& max) {
      coarsen(min, scratch_real_, empty_min, lower);
      coarsen(max, scratch_real_, empty_max, higher);
    });
    coarsen(s.values, scratch_count_, std::uint32_t{0}, sum);
    for (grid_list<std::uint32_t>& kind : s.statuses) coarsen(kind, scratch_count_, std::uint32_t{0}, sum);
  }
  lo_ >>= d;
  hi_ >>= d;
}

void page_records::coarsen_batch(int d) {
  // Each bucket in the order met goes to the slot of its neighbour at k + d where an earlier
  // one has it, or to the next slot kept: the slots kept stay at the front, the rest empty.
  std::fill(index_.begin(), index_.end(), 0);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < buckets_; ++i) {
    // Buckets met as 6, 9, 7 become 3, 4, 3 with d = 1: the third joins slot 0 and two slots are
    // kept. `kept` never passes i, so writing bucket_of_ overwrites only entries already read.
    const std::uint64_t b = bucket_of_[i] >> d;
    std::size_t to = find_bucket(b);
    if (to == SIZE_MAX) {
      to = kept++;
      bucket_of_[to] = b;
      index_bucket(to);
    }
    if (to != i) {
      for (channel_series& s : series_) move_slot(s, i, to);
    }
  }
  buckets_ = kept;
  // Slots have been renumbered, so the remembered one may belong to another bucket.
  latest_ = SIZE_MAX;
  lo_ >>= d;
  hi_ >>= d;
}

namespace {

// The smallest k >= from at which buckets lo..hi (at level `at`) span fewer than limit buckets.
int level_for(std::uint64_t lo, std::uint64_t hi, int at, int from, std::uint32_t limit) {
  // With a limit of 256, buckets 0..1000 need two more levels: 500 is still too far apart, 250 is
  // not. A distance below the limit gives each bucket a ring slot of its own.
  int k = from;
  while (((hi >> (k - at)) - (lo >> (k - at))) >= limit) ++k;
  return k;
}

}  // namespace

// Finds the slot for time t, coarsening first if the span would outgrow the limit. It allocates
// nothing; a batch needs room_for_bucket called beforehand.
std::size_t page_records::place(std::uint64_t t) {
  std::uint64_t b = t >> k_;
  if (!has_span_) {
    has_span_ = true;
    lo_ = hi_ = b;
  } else if (b < lo_ || b > hi_) {
    const std::uint64_t lo = std::min(lo_, b), hi = std::max(hi_, b);
    // Has to happen before lo_ and hi_ are widened, because coarsening moves exactly the buckets
    // of the old span.
    coarsen_to(level_for(lo, hi, k_, k_, setup_.limit));
    // The level may have risen, and lo_ and hi_ with it, so the bucket is worked out again before
    // the two are compared.
    b = t >> k_;
    lo_ = std::min(lo_, b);
    hi_ = std::max(hi_, b);
  }
  return batch_ ? batch_slot(b) : slot(b);
}

std::size_t page_records::find_bucket(std::uint64_t b) const {
  if (index_.empty()) return SIZE_MAX;
  const std::size_t mask = index_.size() - 1;
  // Linear probing. At least half of the index is free (make_room), so the search always meets a 0
  // and ends.
  for (std::size_t h = index_start(b, mask);; h = (h + 1) & mask) {
    const std::uint32_t e = index_[h];
    if (e == 0) return SIZE_MAX;
    if (bucket_of_[e - 1] == b) return e - 1;
  }
}

// The bucket must not be in the index yet, and bucket_of_ must already hold its number.
void page_records::index_bucket(std::size_t slot) {
  const std::size_t mask = index_.size() - 1;
  std::size_t h = index_start(bucket_of_[slot], mask);
  while (index_[h] != 0) h = (h + 1) & mask;
  // Stored as slot + 1, since 0 marks a free place.
  index_[h] = static_cast<std::uint32_t>(slot + 1);
}

std::size_t page_records::batch_slot(std::uint64_t b) {
  // Records close in time tend to share a bucket, and this spares them the search.
  if (latest_ < buckets_ && bucket_of_[latest_] == b) return latest_;
  std::size_t at = find_bucket(b);
  if (at == SIZE_MAX) {
    // Takes the next slot without checking for room, relying on room_for_bucket having run for
    // this record.
    at = buckets_++;
    bucket_of_[at] = b;
    index_bucket(at);
  }
  latest_ = at;
  return at;
}

// A record has one time and so adds at most one bucket; one free slot is enough.
void page_records::room_for_bucket() {
  // The buckets never pass limit, as the span never does.
  if (buckets_ < cell_room_ || cell_room_ >= setup_.limit) return;
  constexpr std::size_t first_room = 64;
  make_room(cell_room_ == 0 ? first_room : 2 * cell_room_);
}

void page_records::reserve_buckets(std::size_t n) {
  if (n > cell_room_ && cell_room_ < setup_.limit) make_room(n);
}

void page_records::make_room(std::size_t wanted) {
  // A room of 100 gives an index of 256 places, the next power of two from 200.
  const std::size_t room = std::min<std::size_t>(setup_.limit, wanted);
  // Made apart, then the lists grown (a list left longer by a failure here is harmless: it
  // holds empty slots), then the index filled and taken.
  grid_list<std::uint32_t> index(std::bit_ceil(2 * room), 0, lists<std::uint32_t>());
  bucket_of_.resize(room);
  for (channel_series& s : series_) {
    if (s.has_numbers()) {
      s.extremes([&](auto& min, auto& max) {
        min.resize(room, empty_min);
        max.resize(room, empty_max);
      });
      s.values.resize(room, 0);
    }
    for (grid_list<std::uint32_t>& kind : s.statuses) {
      if (!kind.empty()) kind.resize(room, 0);
    }
  }
  // Slots keep their numbers when the lists grow, but their places in an index depend on its size,
  // so all are entered anew.
  index_.swap(index);
  for (std::size_t i = 0; i < buckets_; ++i) index_bucket(i);
  // Set last: if a list fails to grow, the old room still holds and the old index is still in use.
  cell_room_ = room;
  tally_grid();
}

void page_records::ensure_numbers(std::size_t c) {
  channel_series& s = series_[c];
  if (s.has_numbers()) return;
  const std::size_t n = slots();
  constexpr float no_min = std::numeric_limits<float>::infinity(), no_max = -no_min;
  // All three lists are made before any is handed over, so a failure leaves the channel without
  // numbers rather than with half its lists.
  grid_list<float> min(n, no_min, lists<float>()), max(n, no_max, lists<float>());
  grid_list<std::uint32_t> values(n, 0, lists<std::uint32_t>());
  // Starts with floats, half the size of doubles, until a value comes that a float cannot hold
  // exactly.
  s.wide = false;
  s.min32 = std::move(min);
  s.max32 = std::move(max);
  s.values = std::move(values);
  tally_grid();
}

// Needs ensure_numbers first. The switch is one way for the area and copies floats into doubles
// without loss, so earlier extremes stay exact.
void page_records::widen(std::size_t c) {
  channel_series& s = series_[c];
  if (s.wide) return;
  grid_list<double> min(s.min32.begin(), s.min32.end(), lists<double>());
  grid_list<double> max(s.max32.begin(), s.max32.end(), lists<double>());
  s.min64 = std::move(min);
  s.max64 = std::move(max);
  s.min32 = grid_list<float>(lists<float>());
  s.max32 = grid_list<float>(lists<float>());
  s.wide = true;
  tally_grid();
}

void page_records::ensure_statuses(std::size_t c, status_class k) {
  grid_list<std::uint32_t>& kind = series_[c].statuses[static_cast<std::size_t>(k)];
  if (!kind.empty()) return;
  kind = grid_list<std::uint32_t>(slots(), 0, lists<std::uint32_t>());
  // html_printer compares this mask after each record to notice that new lists have to be
  // accounted for; class 3 sets bit 8.
  kinds_met_ |= 1u << static_cast<unsigned>(k);
  tally_grid();
}

// Returns the entry for the key, adding it with a count of 0 if it is new. Counting is left to the
// caller, so that what can fail comes before any count changes. SIZE_MAX means the list is full.
std::size_t page_records::prepare_distinct(std::size_t c, const std::string& key) {
  distinct_values& d = distinct_[c];
  // A channel repeating its latest value is answered by one comparison, without a lookup.
  if (d.last != SIZE_MAX && d.entries[d.last].key == key) return d.last;
  if (const auto found = d.index.find(key); found != d.index.end()) return found->second;
  // A batch keeps every value, since it cannot know which ones the printer already lists; the
  // limit is applied when the batch is merged.
  if (!batch_ && d.entries.size() >= distinct_limit) return SIZE_MAX;
  d.entries.push_back({key, 0});
  try {
    d.index.emplace(key, d.entries.size() - 1);
  } catch (...) {
    // Entry and index must agree, so an entry that could not be indexed is taken back.
    d.entries.pop_back();
    throw;
  }
  return d.entries.size() - 1;
}

void page_records::add_problem_row(const met_problem& row) {
  // Past the limit rows are only counted, so a badly damaged file cannot make the page grow
  // without bound.
  if (problems_.rows.size() < problem_rows_max) {
    problems_.rows.push_back(row);
  } else {
    ++problems_.more;
  }
}

// A problem found by the walk belongs to no record, hence the false and the empty place.
void page_records::walk_problem(const problem& p) { add_problem_row({p, false, {}}); }

// ---- page_records: records

// The record decoder's visitor: collects a record's datapoints, then makes room for everything
// they add (what may throw), then adds them (what cannot), so that a lack of memory leaves the
// state as it was before the record, but for empty room.
class page_record_visitor {
 public:
  explicit page_record_visitor(page_records& r) : r_(r) {}

  void diagnostic(const problem& p) {
    make_room(r_.problems_.rows);
    r_.add_problem_row({p, false, {}});
  }

  void data_record_begin(const data_record_head& h) {
    // Converted once here; every datapoint of the record is charted at this time.
    time_ = shown(h.timestamp);
    place_ = {h.slot, h.position};
    // Clearing keeps the capacity, so later records seldom allocate.
    r_.points_.clear();
  }

  void datapoint_value(const datapoint& d) { r_.points_.push_back(d); }

  void data_record_end(record_fault fault, std::uint16_t fault_value) {
    // The order carries the guarantee above: apply writes into lists and entries without checking
    // that they exist.
    prepare(fault);
    apply(fault, fault_value);
  }

  void alarm(const alarm_record& a) {
    // Tested before the row is built, so alarms over the limit cost no copy of their text.
    if (r_.alarms_.rows.size() >= alarm_rows_max) {
      ++r_.alarms_.more;
      return;
    }
    alarm_row row{shown(a.timestamp), a.slot, a.position, a.number, a.transition, std::string(a.text)};
    r_.alarms_.rows.push_back(std::move(row));
  }

 private:
  // A record's time in the area's clock; a conversion that would leave the calendar keeps the
  // stored time (the page shows a time for every record it charts).
  std::uint64_t shown(std::uint64_t stored) const {
    std::uint64_t t = stored;
    return r_.setup_.clock.shift(t) ? t : stored;
  }

  std::int32_t channel_slot(const datapoint& d) const {
    // -1 marks a channel that is not chosen, and a number beyond the map is treated the same.
    const std::vector<std::int32_t>& map = r_.setup_.slot_of_channel;
    return d.channel < map.size() ? map[d.channel] : -1;
  }

  // Its choice of lists for each kind must match the one in apply; a list missed here would be
  // indexed there while empty.
  void prepare(record_fault fault) {
    if (r_.batch_) r_.room_for_bucket();
    r_.entry_of_point_.assign(r_.points_.size(), SIZE_MAX);
    for (std::size_t i = 0; i < r_.points_.size(); ++i) {
      const datapoint& d = r_.points_[i];
      const std::int32_t c = channel_slot(d);
      if (c < 0) continue;
      const auto ch = static_cast<std::size_t>(c);
      switch (d.kind) {
        case value_kind::real:
          if (std::isfinite(d.real())) {
            r_.ensure_numbers(ch);
          } else {
            r_.ensure_statuses(ch, status_class::non_finite);
          }
          break;
        case value_kind::integer:
        case value_kind::duration:
          r_.ensure_numbers(ch);
          // One inexact value widens the whole channel beforehand, so the narrowing to float in
          // number() loses nothing.
          if (!is_float(number_of(d))) r_.widen(ch);
          break;
        case value_kind::named_status: r_.ensure_statuses(ch, class_of_status(d.status)); break;
        case value_kind::raw: r_.ensure_statuses(ch, status_class::other); break;
        case value_kind::text:
        case value_kind::timestamp: {
          // The first byte tells the kinds apart: a text of eight bytes could otherwise equal a
          // timestamp's raw bytes.
          std::string& key = r_.key_;
          key.clear();
          if (d.kind == value_kind::text) {
            key.push_back('t');
            key.append(d.text());
          } else {
            key.push_back('s');
            key.append(reinterpret_cast<const char*>(d.value), 8);
          }
          r_.entry_of_point_[i] = r_.prepare_distinct(ch, key);
          break;
        }
      }
    }
    // Covers the row that apply adds for the record's fault.
    if (fault != record_fault::none) make_room(r_.problems_.rows);
  }

  void number(std::size_t c, std::size_t s, double v) {
    // std::min and std::max treat the two zeros as equal and keep the first, so without this the
    // sign shown would depend on the order of the records.
    v += 0.0;  // -0.0 as 0.0
    channel_series& series = r_.series_[c];
    if (series.wide) {
      series.min64[s] = std::min(series.min64[s], v);
      series.max64[s] = std::max(series.max64[s], v);
    } else {  // v is a float exactly (prepare)
      const auto f = static_cast<float>(v);
      series.min32[s] = std::min(series.min32[s], f);
      series.max32[s] = std::max(series.max32[s], f);
    }
    ++series.values[s];
    channel_figures& f = r_.figures_[c];
    ++f.numbers;
    f.min = std::min(f.min, v);
    f.max = std::max(f.max, v);
  }

  void status(std::size_t c, std::size_t s, status_class k) {
    ++r_.series_[c].statuses[static_cast<std::size_t>(k)][s];
    ++r_.figures_[c].statuses[static_cast<std::size_t>(k)];
  }

  void apply(record_fault fault, std::uint16_t fault_value) {
    // Comes before any slot is written, because coarsening moves slots; s then holds for the whole
    // record. A record without datapoints still widens the span.
    const std::size_t s = r_.place(time_);
    for (std::size_t i = 0; i < r_.points_.size(); ++i) {
      const datapoint& d = r_.points_[i];
      const std::int32_t c = channel_slot(d);
      if (c < 0) continue;
      const auto ch = static_cast<std::size_t>(c);
      channel_figures& f = r_.figures_[ch];
      // Statuses and non-finite reals count as no value and leave the first and last times alone;
      // texts and timestamps do count.
      bool valued = true;
      switch (d.kind) {
        case value_kind::real: {
          const float v = d.real();
          if (std::isfinite(v)) {
            number(ch, s, static_cast<double>(v));
            f.sum.add(v);
          } else {
            status(ch, s, status_class::non_finite);
            valued = false;
          }
          break;
        }
        case value_kind::integer:
          number(ch, s, number_of(d));
          f.sum.add(std::int64_t{d.integer()});
          break;
        case value_kind::duration:
          number(ch, s, number_of(d));
          // Summed as whole microseconds because seconds such as 0.1 have no exact binary form.
          f.duration_us += d.time_us();
          break;
        case value_kind::named_status:
          status(ch, s, class_of_status(d.status));
          valued = false;
          break;
        case value_kind::raw:
          status(ch, s, status_class::other);
          valued = false;
          break;
        case value_kind::text:
        case value_kind::timestamp: {
          distinct_values& dv = r_.distinct_[ch];
          const std::size_t e = r_.entry_of_point_[i];
          // No entry was given because the list is full, so the value is only counted among the
          // others.
          if (e == SIZE_MAX) {
            ++dv.others;
          } else {
            ++dv.entries[e].count;
            dv.last = e;
          }
          break;
        }
      }
      if (valued) {
        ++f.values;
        // The first in record order, which need not be the earliest time.
        if (!f.has_time) f.first_time = time_;
        f.last_time = time_;
        f.has_time = true;
      }
    }
    if (fault != record_fault::none) r_.add_problem_row({fault_problem(fault, fault_value), true, place_});
  }

  page_records& r_;
  std::uint64_t time_ = 0;
  record_place place_;
};
static_assert(record_visitor<page_record_visitor>);

void page_records::data_record(std::span<const std::uint8_t> record, const data_header& h, record_place place) {
  page_record_visitor v(*this);
  decode_data_record(record, h, place, v);
}

void page_records::alarm_record(std::span<const std::uint8_t> record, record_place place) {
  page_record_visitor v(*this);
  decode_alarm_record(record, place, v);
}

// ---- merging

void page_records::merge_from(const page_records& later) {
  // Writes through the ring's slots, so this side has to be the printer and `later` a batch. Areas
  // without a data grid go straight to the figures and rows.
  if (setup_.data && later.has_span_) {
    // Both grids at the larger k, then as coarse as the joined span needs.
    coarsen_to(std::max(k_, later.k_));
    // Not negative, as the line above raised k_ to at least the batch's level. The batch is const,
    // so its bucket numbers are shifted on the fly instead of its grid being coarsened.
    const int d = k_ - later.k_;
    const std::uint64_t later_lo = later.lo_ >> d, later_hi = later.hi_ >> d;
    if (has_span_) {
      const std::uint64_t lo = std::min(lo_, later_lo), hi = std::max(hi_, later_hi);
      // The ring must be coarse enough for the joined span before anything is added, or two
      // distant buckets would share a slot.
      coarsen_to(level_for(lo, hi, k_, k_, setup_.limit));
    }
    // Taken again because k_ may just have risen. With k_ at 4 and the batch at 2, its buckets
    // 20..23 all land in bucket 5.
    const int shift = k_ - later.k_;
    // The ring's slot of each of the batch's buckets.
    const auto each_bucket = [&](auto join) {
      for (std::size_t i = 0; i < later.buckets_; ++i) join(i, slot(later.bucket_of_[i] >> shift));
    };
    for (std::size_t c = 0; c < series_.size() && c < later.series_.size(); ++c) {
      const channel_series& from = later.series_[c];
      if (from.has_numbers()) {
        ensure_numbers(c);
        // A wide batch widens the printer's channel first, so doubles are never squeezed into
        // floats below.
        if (from.wide) widen(c);
        channel_series& to = series_[c];
        const auto join = [&](auto& to_min, auto& to_max, const auto& from_min, const auto& from_max) {
          // Floats into floats, or either into doubles: exact.
          using value = std::remove_reference_t<decltype(to_min[0])>;
          each_bucket([&](std::size_t i, std::size_t o) {
            to_min[o] = std::min(to_min[o], static_cast<value>(from_min[i]));
            to_max[o] = std::max(to_max[o], static_cast<value>(from_max[i]));
            to.values[o] += from.values[i];
          });
        };
        if (from.wide) {
          join(to.min64, to.max64, from.min64, from.max64);
        } else if (to.wide) {
          join(to.min64, to.max64, from.min32, from.max32);
        } else {
          join(to.min32, to.max32, from.min32, from.max32);
        }
      }
      for (std::size_t k = 0; k < status_classes; ++k) {
        if (from.statuses[k].empty()) continue;
        ensure_statuses(c, static_cast<status_class>(k));
        grid_list<std::uint32_t>& to = series_[c].statuses[k];
        each_bucket([&](std::size_t i, std::size_t o) { to[o] += from.statuses[k][i]; });
      }
    }
    const std::uint64_t lo = later.lo_ >> shift, hi = later.hi_ >> shift;
    if (has_span_) {
      lo_ = std::min(lo_, lo);
      hi_ = std::max(hi_, hi);
    } else {
      lo_ = lo;
      hi_ = hi;
      has_span_ = true;
    }
  }
  for (std::size_t c = 0; c < figures_.size() && c < later.figures_.size(); ++c) figures_[c].merge(later.figures_[c]);
  for (std::size_t c = 0; c < distinct_.size() && c < later.distinct_.size(); ++c) {
    for (const distinct_values::entry& e : later.distinct_[c].entries) {
      // Such an entry was prepared for a record that was then never added, so it must not use up a
      // place in the list.
      if (e.count == 0) continue;
      const std::size_t at = prepare_distinct(c, e.key);
      distinct_values& dv = distinct_[c];
      if (at == SIZE_MAX) {
        // The value is lost but its count is kept, so the totals still agree with the records.
        dv.others += e.count;
      } else {
        dv.entries[at].count += e.count;
        dv.last = at;
      }
    }
    distinct_[c].others += later.distinct_[c].others;
  }
  // Appended after the rows already here, which keeps record order as long as batches are merged
  // in order; the limit applies to the joined list.
  for (const met_problem& row : later.problems_.rows) add_problem_row(row);
  problems_.more += later.problems_.more;
  for (const alarm_row& row : later.alarms_.rows) {
    if (alarms_.rows.size() < alarm_rows_max) {
      alarms_.rows.push_back(row);
    } else {
      ++alarms_.more;
    }
  }
  alarms_.more += later.alarms_.more;
}

// ---- area_chart

area_chart::area_chart(const page_records& gathered, std::vector<std::size_t> charted, figure_tally& tally)
    : gathered_(gathered),
      charted_(std::move(charted)),
      lo_(gathered.lo()),
      hi_(gathered.hi()),
      span_(hi_ - lo_ + 1),
      tally_(tally) {
  // One group per bucket while they fit, otherwise chart_buckets_max groups over the span. The
  // grid must hold a span, and each charted channel must have numbers, as its values are indexed
  // directly.
  const std::uint64_t groups = span_ < chart_buckets_max ? span_ : chart_buckets_max;
  shown_.assign(groups, not_shown);
  const std::vector<channel_series>& series = gathered.series();
  for (std::uint64_t b = lo_;; ++b) {
    const std::size_t i = gathered.slot(b);
    // A group is kept once any charted channel has something in it, and starts_ records the first
    // such bucket. If only groups 0 and 3 of 5 hold data, they get places 0 and 1 and the others
    // stay not_shown.
    if (const std::uint64_t g = chart_group(b, lo_, span_); shown_[g] == not_shown) {
      for (const std::size_t c : charted_) {
        if (series[c].values[i] > 0 || series[c].statuses_at(i) > 0) {
          shown_[g] = static_cast<std::uint32_t>(starts_.size());
          starts_.push_back(b);
          break;
        }
      }
    }
    // Tested here rather than in the loop's head, since b <= hi_ would never turn false for the
    // largest 64-bit value.
    if (b == hi_) break;
  }
  buckets_.resize(starts_.size());
  held_ = shown_.capacity() * sizeof(std::uint32_t) + starts_.capacity() * sizeof(std::uint64_t) +
          buckets_.capacity() * sizeof(bucket);
  tally_.add(held_);
}

// The result lives in buckets_, which the next call overwrites, so it has to be used before
// another channel is joined. All channels share shown_, which gives their results the same length
// and the same times.
const std::vector<area_chart::bucket>& area_chart::join(std::size_t c) {
  const channel_series& s = gathered_.series()[c];
  std::fill(buckets_.begin(), buckets_.end(), bucket{});
  for (std::uint64_t b = lo_;; ++b) {
    if (const std::uint32_t at = shown_[chart_group(b, lo_, span_)]; at != not_shown) {
      const std::size_t i = gathered_.slot(b);
      bucket& cell = buckets_[at];
      cell.min = std::min(cell.min, s.min_at(i));
      cell.max = std::max(cell.max, s.max_at(i));
      cell.values += s.values[i];
      for (std::size_t k = 0; k < status_classes; ++k) {
        // Kinds the channel never met have no list and leave the count at its start value.
        if (!s.statuses[k].empty()) cell.statuses[k] += s.statuses[k][i];
      }
    }
    if (b == hi_) break;
  }
  return buckets_;
}

}  // namespace kwz
