/*
 * Turns the records of a walk over a log file into columns, with a row per record. A record passes
 * through column_writer, which puts its values in the chunk under way or, for runs decoded apart,
 * in the tables of a batch that merge_batch later appends. Headers and area_begin come before the
 * records they describe, since they set the channel map, the clock shift, the end slots and the
 * expected rows that decoding uses. Columns may stay shorter than the table until complete() pads
 * them. With a sink and a chunk size, full chunks are handed over on the way; what is left waits
 * in rest().
 */
#include "columns/column_reader.h"

#include <algorithm>
#include <new>
#include <tuple>
#include <utility>

#include "logfile/byte_order.h"
#include "logfile/record_decoder.h"

namespace kwz {

namespace {

// Marks a channel that has no column. As the largest index it fails the test against the column
// count in datapoint_value, so such a channel's values are dropped without a test of their own.
constexpr std::uint32_t no_column = UINT32_MAX;

// Room for `needed` elements: at once for the rows expected, else doubling.
template <typename T>
void reserve_for(column_buffer<T>& v, std::size_t needed, std::size_t expected) {
  if (v.capacity() >= needed) return;
  // With capacity 100, 101 needed and 50 expected, this reserves 200: once the estimate is passed,
  // growth is geometric and appending row by row does not copy the column each time.
  v.reserve(std::max({needed, expected, 2 * v.capacity()}));
}

// The rows before `row` padded with `pad`, and room for one more.
template <typename T>
[[gnu::noinline]] void make_row(column_buffer<T>& v, std::size_t row, std::size_t expected, T pad) {
  // Room for row + 1 is made here because put() then appends without a capacity check of its own.
  reserve_for(v, row + 1, expected);
  v.resize(row, pad);
}

// Puts x in row `row` of a column filled up to its last row that holds something: the rows
// between are padded with zero.
template <typename T>
[[gnu::always_inline]] inline void put(column_buffer<T>& v, std::size_t row, T x, std::size_t expected) {
  // A column of 3 rows asked for row 5 first gets zeros in rows 3 and 4. One that already holds
  // the row is cut back to it, so a second value for the same row replaces the first. The common
  // case, the next row with room left, skips the call.
  if (v.size() != row || row >= v.capacity()) [[unlikely]] make_row(v, row, expected, T{});
  v.push_back_in_room(x);
}

// Row ends are padded with the last end: the rows between hold empty texts.
void put_text(column_buffer<std::uint64_t>& ends, column_buffer<char>& bytes, std::size_t row, std::string_view text,
              std::size_t expected) {
  // Text r runs from end r - 1 (0 for the first row) to end r. With "ab" in row 0 and "xyz" in row
  // 3 the ends become 2, 2, 2, 5, so rows 1 and 2 are empty.
  if (ends.size() != row || ends.size() == ends.capacity()) [[unlikely]] {
    // The padding end is taken before the new bytes are appended; taken after, the text would fall
    // into the first padded row.
    make_row(ends, row, expected, std::uint64_t{bytes.size()});
  }
  bytes.append(text.data(), text.size());
  ends.push_back(bytes.size());
}

// Rows [begin, end) of `from` after the `to_rows` rows of `to`, for columns filled up to their
// last row that holds something.
template <typename T>
void append_range(column_buffer<T>& to, std::size_t to_rows, const column_buffer<T>& from, std::size_t begin,
                  std::size_t end, std::size_t expected) {
  // Nothing in the range holds a value, so the target is left short as well; a later put, append
  // or complete() pads it.
  if (from.size() <= begin) return;
  const std::size_t stop = std::min(end, from.size());
  reserve_for(to, to_rows + (stop - begin), expected);
  to.resize(to_rows);
  to.append(from.data() + begin, stop - begin);
}

// Ends are positions in their own byte buffer, so they are moved to the target's. With source ends
// 3, 5, 9, rows 1 to 3 and 10 bytes in the target, base is 3 and shift is 10: the new ends are 12
// and 16, and the 6 source bytes from 3 on are copied.
void append_texts(column_buffer<std::uint64_t>& to_ends, column_buffer<char>& to_bytes, std::size_t to_rows,
                  const column_buffer<std::uint64_t>& from_ends, const column_buffer<char>& from_bytes,
                  std::size_t begin, std::size_t end, std::size_t expected) {
  if (from_ends.size() <= begin) return;
  const std::size_t stop = std::min(end, from_ends.size());
  const std::uint64_t base = begin == 0 ? 0 : from_ends[begin - 1];
  reserve_for(to_ends, to_rows + (stop - begin), expected);
  // Target rows without a text are closed at the present byte count, before the new bytes arrive,
  // and so stay empty.
  to_ends.resize(to_rows, to_bytes.size());
  const std::uint64_t shift = to_bytes.size();
  for (std::size_t r = begin; r < stop; ++r) to_ends.push_back(shift + (from_ends[r] - base));
  to_bytes.append(from_bytes.data() + base, static_cast<std::size_t>(from_ends[stop - 1] - base));
}

// A column already shorter than `rows` is left as it is: being short means that its last rows hold
// nothing.
template <typename T>
void cut(column_buffer<T>& v, std::size_t rows) {
  if (v.size() > rows) v.resize(rows);
}
// The ends are cut first, because the last one left tells how many bytes are still in use. Ends 2,
// 5, 9 cut to two rows leave 5 bytes.
void cut_texts(column_buffer<std::uint64_t>& ends, column_buffer<char>& bytes, std::size_t rows) {
  cut(ends, rows);
  bytes.resize(ends.empty() ? 0 : static_cast<std::size_t>(ends.back()));
}

// An empty column stays empty: no row has put a value in it, and it costs no memory.
template <typename T>
void pad(column_buffer<T>& v, std::size_t rows) {
  if (!v.empty() && v.size() < rows) v.resize(rows);
}

// The columns of each table, once: its columns of plain values (each filled up to its last row
// that holds something), as members, and its texts apart.
constexpr auto channel_columns =
    std::make_tuple(&channel_column::cells, &channel_column::reals, &channel_column::integers, &channel_column::times,
                    &channel_column::raw, &channel_column::offsets, &channel_column::prefixes);
// Cutting, padding and appending all go through these lists. A column missing from its list would
// keep the rows of a dropped record and would not be copied out of a batch. Text ends and bytes
// are left out because their padding and cutting differ.
constexpr auto data_columns = std::make_tuple(&data_table::time_us, &data_table::utc_us, &data_table::slot, &data_table::at,
                                              &data_table::prefix, &data_table::has_offsets, &data_table::fault,
                                              &data_table::fault_value);
constexpr auto alarm_columns = std::make_tuple(&alarm_table::time_us, &alarm_table::utc_us, &alarm_table::number,
                                               &alarm_table::transition,
                                               &alarm_table::slot, &alarm_table::at, &alarm_table::prefix);

// Calls each(member) for every member of the list.
template <typename Members, typename Each>
void for_each_column(const Members& members, Each&& each) {
  // The members differ in type, so `each` has to be generic; the comma fold calls it in the order
  // of the list.
  std::apply([&](const auto... m) { (each(m), ...); }, members);
}

// Drops the rows from `rows` on: what a record that ran out of memory had left.
void cut_rows(data_table& t, std::size_t rows) {
  // The count is raised only when a record ends, so a record broken off midway has left values in
  // the columns but is not counted yet. The columns must be cut even where this line changes
  // nothing.
  t.rows = std::min(t.rows, rows);
  for_each_column(data_columns, [&](const auto m) { cut(t.*m, rows); });
  for (channel_column& c : t.channels) {
    for_each_column(channel_columns, [&](const auto m) { cut(c.*m, rows); });
    cut_texts(c.text_ends, c.text_bytes, rows);
  }
}

void cut_rows(alarm_table& t, std::size_t rows) {
  t.rows = std::min(t.rows, rows);
  for_each_column(alarm_columns, [&](const auto m) { cut(t.*m, rows); });
  cut_texts(t.text_ends, t.text_bytes, rows);
}

// The rows go but the channels with their keys stay, so a merged batch keeps its column order.
void clear_rows(data_table& t) { cut_rows(t, 0); }

channel_column column_named(const std::string& key) {
  channel_column c;
  c.key = key;
  return c;
}
void clear_rows(alarm_table& t) { cut_rows(t, 0); }

// Writes the parts of records into columns: the record decoder's visitor.
class column_writer {
 public:
  // The channel map is kept as a bare pointer, so the vector must outlive the writer and must not
  // change while it is in use. Writers here live for one record, and headers are not read during
  // that time.
  column_writer(const column_options& options, const std::vector<std::uint32_t>& column_of,
                column_reader::target to)
      : places_(options.places),
        prefixes_(options.prefixes),
        offsets_(options.offsets),
        column_of_(column_of.data()),
        columns_(column_of.size()),
        utc_(options.clock == time_clock::utc),
        shift_(to.shift_us),
        to_(to) {}

