// Writes the files the JSON exactness check (tests/json_exactness.py) and the selection and CSV
// check (tests/selection_check.py) read: every value type and status, floats over all of their
// bit patterns' ranges, the edges of integers, texts, timestamps, durations and time offsets,
// records cut off at each kind of fault, channel keys, job headers and alarms, and a ring whose
// clock steps back.
//
//   make_json_cases DIR
#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "builder/log_builder.h"

namespace kwz::test {
namespace {

// splitmix64 with a fixed seed: the same files on every run.
struct rng {
  std::uint64_t state = 0x6a736f6e;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  std::uint32_t next32() { return static_cast<std::uint32_t>(next() >> 32); }
};

// A DATA area of the given records (oldest in slot 0), behind its DHDR, in one container.
blob data_file(const std::vector<channel>& channels, const std::vector<blob>& records, std::uint32_t record_size) {
  const auto count = static_cast<std::uint32_t>(records.size());
  return container({data_header({record_size, 0, count - 1}, channels, -1, 16 + 80 * (channels.empty() ? 1 : channels.size())),
                    area("DATA", records, std::size_t{record_size} * count), section("EOF!", {})});
}

// Records of `per_record` datapoints from `points`, taken in order.
std::vector<blob> records_of(const std::vector<datapoint>& points, std::size_t per_record, std::uint8_t kind,
                             std::size_t size, std::uint64_t first_time = 0) {
  std::vector<blob> records;
  for (std::size_t i = 0; i + per_record <= points.size(); i += per_record) {
    const std::vector<datapoint> part(points.begin() + static_cast<std::ptrdiff_t>(i),
                                      points.begin() + static_cast<std::ptrdiff_t>(i + per_record));
    records.push_back(data_record(kind, first_time + i * 1000003, part, size, kind == 6 ? 0x06 : 0x08));
  }
  return records;
}

blob floats_file(rng& r) {
  std::vector<std::uint32_t> bits = {0x00000000, 0x80000000, 0x00000001, 0x80000001, 0x007fffff, 0x00800000,
                                     0x7f7fffff, 0xff7fffff, 0x7f800000, 0xff800000, 0x7fc00000, 0xffc00000,
                                     0x7f800001, 0xff800001, 0x7fffffff, 0x3f800000, 0x3dcccccd, 0x4b800000,
                                     0x4c005a12, 0x7149f2ca, 0x33d6bf95, 0x47c5e680};
  for (int i = 0; i < 40000; ++i) bits.push_back(r.next32());
  while (bits.size() % 8 != 0) bits.push_back(r.next32());
  std::vector<datapoint> points;
  for (std::uint32_t b : bits) points.push_back(datapoint{4, 1, 1, be32(b)});
  const std::vector<channel> channels(8, channel{.identifier = "", .format = "F2", .prefix = 0x0411});
  return data_file(channels, records_of(points, 8, 8, 10 + 8 * 6), 10 + 8 * 6);
}

blob integers_file(rng& r) {
  std::vector<std::int32_t> values = {std::numeric_limits<std::int32_t>::min(), -1, 0, 1,
                                      std::numeric_limits<std::int32_t>::max(), -2147483647};
  for (int i = 0; i < 2000; ++i) values.push_back(static_cast<std::int32_t>(r.next32()));
  while (values.size() % 4 != 0) values.push_back(0);
  std::vector<datapoint> points;
  for (std::int32_t v : values) points.push_back(int_point(v));
  const std::vector<channel> channels = {{.identifier = "A", .prefix = 0x0421}, {.identifier = "B", .prefix = 0x0421},
                                         {.identifier = "C", .prefix = 0x0421}, {.identifier = "D", .prefix = 0x0421}};
  return data_file(channels, records_of(points, 4, 8, 10 + 4 * 6), 10 + 4 * 6);
}

blob texts_file(rng& r) {
  std::vector<blob> texts;
  blob all(256);
  for (int b = 0; b < 256; ++b) all[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
  // Every byte but NUL, 31 at a time; quotes and backslashes; a full field with no NUL.
  for (std::size_t from = 1; from < 256; from += 31) {
    blob t(all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(from + 31, 256)));
    t.resize(32, 0);
    texts.push_back(t);
  }
  texts.push_back(text("say \"hi\" \\ back/slash", 32));
  texts.push_back(blob(32, 0xe9));
  texts.push_back(blob(32, 0));
  for (int i = 0; i < 300; ++i) {
    blob t(32);
    for (auto& b : t) b = static_cast<std::uint8_t>(r.next32());
    texts.push_back(t);
  }
  while (texts.size() % 2 != 0) texts.push_back(blob(32, 'x'));
  std::vector<datapoint> points;
  for (const blob& t : texts) points.push_back(datapoint{32, 3, 1, t});
  const std::vector<channel> channels = {{.identifier = "T1", .prefix = 0x2031}, {.identifier = "T2", .prefix = 0x2031}};
  return data_file(channels, records_of(points, 2, 8, 10 + 2 * 34), 10 + 2 * 34);
}

blob times_file(rng& r) {
  constexpr std::uint64_t limit = (32'535'291'599ull - 599'616'000 + 1) * 1'000'000;  // no date from here on
  std::vector<std::uint64_t> times = {0, 1, 999999, 1000000, limit - 1, limit, limit + 1, (1ull << 63) - 1, 1ull << 63,
                                      ~0ull, at_time(2000, 2, 29, 12), at_time(2026, 12, 31, 23, 59, 59, 999999)};
  for (int i = 0; i < 2000; ++i) times.push_back(i % 4 == 3 ? r.next() : r.next() % limit);
  std::vector<datapoint> points;
  for (std::size_t i = 0; i < times.size(); ++i) {
    points.push_back(timestamp_point(times[i]));
    points.push_back(duration_point(times[times.size() - 1 - i]));
  }
  const std::vector<channel> channels = {{.identifier = "TS", .format = "D", .prefix = 0x0841},
                                         {.identifier = "DUR", .prefix = 0x0851}};
  std::vector<blob> records;
  for (std::size_t i = 0; i + 2 <= points.size(); i += 2) {
    // The record's own timestamp runs through the same values.
    records.push_back(data_record(8, times[i / 2], {points[i], points[i + 1]}, 30));
  }
  return data_file(channels, records, 30);
}

// Every status with every type: one record per status, one channel per type.
blob statuses_file(rng& r) {
  std::vector<channel> channels;
  for (int type = 0; type < 16; ++type) channels.push_back(channel{.identifier = "type" + std::to_string(type), .prefix = 0x0801});
  std::vector<blob> records;
  for (int status = 0; status < 16; ++status) {
    std::vector<datapoint> points;
    for (int type = 0; type < 16; ++type) {
      points.push_back(datapoint{8, static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(status), be64(r.next())});
    }
    records.push_back(data_record(8, r.next() % 1'000'000'000'000'000ull, points, 10 + 16 * 10));
  }
  return data_file(channels, records, 10 + 16 * 10);
}

// Kind-6 records: a time offset before every value, from 0 to 2^32 - 1.
blob offsets_file(rng& r) {
  const std::vector<channel> channels = {{.identifier = "F", .prefix = 0x0811}, {.identifier = "I", .prefix = 0x0821},
                                         {.identifier = "S", .prefix = 0x0c31}, {.identifier = "TS", .prefix = 0x0c41},
                                         {.identifier = "DUR", .prefix = 0x0c51}};
  std::vector<blob> records;
  for (int i = 0; i < 500; ++i) {
    const std::uint32_t offset = i == 0 ? 0 : i == 1 ? 0xffffffffu : r.next32();
    records.push_back(data_record(
        6, r.next() % 1'000'000'000'000'000ull,
        {with_offset(datapoint{4, 1, 1, be32(r.next32())}, offset), with_offset(int_point(static_cast<std::int32_t>(r.next32())), offset + 1),
         with_offset(text_point("ab\xff", 8), offset + 2), with_offset(timestamp_point(r.next() % 1'000'000'000'000'000ull), offset + 3),
         with_offset(datapoint{8, 5, static_cast<std::uint8_t>(i % 5 == 0 ? 3 : 1), be64(r.next())}, offset + 4)},
        10 + 10 + 10 + 14 + 14 + 14, 0x06));
  }
  return data_file(channels, records, 10 + 10 + 10 + 14 + 14 + 14);
}

// Records cut off at each kind of fault, after the values before it, and keys by the rule.
blob faults_and_keys_file() {
  const std::vector<channel> channels = {
      {.identifier = "K", .prefix = 0x0421}, {.identifier = "K", .prefix = 0x0421}, {.identifier = "", .prefix = 0x0421},
      {.identifier = "#0", .prefix = 0x0421}, {.identifier = "caf\xe9\t\"", .prefix = 0x0421},
      {.identifier = "#x", .prefix = 0x0201}};
  const std::size_t size = 10 + 5 * 6 + 4;
  std::vector<blob> records = {
      data_record(8, 1, {int_point(1), int_point(2), int_point(3), int_point(4), int_point(5), datapoint{2, 2, 2, be16(0)}}, size),
      // A bad datapoint prefix on the third channel.
      data_record(8, 2, {int_point(1), float_point(2.5f, 3), datapoint{8, 2, 1, be64(3)}}, size),
      // A value narrower than its type on the sixth.
      data_record(8, 3, {int_point(1), int_point(2), int_point(3), int_point(4), int_point(5), datapoint{2, 1, 1, be16(1)}}, size),
      // A bad record prefix.
      data_record(3, 4, {int_point(1)}, size, 0x12),
  };
  // Datapoints past the record's end, under tables that ask for more bytes than a record has:
  // a payload longer than what is left, and a datapoint prefix cut after one byte.
  const std::vector<channel> long_second = {{.identifier = "I", .prefix = 0x0421}, {.identifier = "L", .prefix = 0x0821}};
  const std::vector<channel> three = {{.identifier = "A", .prefix = 0x0421}, {.identifier = "B", .prefix = 0x0421},
                                      {.identifier = "C", .prefix = 0x0421}};
  blob cut_prefix = data_record(8, 8, {int_point(1), int_point(2)}, 0);
  cut_prefix.push_back(4);
  return cat({data_file(channels, records, static_cast<std::uint32_t>(size)),
              data_file(long_second, {data_record(8, 7, {int_point(7), datapoint{8, 2, 1, be16(0)}}, 20)}, 20),
              data_file(three, {cut_prefix}, static_cast<std::uint32_t>(cut_prefix.size()))});
}

blob jobs_and_alarms_file(rng& r) {
  std::vector<blob> sections;
  const std::int32_t zones[] = {-1, 0, 60, -90, 1439, -1439, 1440, -1440, std::numeric_limits<std::int32_t>::min()};
  for (std::int32_t zone : zones) {
    job_fields f;
    f.name = "caf\xe9 \"J\"\t\x01";
    f.schedule = 0x1200 + 0xe9;
    f.schedule_text = "every 10 s\xb0";
    f.serial = "SN\\0042\x7f";
    f.timezone = zone;
    for (auto& b : f.digest) b = static_cast<std::uint8_t>(r.next32());
    sections.push_back(job_header(f));
  }
  std::vector<blob> alarms;
  for (int i = 0; i < 256; ++i) {
    std::string text(28, ' ');
    for (auto& c : text) c = static_cast<char>(r.next32());
    if (i % 3 == 0) text[static_cast<std::size_t>(i % 28)] = '\0';
    if (i == 1) text = "Door\x85open";  // NEXT LINE in Latin-1: escaped, or a line splitter cuts the line
    alarms.push_back(alarm_record(40, r.next() % 1'000'000'000'000'000ull, static_cast<std::uint8_t>(i),
                                  static_cast<std::uint8_t>(255 - i), text));
  }
  sections.push_back(alarm_header({40, 100, 99}));  // a full ring that has wrapped
  sections.push_back(area("ALRM", alarms, 40 * 256));
  sections.push_back(section("EOF!", {}));
  return container(sections);
}

// A full ring that has wrapped, whose clock steps back 39 minutes halfway round, with statuses,
// records cut off by datapoint faults and records with bad prefixes spread over its time: what a
// window of time and a choice of channels must pass over or keep.
blob clock_file() {
  const std::vector<channel> channels = {{.identifier = "F", .prefix = 0x0411}, {.identifier = "I", .prefix = 0x0421},
                                         {.identifier = "S", .prefix = 0x0831}, {.identifier = "", .prefix = 0x0421}};
  constexpr std::uint32_t slots = 40, oldest = 25;
  const std::size_t size = 10 + 6 + 6 + 10 + 6;
  const std::uint64_t base = at_time(2026, 12, 1, 8);
  std::vector<blob> ring(slots);
  for (std::uint32_t i = 0; i < slots; ++i) {
    const std::uint64_t minute = i < 20 ? 30 + i : i - 10;  // from ring index 20 on: 39 minutes back
    const std::uint64_t t = base + minute * 60'000'000ull + i;
    std::vector<datapoint> points = {float_point(0.5f * static_cast<float>(i), i % 5 == 0 ? 3 : 1),
                                     int_point(static_cast<std::int32_t>(i)), text_point(i % 2 ? "odd" : "even", 8),
                                     int_point(-static_cast<std::int32_t>(i))};
    if (i % 7 == 3) points[1] = datapoint{2, 2, 1, be16(static_cast<std::uint16_t>(i))};  // cut after F
    if (i % 9 == 4) points[2] = datapoint{8, 3, 11, be64(0)};  // a status on the text
    ring[(oldest + i) % slots] = data_record(8, t, points, size, i % 11 == 6 ? 0x12 : 0x08);
    if (i % 11 == 6) ring[(oldest + i) % slots][1] = 0x33;  // a bad record prefix
  }
  return container({data_header({static_cast<std::uint32_t>(size), oldest, oldest - 1}, channels, -1, 16 + 80 * 4),
                    area("DATA", ring, size * slots), section("EOF!", {})});
}

}  // namespace
}  // namespace kwz::test

int main(int argc, char** argv) {
  using namespace kwz::test;
  if (argc != 2) {
    std::fputs("usage: make_json_cases DIR\n", stderr);
    return 2;
  }
  rng r;
  const std::string dir = argv[1];
  const std::pair<std::string, blob> files[] = {
      {"floats.kwz", floats_file(r)},
      {"integers.kwz", integers_file(r)},
      {"texts.kwz", texts_file(r)},
      {"times.kwz", times_file(r)},
      {"statuses.kwz", statuses_file(r)},
      {"offsets.kwz", offsets_file(r)},
      {"faults and keys.kwz", faults_and_keys_file()},
      {"jobs-and-alarms-\xe9.kwz", jobs_and_alarms_file(r)},  // a name that is not UTF-8
      {"clock.kwz", clock_file()},
  };
  for (const auto& [name, content] : files) {
    if (!write_file(dir + "/" + name, content)) {
      std::perror((dir + "/" + name).c_str());
      return 1;
    }
  }
  return 0;
}
