// Records as columns: what each row of a column holds for every kind of datapoint, columns that
// only some channel tables have, the same rows whatever the workers and the chunk size, chunks
// that stop the walk, the stream that runs a read on its own thread, and many files read into
// one table.
#include "columns/column_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "logfile/walk.h"
#include "parallel/parallel_areas.h"
#include "columns/column_files.h"
#include "columns/column_stream.h"
#include "support/harness.h"

namespace kwz::test {
namespace {

// Everything a row of a table says, read back the same way from a whole table or from chunks:
// a vector shorter than the table holds zero (an empty text) in the rows after its end.
template <typename T>
T at_row(const column_buffer<T>& v, std::size_t row) {
  return row < v.size() ? v[row] : T{};
}
int cell_at(const column_buffer<cell_code>& cells, std::size_t row) { return static_cast<int>(at_row(cells, row)); }
std::string text_at(const column_buffer<std::uint64_t>& ends, const column_buffer<char>& bytes, std::size_t row) {
  if (row >= ends.size()) return {};
  const std::uint64_t begin = row == 0 ? 0 : ends[row - 1];
  return {bytes.data() + begin, static_cast<std::size_t>(ends[row] - begin)};
}

std::string row_text(const data_table& t, std::size_t row) {
  std::ostringstream s;
  s << "time " << at_row(t.time_us, row) << " slot " << at_row(t.slot, row) << " at " << at_row(t.at, row) << " prefix "
    << at_row(t.prefix, row) << " kind6 " << int{at_row(t.has_offsets, row)} << " fault " << int{at_row(t.fault, row)}
    << "/" << at_row(t.fault_value, row);
  // A channel without a datapoint in the row is left out: a chunk made before the channel table
  // that brings it has no column for it.
  for (const channel_column& c : t.channels) {
    if (cell_at(c.cells, row) == cell::none) continue;
    s << " | " << c.key << ": " << cell_at(c.cells, row) << " " << at_row(c.reals, row) << " "
      << at_row(c.integers, row) << " " << at_row(c.times, row) << " '" << text_at(c.text_ends, c.text_bytes, row)
      << "' " << at_row(c.raw, row) << " " << at_row(c.offsets, row) << " " << at_row(c.prefixes, row);
  }
  return s.str();
}

std::string alarm_text(const alarm_table& t, std::size_t row) {
  std::ostringstream s;
  s << at_row(t.time_us, row) << " " << int{at_row(t.number, row)} << " " << int{at_row(t.transition, row)} << " '"
    << text_at(t.text_ends, t.text_bytes, row) << "' " << at_row(t.slot, row) << " " << at_row(t.at, row) << " "
    << at_row(t.prefix, row);
  return s.str();
}

std::string problem_text(const met_problem& p) {
  std::ostringstream s;
  s << "kind " << static_cast<int>(p.p.kind) << " value " << p.p.value << " at " << p.p.at;
  if (p.in_record) s << " in the record at slot " << p.record.slot << ", " << p.record.position;
  return s.str();
}

// A read as lines of text: every data row, alarm row and problem in order.
struct read_lines {
  std::vector<std::string> data, alarms, problems;
  std::vector<std::size_t> chunk_rows;
  void add(const column_chunk& c) {
    for (std::size_t r = 0; r < c.data.rows; ++r) data.push_back(row_text(c.data, r));
    for (std::size_t r = 0; r < c.alarms.rows; ++r) alarms.push_back(alarm_text(c.alarms, r));
    for (const met_problem& p : c.problems) problems.push_back(problem_text(p));
    chunk_rows.push_back(c.data.rows);
  }
};

struct collecting_sink final : chunk_sink {
  read_lines lines;
  std::size_t stop_after = SIZE_MAX;  // chunks taken before it says stop
  bool accept_chunk(column_chunk& chunk) override {
    lines.add(chunk);
    return lines.chunk_rows.size() < stop_after;
  }
};

read_lines read(const blob& file, column_options options, const parallel_options& workers = {},
                const selection& chosen = {}, collecting_sink* sink = nullptr) {
  memory_source source(file.data(), file.size());
  collecting_sink own;
  collecting_sink& s = sink != nullptr ? *sink : own;
  column_reader reader(options, &s);
  work_pool pool(workers.workers > 1 ? workers.workers : 0);
  parallel_areas hand_off(reader, pool, workers);
  walk_file(source, chosen, reader, &hand_off);
  s.lines.add(reader.rest());
  return s.lines;
}

// Every kind of value, statuses named and raw, records cut off and records with a bad prefix in
// a wrapped ring; then a second table with one key in common and kind-6 records; then alarms.
// Record i of the first area has the time 5000000 + i, of the second 9000000 + i.
const std::uint32_t capacity = 2100, count = 2000, oldest = 1500;
const std::size_t record_size = 10 + 6 + 6 + 10 + 10 + 10;

blob mixed_file() {
  const std::vector<channel> first = {{.identifier = "F", .prefix = 0x0411}, {.identifier = "I", .prefix = 0x0421},
                                      {.identifier = "T", .prefix = 0x0831}, {.identifier = "TS", .prefix = 0x0841},
                                      {.identifier = "DUR", .prefix = 0x0851}};
  const std::uint8_t lengths[] = {4, 4, 8, 8, 8};
  std::vector<blob> slots(capacity, blob(record_size, 0));
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string text = i % 3 == 0 ? "" : "v";
    if (i % 3 != 0) text += std::to_string(i % 100);
    std::vector<datapoint> points = {float_point(0.5f * static_cast<float>(i)), int_point(-static_cast<std::int32_t>(i)),
                                     text_point(text, 8),
                                     timestamp_point(1000000ull * i), duration_point(7ull * i)};
    if (i % 7 == 1) points[i % 5].status = 3;  // a named status
    if (i % 11 == 2) {                         // an unlisted type
      const std::size_t k = (i + 2) % 5;
      blob payload = be32(i);
      payload.resize(lengths[k], 0);
      points[k] = datapoint{lengths[k], 9, 1, payload};
    }
    blob record = data_record(8, 5000000ull + i, points, record_size);
    if (i % 13 == 3) record[10 + 6] = 0x07;  // a bad datapoint prefix on I cuts the record off
    if (i % 17 == 4) record[1] = 0x30;       // a bad record prefix
    slots[(oldest + i) % capacity] = record;
  }
  const std::vector<channel> second = {{.identifier = "X", .prefix = 0x0821}, {.identifier = "F", .prefix = 0x0811}};
  std::vector<blob> kind6;
  for (std::uint32_t i = 0; i < 300; ++i) {
    kind6.push_back(data_record(6, 9000000ull + i, {with_offset(int_point(static_cast<std::int32_t>(i)), i),
                                                    with_offset(float_point(1.0f / static_cast<float>(i + 1)), 2 * i)},
                                30, 0x06));
  }
  std::vector<blob> alarms;
  for (std::uint32_t i = 0; i < 40; ++i) {
    alarms.push_back(alarm_record(24, 7000000ull + i, static_cast<std::uint8_t>(i), i % 2, "alarm " + std::to_string(i)));
  }
  return container({data_header({static_cast<std::uint32_t>(record_size), oldest, (oldest + count - 1) % capacity}, first,
                                -1, 16 + 80 * first.size()),
                    area("DATA", slots, record_size * capacity),
                    data_header({30, 0, 299}, second, -1, 16 + 80 * second.size()), area("DATA", kind6, 30 * 300),
                    alarm_header({24, 0, 39}), area("ALRM", alarms, 24 * 40), section("EOF!", {})});
}

const column_options everything{.places = true, .prefixes = true, .offsets = true};

// The row of the record with time t, and a channel's part of it: "cell reals integers times
// 'text' raw offsets prefixes".
std::string row_of(const read_lines& lines, std::uint64_t t) {
  const std::string head = "time " + std::to_string(t) + " ";
  for (const std::string& row : lines.data) {
    if (row.compare(0, head.size(), head) == 0) return row;
  }
  return "no row";
}
std::string part_of(const std::string& row, const std::string& key) {
  const std::size_t at = row.find("| " + key + ": ");
  if (at == std::string::npos) return "no " + key;
  const std::size_t from = at + key.size() + 4;
  return row.substr(from, row.find(" |", from) - from);
}
std::string bits(float f) { return std::to_string(std::bit_cast<std::uint32_t>(f)); }

TEST(ColumnReader, RowsHoldEachKindOfDatapoint) {
  const read_lines lines = read(mixed_file(), everything);
  struct row {
    std::uint64_t time;
    const char* key;
    std::string part;
  };
  const row rows[] = {
      // Record 5: a value of every kind, with its datapoint prefix.
      {5000005, "F", "1 " + bits(2.5f) + " 0 0 '' 0 0 1041"},
      {5000005, "I", "2 0 -5 0 '' 0 0 1057"},
      {5000005, "T", "3 0 0 0 'v5' 0 0 2097"},
      {5000005, "TS", "4 0 0 5000000 '' 0 0 2113"},
      {5000005, "DUR", "5 0 0 35 '' 0 0 2129"},
      {5000006, "T", "3 0 0 0 '' 0 0 2097"},  // an empty text is a value
      // The first table has no X: no datapoint.
      {5000005, "X", "no X"},
      // Record 1: Overrange on I; record 2: an unlisted type on DUR, its four bytes.
      {5000001, "I", "19 0 0 0 '' 0 0 1059"},
      {5000002, "DUR", "15 0 0 0 '' 33554432 0 2193"},
      // Record 3: cut off at I; F before it keeps its value.
      {5000003, "F", "1 " + bits(1.5f) + " 0 0 '' 0 0 1041"},
      {5000003, "I", "no I"},
      {5000003, "DUR", "no DUR"},
      // The second table's kind-6 records: the shared key F and its own X, each with an offset.
      {9000003, "F", "1 " + bits(0.25f) + " 0 0 '' 0 6 2065"},
      {9000003, "X", "2 0 3 0 '' 0 3 2081"},
      {9000003, "I", "no I"},
  };
  for (const row& r : rows) EXPECT_EQ(part_of(row_of(lines, r.time), r.key), r.part) << r.time << " " << r.key;

  // Places and record prefixes; the record cut off says where and why.
  const std::uint64_t area_start = 8 + 8 + 16 + 80 * 5 + 8;
  EXPECT_EQ(row_of(lines, 5000005).substr(0, 61),
            "time 5000005 slot 1505 at " + std::to_string(area_start + 1505 * record_size) + " prefix 2176 kind6 0 fault 0/0");
  EXPECT_NE(row_of(lines, 5000003).find("fault 1/1825 |"), std::string::npos);
  EXPECT_NE(row_of(lines, 9000003).find(" prefix 1632 kind6 1 "), std::string::npos);
  EXPECT_EQ(row_of(lines, 5000004), "no row") << "a bad record prefix gives no row";
  ASSERT_EQ(lines.data.size(), count - (count + 12) / 17 + 300u);
  EXPECT_EQ(lines.data.front().substr(0, 13), "time 5000000 ") << "oldest first, across the wrap";

  // Problems in order: a bad record prefix with its place, a record cut off with the record's.
  ASSERT_GE(lines.problems.size(), 2u);
  EXPECT_EQ(lines.problems[0], "kind 14 value 1825 at 0 in the record at slot 1503, " +
                                   std::to_string(area_start + 1503 * record_size));
  EXPECT_EQ(lines.problems[1], "kind 12 value 2096 at " + std::to_string(area_start + 1504 * record_size));
  ASSERT_EQ(lines.alarms.size(), 40u);
  EXPECT_EQ(lines.alarms[39].substr(0, 23), "7000039 39 1 'alarm 39'");
}

// The rows, alarms and problems of a read in order with one thread are those of every split
// among workers and every chunk size; each chunk has at most its size of rows.
TEST(ColumnReader, SameRowsWhateverTheWorkersAndChunks) {
  const blob file = mixed_file();
  const read_lines whole = read(file, everything);
  for (const parallel_options& workers : {parallel_options{}, many_workers, parallel_options{3, 2, 1000}}) {
    for (const std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
      column_options o = everything;
      o.chunk_rows = chunk;
      const read_lines got = read(file, o, workers);
      const std::string what = "workers " + std::to_string(workers.workers) + ", chunks of " + std::to_string(chunk);
      ASSERT_EQ(got.data.size(), whole.data.size()) << what;
      for (std::size_t r = 0; r < whole.data.size(); ++r) ASSERT_EQ(got.data[r], whole.data[r]) << what << ", row " << r;
      EXPECT_EQ(got.alarms, whole.alarms) << what;
      EXPECT_EQ(got.problems, whole.problems) << what;
      for (std::size_t k = 0; k + 1 < got.chunk_rows.size(); ++k) {
        ASSERT_EQ(got.chunk_rows[k], chunk) << what << ": every chunk but the last is full";
      }
    }
  }
}

// Chosen channels in their order, a window of time, and problems beyond those kept counted.
TEST(ColumnReader, ChosenChannelsWindowAndProblemsKept) {
  selection chosen;
  chosen.channels = {"TS", "X", "F"};
  chosen.window = {5000100, true, 9000010};
  column_options o;
  o.problems_max = 3;
  const blob file = mixed_file();
  memory_source file_source(file.data(), file.size());
  column_reader reader(o);
  walk_file(file_source, chosen, reader);
  const column_chunk& c = reader.rest();
  ASSERT_EQ(c.data.channels.size(), 3u);
  EXPECT_EQ(c.data.channels[0].key, "TS");
  EXPECT_EQ(c.data.channels[1].key, "F");
  EXPECT_EQ(c.data.channels[2].key, "X");
  EXPECT_EQ(c.data.time_us[0], 5000100u);
  EXPECT_EQ(c.data.time_us.back(), 9000009u);
  EXPECT_TRUE(c.data.channels[0].reals.empty() && c.data.channels[0].integers.empty()) << "only the chosen are decoded";
  EXPECT_EQ(c.problems.size(), 3u);
  EXPECT_EQ(c.problems.size() + c.problems_dropped, reader.problems_met());
  EXPECT_GT(c.problems_dropped, 0u);
}

// A sink that wants no more, and a stop at the first problem, end the walk there.
TEST(ColumnReader, StopsWhenTheSinkOrAProblemSaysSo) {
  const blob file = mixed_file();
  for (const parallel_options& workers : {parallel_options{}, many_workers}) {
    collecting_sink sink;
    sink.stop_after = 2;
    column_options o;
    o.chunk_rows = 10;
    const read_lines got = read(file, o, workers, {}, &sink);
    EXPECT_EQ(got.chunk_rows.size(), 3u) << "two chunks, then the rest of the one being filled";
    EXPECT_LE(got.data.size(), 30u);

    column_options strict;
    strict.stop_at_problem = true;
    const read_lines first = read(file, strict, workers);
    ASSERT_FALSE(first.problems.empty());
    EXPECT_EQ(first.problems.front(), read(file, everything).problems.front());
    EXPECT_LT(first.data.size(), 1000u) << workers.workers;
  }
}

// The stream hands over the chunks a sink would take, then the last; stopped early, or dropped
// with chunks still to come, it ends the walk and its thread.
TEST(ColumnStream, HandsOverChunksAndStopsEarly) {
  const blob file = mixed_file();
  column_options o = everything;
  o.chunk_rows = 100;
  const read_lines expected = read(file, o);
  const std::shared_ptr<const byte_source> source = std::make_shared<memory_source>(file.data(), file.size());
  selection chosen;
  chosen.alarm_areas = false;
  {
    column_stream stream(source, {chosen, o, many_workers});
    read_lines got;
    column_chunk chunk;
    for (;;) {
      const column_stream::status s = stream.next(chunk, std::chrono::milliseconds(50));
      if (s == column_stream::status::waiting) continue;
      got.add(chunk);
      if (s == column_stream::status::last) break;
    }
    EXPECT_EQ(got.data, expected.data);
    EXPECT_EQ(stream.summary().areas.size(), 2u);
    EXPECT_EQ(stream.next(chunk, std::chrono::milliseconds(0)), column_stream::status::last);
    EXPECT_EQ(chunk.data.rows, 0u);
  }
  for (const int taken : {0, 1, 3}) {
    column_stream stream(source, {chosen, o, many_workers});
    column_chunk chunk;
    for (int k = 0; k < taken;) k += stream.next(chunk, std::chrono::milliseconds(50)) == column_stream::status::chunk;
    if (taken == 1) stream.stop();
  }  // each stream joins its thread here
}


// A row as "key: part" for each channel with a datapoint, in the order of the keys: the same for
// a row of one file's table and of a table of many files, whose columns come in another order.
std::string row_by_key(const data_table& t, std::size_t row) {
  std::map<std::string, std::string> parts;
  for (const channel_column& c : t.channels) {
    if (cell_at(c.cells, row) == cell::none) continue;
    parts[c.key] = std::to_string(cell_at(c.cells, row)) + " " + std::to_string(at_row(c.reals, row)) + " " +
                   std::to_string(at_row(c.integers, row)) + " " + std::to_string(at_row(c.times, row)) + " '" +
                   text_at(c.text_ends, c.text_bytes, row) + "' " + std::to_string(at_row(c.raw, row)) + " " +
                   std::to_string(at_row(c.offsets, row)) + " " + std::to_string(at_row(c.prefixes, row));
  }
  std::string s = row_text(t, row).substr(0, row_text(t, row).find(" |"));
  for (const auto& [key, part] : parts) s += " | " + key + ": " + part;
  return s;
}

// Files in memory by name; any other name cannot be opened.
struct memory_files {
  std::map<std::string, blob> files;
  opened_file operator()(const std::string& name) const {
    opened_file f;
    const auto found = files.find(name);
    if (found == files.end()) {
      f.failed = opened_input::failure::cannot_open;
      f.error = ENOENT;
    } else {
      f.source = std::make_unique<memory_source>(found->second.data(), found->second.size());
    }
    return f;
  }
};

files_table read_files(const std::vector<std::string>& names, const memory_files& files, const parallel_options& workers,
                       bool stop_at_open_failure = false, const selection& chosen = {}) {
  files_request request{chosen, everything, workers, stop_at_open_failure, files};
  column_files read(names, request);
  while (!read.wait(std::chrono::milliseconds(50))) {
  }
  return read.hand_over();
}

// A second kind of file: other keys (one shared with the first, F), texts and no faults.
blob other_file(std::uint32_t records) {
  const std::vector<channel> keys = {{.identifier = "S", .prefix = 0x0831}, {.identifier = "F", .prefix = 0x0411}};
  std::vector<blob> slots;
  for (std::uint32_t i = 0; i < records; ++i) {
    std::string text = std::to_string(i);
    text.insert(text.begin(), 's');
    slots.push_back(data_record(8, 8000000ull + i, {text_point(text, 8), float_point(2.0f * static_cast<float>(i))}, 26));
  }
  return container({data_header({26, 0, records - 1}, keys, -1, 16 + 80 * keys.size()),
                    area("DATA", slots, 26 * records), section("EOF!", {})});
}

// The table of many files holds each file's rows in turn, as its own read has them, in columns
// of the union of the keys in the order the files bring them; the same for every count of workers.
TEST(ColumnFiles, EachFilesRowsInTurnInColumnsOfEveryKey) {
  memory_files files;
  files.files = {{"mixed", mixed_file()}, {"other", other_file(5)}, {"empty", other_file(1)}};
  selection late;
  late.window.from = 8000001;  // "empty" has no row in it, "other" four
  for (const selection& chosen : {selection{}, late}) {
    std::vector<std::string> expected;
    std::vector<std::size_t> rows;
    for (const char* name : {"other", "empty", "mixed", "other"}) {
      memory_source source(files.files[name].data(), files.files[name].size());
      column_reader reader(everything);
      walk_file(source, chosen, reader);
      const data_table& t = reader.rest().data;
      for (std::size_t r = 0; r < t.rows; ++r) expected.push_back(row_by_key(t, r));
      rows.push_back(t.rows);
    }
    for (const parallel_options& workers : {parallel_options{}, many_workers}) {
      const files_table got = read_files({"other", "empty", "mixed", "other"}, files, workers, false, chosen);
      ASSERT_EQ(got.data.rows, expected.size());
      for (std::size_t r = 0; r < expected.size(); ++r) {
        ASSERT_EQ(row_by_key(got.data, r), expected[r]) << "row " << r << ", workers " << workers.workers;
      }
      std::vector<std::string> keys;
      for (const channel_column& c : got.data.channels) keys.push_back(c.key);
      EXPECT_EQ(keys, (std::vector<std::string>{"S", "F", "I", "T", "TS", "DUR", "X"}));
      ASSERT_EQ(got.files.size(), 4u);
      for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(got.files[i].rows, rows[i]) << i;
      EXPECT_FALSE(got.files[2].problems.empty()) << "the problems stay with their file";
      EXPECT_TRUE(got.files[0].problems.empty());
      EXPECT_EQ(got.files[2].summary.areas.size(), 3u);
    }
  }
}

// With alarm areas chosen, each file's part holds its alarm records as its own read has them (the
// data areas left unwalked where only alarms are chosen), whatever the workers.
TEST(ColumnFiles, EachFilesAlarmsWithItsPart) {
  memory_files files;
  files.files = {{"mixed", mixed_file()}, {"other", other_file(3)}};
  selection alarms_only;
  alarms_only.data_areas = false;
  alarms_only.alarm_areas = true;
  alarms_only.window.from = 7000010;
  memory_source source(files.files["mixed"].data(), files.files["mixed"].size());
  column_reader reader(everything);
  walk_file(source, alarms_only, reader);
  const alarm_table& alone = reader.rest().alarms;
  ASSERT_EQ(alone.rows, 30u);
  for (const parallel_options& workers : {parallel_options{}, many_workers}) {
    const files_table got = read_files({"mixed", "other", "mixed"}, files, workers, false, alarms_only);
    EXPECT_EQ(got.data.rows, 0u) << "no data area walked";
    for (const std::size_t i : {0u, 2u}) {
      const alarm_table& a = got.files[i].alarms;
      ASSERT_EQ(a.rows, alone.rows);
      for (std::size_t r = 0; r < a.rows; ++r) {
        EXPECT_EQ(a.time_us[r], alone.time_us[r]);
        EXPECT_EQ(a.number[r], alone.number[r]);
        EXPECT_EQ(a.slot[r], alone.slot[r]);
        EXPECT_EQ(text_at(a.text_ends, a.text_bytes, r), text_at(alone.text_ends, alone.text_bytes, r));
      }
    }
    EXPECT_EQ(got.files[1].alarms.rows, 0u);
  }
}

// Files that cannot be opened are named with their error and the others read; with
// stop_at_open_failure the first of them is always found, and every file before it read.
TEST(ColumnFiles, FilesThatCannotBeOpened) {
  memory_files files;
  files.files = {{"a", other_file(3)}};
  const std::vector<std::string> names = {"a", "a", "missing1", "a", "missing2", "a", "a", "a"};
  for (const parallel_options& workers : {parallel_options{}, many_workers}) {
    const files_table all = read_files(names, files, workers);
    EXPECT_EQ(all.data.rows, 18u);
    EXPECT_FALSE(all.files[2].opened);
    EXPECT_EQ(all.files[2].error, ENOENT);
    EXPECT_EQ(all.files[4].failed, opened_input::failure::cannot_open);
    for (int run = 0; run < 20; ++run) {
      const files_table first = read_files(names, files, workers, true);
      EXPECT_TRUE(first.files[0].opened && first.files[1].opened);
      EXPECT_EQ(first.files[0].rows + first.files[1].rows, 6u);
      EXPECT_EQ(first.files[2].error, ENOENT);
      if (workers.workers == 1) {
        EXPECT_FALSE(first.files[3].opened) << "no file is begun after it";
      }
    }
  }
}

// A task of the read that throws (here where a file is opened) ends the read with its exception:
// take() rethrows it, never hands over the table of the files read before, whatever the workers.
TEST(ColumnFiles, AnExceptionInATaskIsRethrownNotAPartialTable) {
  memory_files files;
  files.files = {{"a", other_file(3)}};
  const auto open = [&files](const std::string& name) {
    if (name == "throws") throw std::runtime_error("no handle left");
    return files(name);
  };
  std::vector<std::string> names(30, "a");
  names[17] = "throws";
  for (const parallel_options& workers : {parallel_options{}, many_workers}) {
    column_files read(names, {{}, everything, workers, false, open});
    while (!read.wait(std::chrono::milliseconds(50))) {
    }
    EXPECT_THROW(static_cast<void>(read.hand_over()), std::runtime_error) << "workers " << workers.workers;
  }
}

// Stopped at once, or dropped while it runs, a read ends and joins its threads.
TEST(ColumnFiles, StopsEarly) {
  memory_files files;
  files.files = {{"mixed", mixed_file()}};
  const std::vector<std::string> names(40, "mixed");
  {
    column_files read(names, {{}, everything, many_workers, false, files});
    read.stop();
    while (!read.wait(std::chrono::milliseconds(50))) {
    }
    const files_table got = read.hand_over();
    EXPECT_EQ(got.files.size(), names.size());
  }
  { column_files dropped(names, {{}, everything, many_workers, false, files}); }
}

}  // namespace
}  // namespace kwz::test