  // Problems go to the target's list and not straight to the reader, so that they can be dropped
  // together with the record's values when memory runs out.
  void diagnostic(const problem& p) { to_.problems->push_back({p}); }

  void data_record_begin(const data_record_head& h) {
    data_table& t = *to_.data;
    // The row is the present count, which data_record_end raises. Until then the values written
    // are beyond the table's rows and can be cut off again.
    row_ = t.rows;
    slot_ = h.slot;
    at_ = h.position;
    const std::size_t expected = to_.expected_rows;
    put(t.time_us, row_, h.timestamp, expected);
    // Unsigned arithmetic wraps, so a negative zone offset, stored as a large shift, comes out as
    // an addition.
    if (utc_) put(t.utc_us, row_, h.timestamp - shift_, expected);
    if (places_) {
      put(t.slot, row_, h.slot, expected);
      put(t.at, row_, h.position, expected);
    }
    if (prefixes_) put(t.prefix, row_, h.prefix, expected);
    if (offsets_) put(t.has_offsets, row_, static_cast<std::uint8_t>(h.has_offsets ? 1 : 0), expected);
    // These stay valid for the whole record because columns are added only when a header is read.
    channels_ = t.channels.data();
    channel_count_ = t.channels.size();
  }

  [[gnu::always_inline]] void datapoint_value(const datapoint& d) {
    // Two tests guard the lookup: a channel number beyond the header's list, and a channel whose
    // map entry is no column of this table. When the header's channels did not fit, the map is
    // empty and all values end here.
    if (d.channel >= columns_) return;
    const std::uint32_t k = column_of_[d.channel];
    if (k >= channel_count_) return;
    channel_column& c = channels_[k];
    const std::size_t row = row_, expected = to_.expected_rows;
    // The cell code tells which column holds the row's value. The other value columns are not
    // touched and may fall behind; the next value of their kind pads them.
    switch (d.kind) {
      case value_kind::real:
        put(c.cells, row, cell_code{cell::real}, expected);
        put(c.reals, row, load_be32(d.value), expected);
        break;
      case value_kind::integer:
        put(c.cells, row, cell_code{cell::integer}, expected);
        put(c.integers, row, std::int64_t{d.integer()}, expected);
        break;
      case value_kind::text:
        put(c.cells, row, cell_code{cell::text}, expected);
        put_text(c.text_ends, c.text_bytes, row, d.text(), expected);
        break;
      case value_kind::timestamp:
      case value_kind::duration:
        put(c.cells, row, cell_code{d.kind == value_kind::timestamp ? cell::timestamp : cell::duration}, expected);
        // A point in time is moved to the chosen clock, a duration is not: two hours are two hours
        // in any zone.
        put(c.times, row, d.time_us() - (d.kind == value_kind::timestamp ? shift_ : 0), expected);
        break;
      case value_kind::named_status:
        // Statuses share one run of cell codes: status 3 is stored as cell::named_status + 3.
        put(c.cells, row, static_cast<cell_code>(cell::named_status + d.status), expected);
        break;
      case value_kind::raw:
        put(c.cells, row, cell_code{cell::raw_status}, expected);
        put(c.raw, row, d.raw(), expected);
        break;
    }
    if (offsets_ && d.has_offset) put(c.offsets, row, d.offset_us, expected);
    if (prefixes_) put(c.prefixes, row, d.prefix, expected);
  }

