// Records as columns, for readers that analyse them rather than print them (the Python package):
// a consumer of the walk that decodes every record it is handed with the one record decoder into
// typed columns, one per channel key, and keeps the headers, areas and diagnostics it meets as
// plain values. Its batches take records on the walk's worker threads and are appended in the
// walk's order. With a row limit, each table that fills is handed to a sink, so that memory
// stays flat whatever the file's size.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "logfile/log_events.h"
#include "logfile/time_text.h"
#include "parallel/record_batch.h"

namespace kwz {

// A growable array of plain values in memory from malloc: a column grows in place (realloc
// moves a large one by the page tables, not by copying), its hot path is one comparison, and
// its memory can be handed over as it is (release(), freed with std::free).
template <typename T>
class column_buffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  column_buffer() = default;
  ~column_buffer() { std::free(data_); }
  column_buffer(column_buffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  column_buffer& operator=(column_buffer&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }
  column_buffer(const column_buffer&) = delete;
  column_buffer& operator=(const column_buffer&) = delete;

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  const T& back() const { return data_[size_ - 1]; }

  [[gnu::always_inline]] void push_back(T x) {
    if (size_ == capacity_) [[unlikely]] reallocate(std::max<std::size_t>({size_ + 1, 2 * capacity_, 16}));
    data_[size_++] = x;
  }
  // Where there is room for it.
  [[gnu::always_inline]] void push_back_in_room(T x) { data_[size_++] = x; }
  void reserve(std::size_t n) {
    if (n > capacity_) reallocate(n);
  }
  // Rows added hold `pad`.
  void resize(std::size_t n, T pad = T{}) {
    reserve(n);
    std::fill(data_ + size_, data_ + std::max(n, size_), pad);
    size_ = n;
  }
  void append(const T* first, std::size_t n) {
    if (n == 0) return;
    if (size_ + n > capacity_) reallocate(std::max(size_ + n, 2 * capacity_));
    std::memcpy(data_ + size_, first, n * sizeof(T));
    size_ += n;
  }
  // n elements, those beyond the old size left for the caller to write before any read.
  void resize_for_overwrite(std::size_t n) {
    reserve(n);
    size_ = n;
  }
  void clear() { size_ = 0; }
  // The memory, for the caller to free with std::free; the buffer is empty after it.
  T* release() {
    size_ = capacity_ = 0;
    return std::exchange(data_, nullptr);
  }

 private:
  [[gnu::noinline]] void reallocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* p = std::realloc(data_, n * sizeof(T));  // NOLINT(cppcoreguidelines-no-malloc): handed over as it is
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(p);
    capacity_ = n;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// A row's cell: a byte of a type of its own, so that writing one is not taken to change any
// other value (as a write through a char pointer would be).
enum class cell_code : std::uint8_t {};

// What a row of a channel's column holds (its `cells`).
namespace cell {
inline constexpr std::uint8_t none = 0;  // no datapoint: the record was cut off before it, or its table lacks the channel
// 1 to 5: a value, of value_kind real, integer, text, timestamp or duration (the kind + 1)
inline constexpr std::uint8_t real = 1, integer = 2, text = 3, timestamp = 4, duration = 5;
inline constexpr std::uint8_t raw_status = 15;    // an unlisted status or type: its four bytes in `raw`
inline constexpr std::uint8_t named_status = 16;  // plus the status (2, 3, 4, 7, 11): a status without a value
}  // namespace cell

// The columns of one channel key. Each is filled only as far as the last row that has something
// in it (a column of floats has no texts at all): the rows after its end hold zero (an empty
// text) until complete() pads it to the table's rows; a column still empty then holds nothing in
// any row.
struct channel_column {
  std::string key;
  column_buffer<cell_code> cells;
  column_buffer<std::uint32_t> reals;    // the float's bits
  column_buffer<std::int64_t> integers;
  column_buffer<std::uint64_t> times;    // timestamps and durations, in microseconds
  column_buffer<std::uint64_t> text_ends;  // where each row's text ends in text_bytes
  column_buffer<char> text_bytes;        // the texts' bytes up to their first NUL, one after another
  column_buffer<std::uint32_t> raw;      // the four value bytes, least significant first
  column_buffer<std::uint32_t> offsets;  // kind-6 time offsets (with column_options::offsets)
  column_buffer<std::uint16_t> prefixes;  // datapoint prefixes (with column_options::prefixes)
};

// The data records of a read, a row each, oldest first.
struct data_table {
  std::size_t rows = 0;
  column_buffer<std::uint64_t> time_us;
  column_buffer<std::uint64_t> utc_us;  // under the UTC clock (column_options::clock)
  column_buffer<std::uint32_t> slot;    // with column_options::places
  column_buffer<std::uint64_t> at;      // with column_options::places
  column_buffer<std::uint16_t> prefix;  // with column_options::prefixes
  column_buffer<std::uint8_t> has_offsets;  // with column_options::offsets: 1 for a kind-6 record
  // Where a fault cut the record off (record_fault, and its value), filled as the channels' are.
  column_buffer<std::uint8_t> fault;
  column_buffer<std::uint16_t> fault_value;
  std::vector<channel_column> channels;

  // Pads every column that holds something to `rows`.
  void complete();
};

// The alarm records of a read, a row each.
struct alarm_table {
  std::size_t rows = 0;
  column_buffer<std::uint64_t> time_us;
  column_buffer<std::uint64_t> utc_us;  // under the UTC clock (column_options::clock)
  column_buffer<std::uint8_t> number;
  column_buffer<std::uint8_t> transition;
  column_buffer<std::uint64_t> text_ends;
  column_buffer<char> text_bytes;
  column_buffer<std::uint32_t> slot;    // with column_options::places
  column_buffer<std::uint64_t> at;      // with column_options::places
  column_buffer<std::uint16_t> prefix;  // with column_options::prefixes
};

// What a read hands over at a time: rows, and the diagnostics met since the last hand-over.
struct column_chunk {
  data_table data;
  alarm_table alarms;
  std::vector<met_problem> problems;
  std::uint64_t problems_dropped = 0;  // met beyond column_options::problems_max, not kept
};

// The headers and areas of a file, as the walk met them; texts are the file's bytes.
struct job_values {
  std::string name, schedule_type, schedule, serial;
  std::int32_t timezone_minutes = 0;
  bool timezone_valid = true;
  std::array<std::uint8_t, digest_size> digest{};
};
struct channel_values {
  std::string key, identifier, name, units, format;  // name with its extension, as JSON shows it
  std::uint16_t prefix = 0;
  bool operator==(const channel_values&) const = default;
};
struct data_header_values {
  record_geometry geometry;
  std::uint32_t channel_count = 0;
  bool channels_fit = false;
  std::vector<channel_values> channels;
};
struct area_values {
  area_kind kind{};
  std::uint64_t start = 0;
  std::uint32_t length = 0;
  std::uint32_t count = 0;
  // The times of the oldest and the newest record, where the walk handed them over readable.
  bool has_first = false, has_last = false;
  std::uint64_t first_us = 0, last_us = 0;
  std::optional<std::int32_t> zone;  // the offset that governs it, where known
};
struct missing_channel {
  std::string key;
  std::vector<std::string> file_keys;
};
struct file_summary {
  std::vector<job_values> jobs;
  std::vector<data_header_values> data_headers;
  std::vector<record_geometry> alarm_headers;
  std::vector<area_values> areas;
  std::vector<missing_channel> missing_channels;
};

struct column_options {
  bool places = false;    // each record's slot and file position
  bool prefixes = false;  // each record's prefix and each datapoint's
  bool offsets = false;   // each datapoint's kind-6 time offset
  bool stop_at_problem = false;  // the walk stops after the first diagnostic
  std::size_t chunk_rows = 0;    // data rows per chunk handed to the sink; 0: one chunk at the end
  std::size_t problems_max = 10000;  // diagnostics kept over the whole read
  // Under the UTC clock every timestamp value goes into the columns as UTC, by its area's offset
  // (stored minus the offset, modulo 2^64: one before 1989 wraps past every calendar date), and
  // each record's time into utc_us beside its stored time_us; an area whose offset is not known
  // keeps its stored times. first_us and last_us stay as stored.
  time_clock clock = time_clock::logger;
};

// Accepts the chunks of a read as they fill; false when it wants no more (the walk then stops).
class chunk_sink {
 public:
  virtual ~chunk_sink() = default;
  virtual bool accept_chunk(column_chunk& chunk) = 0;
};

class column_reader final : public log_events, public batching_consumer {
 public:
  // Without a sink every row stays in the one chunk that rest() hands out.
  explicit column_reader(const column_options& options, chunk_sink* sink = nullptr);
  ~column_reader() override;
  column_reader(const column_reader&) = delete;
  column_reader& operator=(const column_reader&) = delete;

  // After the walk: the rows and diagnostics not yet handed to the sink, completed.
  column_chunk& rest();
  const file_summary& summary() const { return summary_; }
  // The diagnostics met in this read, kept or not.
  std::uint64_t problems_met() const { return problems_met_; }
  // Stops the walk soon, from any thread.
  void stop() { stopped_.store(true, std::memory_order_relaxed); }

  // The walk's events.
  void data_record_read(std::span<const std::uint8_t> record, const data_header& header, record_place place) override;
  void alarm_record_read(std::span<const std::uint8_t> record, record_place place) override;
  void job(const job_header& h) override;
  void data_header_read(const data_header& h) override;
  void alarm_header_read(const record_geometry& g) override;
  void channel_missing(std::string_view key, std::span<const std::string> file_keys) override;
  void area_begin(const area_info& a) override;
  void diagnostic(const problem& p) override;
  bool stopped() const override { return stopped_.load(std::memory_order_relaxed); }

  // Batches for the workers.
  std::unique_ptr<record_batch> make_batch() override;
  void merge_batch(record_batch& batch) override;

  // What a record is decoded into: this reader's chunk, or a batch's own.
  struct target {
    data_table* data;
    alarm_table* alarms;
    std::vector<met_problem>* problems;
    std::size_t expected_rows;  // rows the data table is likely to reach, for its reservations
    std::uint64_t shift_us;     // subtracted from every timestamp (the UTC clock)
  };

 private:
  class batch;
  target own_target();
  void keep_problem(const met_problem& p);
  void keep_scratch_problems();
  template <typename Table, typename Decode>
  void decode_into(Table& table, area_kind kind, std::span<const std::uint8_t> record, record_place place,
                   Decode decode);
  void add_row_range(const data_table& from, std::size_t begin, std::size_t end);
  void hand_over_if_full();
  void start_chunk();
  void reserve_rows();

  column_options options_;
  chunk_sink* sink_;
  column_chunk chunk_;
  file_summary summary_;
  std::atomic<bool> stopped_{false};
  std::uint64_t problems_met_ = 0;
  std::uint64_t problems_kept_ = 0;
  std::vector<met_problem> scratch_problems_;  // of the record being decoded
  std::uint64_t shift_us_ = 0;                 // of the area being walked (target::shift_us)
  // Every column's key in the order met, and where each key's column is; the column of each
  // channel of the header in effect (none where it is not chosen).
  std::vector<std::string> keys_;
  std::unordered_map<std::string, std::uint32_t> column_of_key_;
  std::vector<std::uint32_t> column_of_channel_;
  // The area being walked: the slots of its oldest and newest record, and the rows it may add.
  std::uint32_t first_slot_ = 0, last_slot_ = 0;
  std::size_t expected_rows_ = 0;
};

}  // namespace kwz