  // Fault columns are written only for faulty records, so they stay empty in a table without
  // faults and are otherwise padded with zero by the next fault or by complete().
  void data_record_end(record_fault fault, std::uint16_t fault_value) {
    data_table& t = *to_.data;
    if (fault != record_fault::none) {
      put(t.fault, row_, static_cast<std::uint8_t>(fault), to_.expected_rows);
      put(t.fault_value, row_, fault_value, to_.expected_rows);
      to_.problems->push_back({fault_problem(fault, fault_value), true, {slot_, at_}});
    }
    // From here on the row counts. This comes last, after all writes that can run out of memory.
    t.rows = row_ + 1;
  }

  void alarm(const alarm_record& a) {
    alarm_table& t = *to_.alarms;
    // No estimate is used for alarms: expecting just the next row leaves the growth to the
    // doubling in reserve_for.
    const std::size_t row = t.rows, expected = row + 1;
    put(t.time_us, row, a.timestamp, expected);
    if (utc_) put(t.utc_us, row, a.timestamp - shift_, expected);
    put(t.number, row, a.number, expected);
    put(t.transition, row, a.transition, expected);
    put_text(t.text_ends, t.text_bytes, row, a.text, expected);
    if (places_) {
      put(t.slot, row, a.slot, expected);
      put(t.at, row, a.position, expected);
    }
    if (prefixes_) put(t.prefix, row, a.prefix, expected);
    t.rows = row + 1;
  }

 private:
  // Copies and locals, so that the writes into the columns do not force them to be reloaded.
  const bool places_, prefixes_, offsets_;
  const std::uint32_t* const column_of_;
  const std::size_t columns_;
  const bool utc_;
  const std::uint64_t shift_;
  column_reader::target to_;
  channel_column* channels_ = nullptr;
  std::size_t channel_count_ = 0;
  std::size_t row_ = 0;
  std::uint32_t slot_ = 0;
  std::uint64_t at_ = 0;
};
// Checks here that the writer has what the decoder calls; otherwise the error would show up inside
// the decoder's templates.
static_assert(record_visitor<column_writer>);

// The area times a record gives, where it is the area's oldest or newest one.
struct area_times {
  bool has_first = false, has_last = false;
  std::uint64_t first_us = 0, last_us = 0;
};
void note_time(area_times& times, area_kind kind, std::uint32_t first_slot, std::uint32_t last_slot,
               std::uint32_t slot, std::span<const std::uint8_t> record) {
  // Only the two end slots are looked at, which spares the other records the parsing of their
  // time.
  if (slot != first_slot && slot != last_slot) return;
  std::uint64_t t = 0;
  // A time that cannot be read leaves its flag unset, so 0 is not taken for a time.
  if (!record_time(record, kind, t)) return;
  if (slot == first_slot) {
    times.has_first = true;
    times.first_us = t;
  }
  // Not an else: in an area of one record the same slot is both first and last, and sets both
  // times.
  if (slot == last_slot) {
    times.has_last = true;
    times.last_us = t;
  }
}

// What the UTC clock subtracts from an area's timestamps: its offset, where known.
std::uint64_t shift_of(time_clock clock, std::optional<std::int32_t> zone) {
  if (clock != time_clock::utc || !zone) return 0;
  // The zone is in minutes and the times in microseconds: 120 gives 7,200,000,000, which would not
  // fit in 32 bits, hence the widening before the product. A zone of -60 becomes a wrapped value
  // whose subtraction adds an hour.
  return static_cast<std::uint64_t>(std::int64_t{*zone} * 60'000'000);
}

// Only the ends that were found are written, so the part with the first record and the part with
// the last can be merged one after the other without erasing each other.
void merge_times(area_values& area, const area_times& times) {
  if (times.has_first) {
    area.has_first = true;
    area.first_us = times.first_us;
  }
  if (times.has_last) {
    area.has_last = true;
    area.last_us = times.last_us;
  }
}

}  // namespace

// Makes each column in use as long as the table, so that a reader can index it by row; unused ones
// stay empty. Needed before a chunk leaves the reader, since decoding leaves columns short.
void data_table::complete() {
  // The table's own columns hold every row but the fault's, which pad alike.
  for_each_column(data_columns, [&](const auto m) { pad(this->*m, rows); });
  for (channel_column& c : channels) {
    for_each_column(channel_columns, [&](const auto m) { pad(c.*m, rows); });
    if (!c.text_ends.empty() && c.text_ends.size() < rows) c.text_ends.resize(rows, c.text_bytes.size());
  }
}

// A worker's records: decoded into tables of its own against the header's channels as they were
// when it was made, then appended to the reader's in order.
class column_reader::batch final : public record_batch, private record_events {
 public:
  // The channel map is copied and the columns are made in the order of the reader's keys, so index
  // k means the same key in both tables when they are merged. The area's kind and end slots are
  // copied too, so a batch belongs to the area under way when it is made.
  explicit batch(column_reader& owner) : owner_(owner), column_of_(owner.column_of_channel_) {
    for (const std::string& key : owner.keys_) data_.channels.push_back(column_named(key));
    if (!owner.summary_.areas.empty()) kind_ = owner.summary_.areas.back().kind;
    first_slot_ = owner.first_slot_;
    last_slot_ = owner.last_slot_;
  }

  // Returns how many records were taken, counted from `first`. Fewer than `count` means that
  // memory ran out at the next one, whose traces have been removed; those before it stay in the
  // batch.
  std::uint32_t add_records(const area_records& records, std::span<const std::uint8_t> bytes, std::uint32_t first,
                            std::uint32_t count) override {
    const area_info& area = records.area();
    const std::size_t size = area.geometry.bytes_per_record;
    expected_rows_ = data_.rows + count;
    shift_us_ = shift_of(owner_.options_.clock, area.zone);
    std::uint32_t added = 0;
    for (; added < count; ++added) {
      // The sizes before the record are what the handler cuts back to. Both tables are marked
      // because the kind of record is not looked at here.
      const std::size_t data_rows = data_.rows, alarm_rows = alarms_.rows, problems = problems_.size();
      try {
        records.deliver(bytes.subspan(added * size, size), area.slot_of(first + added), *this);
      } catch (const std::bad_alloc&) {
        cut_rows(data_, data_rows);
        cut_rows(alarms_, alarm_rows);
        problems_.resize(problems);
        break;
      }
    }
    return added;
  }

 private:
  friend class column_reader;

  void data_record_read(std::span<const std::uint8_t> record, const data_header& header, record_place place) override {
    note_time(times_, kind_, first_slot_, last_slot_, place.slot, record);
    column_writer writer(owner_.options_, column_of_, target{&data_, &alarms_, &problems_, expected_rows_, shift_us_});
    decode_data_record(record, header, place, writer);
  }
  void alarm_record_read(std::span<const std::uint8_t> record, record_place place) override {
    note_time(times_, kind_, first_slot_, last_slot_, place.slot, record);
    column_writer writer(owner_.options_, column_of_, target{&data_, &alarms_, &problems_, expected_rows_, shift_us_});
    decode_alarm_record(record, place, writer);
  }

  column_reader& owner_;
  std::vector<std::uint32_t> column_of_;
  data_table data_;
  alarm_table alarms_;
  std::vector<met_problem> problems_;
  std::size_t expected_rows_ = 0;
  area_kind kind_ = area_kind::data;
  std::uint32_t first_slot_ = 0, last_slot_ = 0;
  area_times times_;
  std::uint64_t shift_us_ = 0;
};

// With a null sink no chunk is handed over, and the rows gather until rest().
column_reader::column_reader(const column_options& options, chunk_sink* sink) : options_(options), sink_(sink) {}

column_reader::~column_reader() = default;

// Problems are aimed at the scratch list, from which keep_scratch_problems moves them on once the
// record has been decoded whole.
column_reader::target column_reader::own_target() {
  return {&chunk_.data, &chunk_.alarms, &scratch_problems_, expected_rows_, shift_us_};
}

// The limit holds for the whole read and not per chunk, while the dropped ones are counted in the
// chunk they fell in. With problems_max 2, a third problem raises only the met and dropped counts.
// It still stops the walk where stop_at_problem is set.
void column_reader::keep_problem(const met_problem& p) {
  ++problems_met_;
  if (problems_kept_ < options_.problems_max) {
    chunk_.problems.push_back(p);
    ++problems_kept_;
  } else {
    ++chunk_.problems_dropped;
  }
  if (options_.stop_at_problem) stop();
}

void column_reader::keep_scratch_problems() {
  for (const met_problem& p : scratch_problems_) keep_problem(p);
  scratch_problems_.clear();
}

void column_reader::data_record_read(std::span<const std::uint8_t> record, const data_header& header,
                                     record_place place) {
  decode_into(chunk_.data, area_kind::data, record, place,
              [&](column_writer& writer) { decode_data_record(record, header, place, writer); });
  hand_over_if_full();
}

// No hand-over follows: chunks are measured in data rows, so alarms wait in the chunk until data
// fills it or rest() gives it out.
void column_reader::alarm_record_read(std::span<const std::uint8_t> record, record_place place) {
  decode_into(chunk_.alarms, area_kind::alarm, record, place,
              [&](column_writer& writer) { decode_alarm_record(record, place, writer); });
}

// A record into the reader's own table, its time noted where it is one of the area's ends. A lack
// of memory drops what the record had added, and the walk says that it cannot allocate and goes
// on after the area.
template <typename Table, typename Decode>
void column_reader::decode_into(Table& table, area_kind kind, std::span<const std::uint8_t> record,
                                record_place place, Decode decode) {
  area_times times;
  note_time(times, kind, first_slot_, last_slot_, place.slot, record);
  if (!summary_.areas.empty()) merge_times(summary_.areas.back(), times);
  const std::size_t rows = table.rows;
  try {
    column_writer writer(options_, column_of_channel_, own_target());
    decode(writer);
  } catch (const std::bad_alloc&) {
    cut_rows(table, rows);
    scratch_problems_.clear();
    // Rethrown only after the table is back at its old row count, so whoever catches it finds
    // whole rows.
    throw;
  }
  keep_scratch_problems();
}

// The order matters: the columns are padded before the sink sees them, and the chunk is replaced
// only after the sink returns. A refusal stops the walk, but a fresh chunk is started all the
// same, so rest() does not give the same rows again.
void column_reader::hand_over_if_full() {
  if (sink_ == nullptr || options_.chunk_rows == 0 || chunk_.data.rows < options_.chunk_rows) return;
  chunk_.data.complete();
  if (!sink_->accept_chunk(chunk_)) stop();
  start_chunk();
}

// A fresh chunk with every column known so far, reserved for a full chunk's rows.
void column_reader::start_chunk() {
  chunk_ = column_chunk{};
  // Columns are made in the order of keys_, because the map from channels to columns outlives the
  // chunk and holds indexes into that order.
  for (const std::string& key : keys_) chunk_.data.channels.push_back(column_named(key));
  reserve_rows();
}

// Reserves only the columns that get a value in each record; channel columns reserve at their
// first value, so unused kinds take no room.
void column_reader::reserve_rows() {
  data_table& t = chunk_.data;
  t.time_us.reserve(expected_rows_);
  if (options_.places) {
    t.slot.reserve(expected_rows_);
    t.at.reserve(expected_rows_);
  }
  if (options_.prefixes) t.prefix.reserve(expected_rows_);
  if (options_.offsets) t.has_offsets.reserve(expected_rows_);
}

// Gives the chunk under way as a reference to the reader's own, padded. It is meant for the end of
// the walk, when no more records will be added.
column_chunk& column_reader::rest() {
  chunk_.data.complete();
  return chunk_;
}

void column_reader::job(const job_header& h) {
  job_values j;
  j.name = h.name;
  // Only the low byte of the schedule is kept, as a text of one character.
  j.schedule_type = std::string(1, static_cast<char>(h.schedule & 0xff));
  j.schedule = h.schedule_text;
  j.serial = h.serial;
  j.timezone_minutes = h.timezone_minutes;
  j.timezone_valid = h.timezone != timezone_state::bad;
  std::copy(h.digest, h.digest + digest_size, j.digest.begin());
  summary_.jobs.push_back(std::move(j));
  if (!summary_.jobs.back().timezone_valid) keep_problem({problem::bad_timezone(h.timezone_minutes)});
}

// Maps the file's channels to columns by key, across all headers read. If a first header chooses
// A, B and a second B, C, the columns are A, B, C, and the second header's channels 0 and 1 map to
// columns 1 and 2.
void column_reader::data_header_read(const data_header& h) {
  data_header_values v;
  v.geometry = h.geometry;
  v.channel_count = h.channel_count;
  v.channels_fit = h.channels_fit;
  // The old map goes even if this header's channels do not fit; otherwise its records would be
  // written by the map of the header before.
  column_of_channel_.clear();
  if (h.channels_fit) {
    v.channels.reserve(h.channels.size());
    for (std::size_t j = 0; j < h.channels.size(); ++j) {
      const channel_entry& c = h.channels[j];
      // There may be fewer keys than channels; a channel without one is still listed, with an
      // empty key, but gets no column below.
      v.channels.push_back({j < h.keys.size() ? h.keys[j] : std::string(), std::string(c.identifier), h.names[j],
                            std::string(c.units), std::string(c.format_field), c.datapoint_prefix});
    }
    column_of_channel_.assign(h.channels.size(), no_column);
    for (const std::uint32_t j : h.chosen) {
      if (j >= h.channels.size() || j >= h.keys.size()) continue;
      const std::string& key = h.keys[j];
      const auto [found, added] = column_of_key_.try_emplace(key, static_cast<std::uint32_t>(keys_.size()));
      if (added) {
        keys_.push_back(key);
        // The new column starts empty even if the chunk already has rows; its first value pads the
        // rows before it.
        chunk_.data.channels.push_back(column_named(key));
      }
      column_of_channel_[j] = found->second;
    }
  }
  summary_.data_headers.push_back(std::move(v));
}

void column_reader::alarm_header_read(const record_geometry& g) { summary_.alarm_headers.push_back(g); }

void column_reader::channel_missing(std::string_view key, std::span<const std::string> file_keys) {
  summary_.missing_channels.push_back({std::string(key), {file_keys.begin(), file_keys.end()}});
}

void column_reader::area_begin(const area_info& a) {
  summary_.areas.push_back({a.kind, a.start, a.length, a.count, false, false, 0, 0, a.zone});
  shift_us_ = shift_of(options_.clock, a.zone);
  // An area without records has no end slots. UINT32_MAX stands in for them, as slot_of has no
  // record to be asked about.
  first_slot_ = a.count > 0 ? a.slot_of(0) : UINT32_MAX;
  last_slot_ = a.count > 0 ? a.slot_of(a.count - 1) : UINT32_MAX;
  if (a.kind != area_kind::data) return;
  // Without chunks the area's records follow the rows already there: 1000 rows and an area of 500
  // give 1500. With chunks a full chunk is the most a table should hold.
  expected_rows_ = options_.chunk_rows > 0 ? options_.chunk_rows : chunk_.data.rows + a.count;
  reserve_rows();
}

void column_reader::diagnostic(const problem& p) { keep_problem({p}); }

// To be called after the area has begun and its header is read, since the batch copies the state
// they set.
std::unique_ptr<record_batch> column_reader::make_batch() { return std::make_unique<batch>(*this); }

void column_reader::add_row_range(const data_table& from, std::size_t begin, std::size_t end) {
  data_table& to = chunk_.data;
  // At least the rows of this range are expected, so a stale or small estimate does not make the
  // columns grow twice.
  const std::size_t rows = to.rows, expected = std::max(expected_rows_, rows + (end - begin));
  for_each_column(data_columns, [&](const auto m) { append_range(to.*m, rows, from.*m, begin, end, expected); });
  // The reader may have gained columns since the batch was made. New keys are only appended, so
  // the shared ones have equal indexes and the rest simply get no values for these rows.
  const std::size_t channels = std::min(to.channels.size(), from.channels.size());
  for (std::size_t k = 0; k < channels; ++k) {
    channel_column& t = to.channels[k];
    const channel_column& f = from.channels[k];
    for_each_column(channel_columns, [&](const auto m) { append_range(t.*m, rows, f.*m, begin, end, expected); });
    append_texts(t.text_ends, t.text_bytes, rows, f.text_ends, f.text_bytes, begin, end, expected);
  }
  to.rows = rows + (end - begin);
}

// Batches must be merged one at a time and in the order of their records, as rows are appended
// where the table ends. The cast relies on the batch coming from make_batch.
void column_reader::merge_batch(record_batch& added) {
  auto& b = static_cast<batch&>(added);
  // A problem may stop the walk here, yet the batch's alarms and its first range of data rows are
  // still appended below.
  for (const met_problem& p : b.problems_) keep_problem(p);
  b.problems_.clear();
  if (!summary_.areas.empty()) merge_times(summary_.areas.back(), b.times_);
  b.times_ = {};

  alarm_table& alarms = chunk_.alarms;
  const alarm_table& from = b.alarms_;
  const std::size_t rows = alarms.rows, expected = rows + from.rows;
  for_each_column(alarm_columns, [&](const auto m) { append_range(alarms.*m, rows, from.*m, 0, from.rows, expected); });
  append_texts(alarms.text_ends, alarms.text_bytes, rows, from.text_ends, from.text_bytes, 0, from.rows, expected);
  alarms.rows = rows + from.rows;
  clear_rows(b.alarms_);

  // Data rows, split where a chunk fills.
  const data_table& data = b.data_;
  for (std::size_t at = 0; at < data.rows;) {
    std::size_t end = data.rows;
    // With chunks of 100 rows, 70 in the chunk and 80 in the batch, 30 rows are added and handed
    // over, then the other 50 open the next chunk. The difference stays above zero because a full
    // chunk is replaced at once, so each pass moves on.
    if (sink_ != nullptr && options_.chunk_rows > 0) end = std::min(end, at + (options_.chunk_rows - chunk_.data.rows));
    add_row_range(data, at, end);
    at = end;
    hand_over_if_full();
    // After a stop, by the sink or a problem, the rows not yet added are dropped.
    if (stopped()) break;
  }
  // Emptied even after a stop, so that a batch used again does not bring its rows twice.
  clear_rows(b.data_);
}

}  // namespace kwz
