// Writes the files the Python package's tests read beside the JSON exactness cases:
//   big.kwz         areas large enough for several workers (a wrapped ring of every kind of value
//                   with statuses and faults, a kind-6 area under a second channel table, alarms);
//   far_times.kwz   timestamps and durations at and beyond the ranges of datetime64[ns],
//                   timedelta64[ns] and the calendar (the year 3001), also as record times;
//                   alarms whose newest time is exactly 2^63;
//   mixed_kinds.kwz a channel whose datapoints hold values of every kind, channels that hold only
//                   statuses, and a key whose two tables name different kinds;
//   lookalikes.kwz  columns of several kinds whose texts and NaNs read like the other kind (a date
//                   among timestamps, "1 day" among durations), timestamps either side of the
//                   last one with a date beside an integer, record times that repeat;
//   durations.kwz,
//   duration_texts.kwz  one key holding durations in one file, texts that read like durations in
//                   the other;
//   reconfigured.kwz a channel whose table names floats, then timestamps;
//   one_record.kwz  a DATA and an ALRM area of one record each, in the middle of their rings;
//   zone_<name>.kwz a job header of one offset (east, west, none, bad) over a ring of a float, a
//                   timestamp and an alarm; zone_two a container at +01:00, then one at -05:00.
//   labels.kwz      channels whose names and units make equal labels, a name equal to another
//                   column's, a name extension, statuses and NaNs among the values, and a second
//                   table that gives a key other units;
//   labels_other.kwz the key A of labels.kwz in other units.
//
//   make_python_cases DIR
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "builder/log_builder.h"

namespace kwz::test {
namespace {

constexpr std::uint64_t epoch_1970_us = 599'616'000ull * 1'000'000;
constexpr std::uint64_t no_date_us = (32'535'291'599ull - 599'616'000 + 1) * 1'000'000;
constexpr std::uint64_t ns_timestamp_max_us = 9'223'372'036'854'775ull - epoch_1970_us;  // 2262-04-11
constexpr std::uint64_t ns_duration_max_us = 9'223'372'036'854'775ull;

blob big_file() {
  const std::vector<channel> first = {{.identifier = "F", .prefix = 0x0411}, {.identifier = "I", .prefix = 0x0421},
                                      {.identifier = "T", .prefix = 0x0831}, {.identifier = "TS", .prefix = 0x0841},
                                      {.identifier = "DUR", .prefix = 0x0851}};
  const std::uint8_t lengths[] = {4, 4, 8, 8, 8};
  const std::size_t size = 10 + 6 + 6 + 10 + 10 + 10;
  const std::uint32_t capacity = 32000, count = 30000, oldest = 20000;
  static const char* const states[] = {"RUN", "STOP", "", "IDLE", "caf\xe9", "A\tB"};
  std::vector<blob> slots(capacity, blob(size, 0));
  for (std::uint32_t i = 0; i < count; ++i) {
    std::vector<datapoint> points = {float_point(static_cast<float>(i) * 0.25f - 100.0f),
                                     int_point(static_cast<std::int32_t>(i * 7919u)),
                                     text_point(states[i % 6], 8), timestamp_point(at_time(2025, 3, 1) + 1000003ull * i),
                                     duration_point(3600ull * 1000000 * i + i)};
    if (i % 97 == 5) points[i % 5].status = static_cast<std::uint8_t>(i % 2 == 0 ? 3 : 11);
    if (i % 101 == 7) {
      const std::size_t k = (i + 1) % 5;
      blob payload = be32(i * 2654435761u);
      payload.resize(lengths[k], 0);
      points[k] = datapoint{lengths[k], static_cast<std::uint8_t>(i % 2 == 0 ? 9 : 1),
                            static_cast<std::uint8_t>(i % 2 == 0 ? 1 : 6), payload};
    }
    blob record = data_record(8, at_time(2025, 6, 1) + 1000000ull * i, points, size);
    if (i % 1009 == 11) record[10 + 6 + 6] = 0x03;  // a bad datapoint prefix on T
    if (i % 2003 == 13) record[1] = 0x50;           // a bad record prefix
    slots[(oldest + i) % capacity] = record;
  }
  const std::vector<channel> second = {{.identifier = "X", .prefix = 0x0821}, {.identifier = "F", .prefix = 0x0811}};
  const std::uint32_t kind6_count = 9000;
  std::vector<blob> kind6;
  for (std::uint32_t i = 0; i < kind6_count; ++i) {
    kind6.push_back(data_record(6, at_time(2025, 7, 1) + 500000ull * i,
                                {with_offset(int_point(static_cast<std::int32_t>(i) - 4500), i * 3),
                                 with_offset(float_point(1.0f / static_cast<float>(i + 1)), 0xfffffff0u + i % 16)},
                                30, 0x06));
  }
  std::vector<blob> alarms;
  const std::uint32_t alarm_count = 9000;
  for (std::uint32_t i = 0; i < alarm_count; ++i) {
    alarms.push_back(alarm_record(32, at_time(2025, 6, 1) + 3000000ull * i, static_cast<std::uint8_t>(i % 256), i % 2,
                                  "alarm \xb0" + std::to_string(i % 50)));
  }
  return container({job_header({.name = "BIG"}),
                    data_header({static_cast<std::uint32_t>(size), oldest, (oldest + count - 1) % capacity}, first, -1,
                                16 + 80 * first.size()),
                    area("DATA", slots, size * capacity), data_header({30, 0, kind6_count - 1}, second, -1, 16 + 80 * 2),
                    area("DATA", kind6, 30 * kind6_count), alarm_header({32, 1000, 999}),
                    area("ALRM", alarms, 32 * alarm_count), section("EOF!", {})});
}

blob far_times_file() {
  const std::vector<std::uint64_t> times = {0,
                                            at_time(2026, 12, 1, 8),
                                            ns_timestamp_max_us - 1,
                                            ns_timestamp_max_us,
                                            ns_timestamp_max_us + 1,
                                            at_time(2500, 1, 1),
                                            no_date_us - 1,
                                            no_date_us,
                                            (1ull << 63) - 1,
                                            1ull << 63,
                                            ~0ull};
  const std::vector<std::uint64_t> durations = {0,          1,          ns_duration_max_us - 1, ns_duration_max_us,
                                                ns_duration_max_us + 1, (1ull << 63) - 1,       1ull << 63,
                                                ~0ull,      86400ull * 1000000 * 365 * 300,     7,
                                                123456789};
  const std::vector<channel> channels = {{.identifier = "TS", .prefix = 0x0841}, {.identifier = "DUR", .prefix = 0x0851}};
  std::vector<blob> records;
  for (std::size_t i = 0; i < times.size(); ++i) {
    // The record's own time: in order at first, then the far values themselves.
    const std::uint64_t record_time = i < 2 ? at_time(2026, 1, 1) + i : times[i];
    records.push_back(data_record(8, record_time, {timestamp_point(times[i]), duration_point(durations[i])}, 30));
  }
  const auto n = static_cast<std::uint32_t>(records.size());
  // Alarms whose newest is exactly 2^63: the first time that int64 cannot hold.
  const std::vector<blob> alarms = {alarm_record(24, (1ull << 63) - 1, 1, 1, "before"),
                                    alarm_record(24, 1ull << 63, 1, 0, "at")};
  return container({data_header({30, 0, n - 1}, channels, -1, 16 + 80 * 2), area("DATA", records, 30 * n),
                    alarm_header({24, 0, 1}), area("ALRM", alarms, 24 * 2), section("EOF!", {})});
}

blob mixed_kinds_file() {
  // M: 8 bytes of payload, a value of another kind in each record. S: statuses only, the table
  // naming timestamps. Z: nothing but statuses, the table naming no kind.
  const std::vector<channel> first = {{.identifier = "M", .prefix = 0x0811}, {.identifier = "S", .prefix = 0x0441},
                                      {.identifier = "Z", .prefix = 0x0401}};
  std::vector<blob> records;
  for (std::uint32_t i = 0; i < 12; ++i) {
    datapoint m;
    switch (i % 6) {
      case 0: m = datapoint{8, 1, 1, cat({be32(0x3fc00000u), be32(0)})}; break;  // 1.5
      case 1: m = datapoint{8, 2, 1, cat({be32(static_cast<std::uint32_t>(-7)), be32(0)})}; break;
      case 2: m = text_point("eight ch", 8); break;
      case 3: m = timestamp_point(at_time(2026, 12, 1, 8, 0, 0, 250)); break;
      case 4: m = duration_point(90ull * 60 * 1000000 + 1); break;
      default: m = datapoint{8, 1, 3, be64(0)}; break;  // Overrange
    }
    records.push_back(data_record(8, at_time(2026, 1, 1) + i, {m, datapoint{4, 4, 2, be32(0)}, datapoint{4, 0, 7, be32(0)}}, 32));
  }
  // A second table: S names integers there, and holds them.
  const std::vector<channel> second = {{.identifier = "S", .prefix = 0x0421}};
  std::vector<blob> more;
  for (std::int32_t i = 0; i < 3; ++i) more.push_back(data_record(8, at_time(2026, 2, 1) + static_cast<std::uint64_t>(i), {int_point(i * 100)}, 16));
  return container({data_header({32, 0, 11}, first, -1, 16 + 80 * 3), area("DATA", records, 32 * 12),
                    data_header({16, 0, 2}, second, -1, 16 + 80), area("DATA", more, 16 * 3), section("EOF!", {})});
}

// Every datapoint of the lookalikes in 16 bytes, the channels' length: the value first.
datapoint wide(datapoint p) {
  p.length = 16;
  p.payload.resize(16, 0);
  return p;
}
datapoint float_bits(std::uint32_t bits) { return wide(datapoint{4, 1, 1, be32(bits)}); }
datapoint status_point(std::uint8_t status) { return wide(datapoint{8, 4, status, be64(0)}); }

blob lookalikes_file() {
  const std::vector<channel> channels = {{.identifier = "TS", .prefix = 0x1041}, {.identifier = "DUR", .prefix = 0x1051},
                                         {.identifier = "NAN_DUR", .prefix = 0x1051},
                                         {.identifier = "NAN_TS", .prefix = 0x1041},
                                         {.identifier = "EDGE", .prefix = 0x1041}};
  const std::uint64_t day = 86400ull * 1000000;
  const auto ts = [](std::uint64_t v) { return wide(timestamp_point(v)); };
  const auto dur = [](std::uint64_t v) { return wide(duration_point(v)); };
  const auto txt = [](std::string_view s) { return text_point(s, 16); };
  const std::vector<std::vector<datapoint>> rows = {
      {ts(at_time(2021, 5, 5)), dur(day), float_bits(0x7fc00000u), float_bits(0x7fc00000u), ts(no_date_us - 1)},
      {txt("2021-05-05"), txt("1 day"), dur(day), ts(at_time(2021, 5, 5)), ts(no_date_us)},
      {txt("2021-05-05 10:00"), txt("00:00:01"), status_point(3), status_point(4), wide(int_point(7))},
      {status_point(2), txt("NaT"), float_bits(0xffc00000u), float_bits(0xffc00000u), ts(no_date_us + 1)},
      {txt("NaT"), dur(1), dur(90ull * 60 * 1000000), ts(0), ts(no_date_us - 1)},
      {ts(at_time(2026, 12, 1, 8)), txt("2 days 03:00:00"), txt("nan"), txt("2021-05-05"), ts(~0ull)}};
  const std::size_t size = 10 + 5 * 18;
  std::vector<blob> records;
  // Record times that repeat and step back, for a frame's index of equal times.
  for (std::size_t i = 0; i < rows.size(); ++i) records.push_back(data_record(8, at_time(2026, 1, 1) + i % 3, rows[i], size));
  const auto n = static_cast<std::uint32_t>(records.size());
  return container({data_header({static_cast<std::uint32_t>(size), 0, n - 1}, channels, -1, 16 + 80 * channels.size()),
                    area("DATA", records, size * n), section("EOF!", {})});
}

// One key K in a file of its own: durations (and F, floats, in both files), or texts.
blob one_key_file(const std::vector<datapoint>& values, std::uint16_t prefix) {
  const std::vector<channel> channels = {{.identifier = "F", .prefix = 0x0411}, {.identifier = "K", .prefix = prefix}};
  std::vector<blob> records;
  for (std::size_t i = 0; i < values.size(); ++i) {
    records.push_back(data_record(8, at_time(2026, 3, 1) + i, {float_point(static_cast<float>(i)), values[i]}, 34));
  }
  const auto n = static_cast<std::uint32_t>(records.size());
  return container({data_header({34, 0, n - 1}, channels, -1, 16 + 80 * 2), area("DATA", records, 34 * n),
                    section("EOF!", {})});
}

blob reconfigured_file() {
  const std::vector<channel> floats = {{.identifier = "K", .prefix = 0x0411}, {.identifier = "N", .prefix = 0x0421}};
  const std::vector<channel> times = {{.identifier = "K", .prefix = 0x0841}, {.identifier = "N", .prefix = 0x0421}};
  std::vector<blob> first, second;
  for (std::uint32_t i = 0; i < 5; ++i) {
    first.push_back(data_record(8, at_time(2026, 4, 1) + i, {float_point(0.5f * static_cast<float>(i)),
                                                             int_point(static_cast<std::int32_t>(i))}, 22));
    second.push_back(data_record(8, at_time(2026, 5, 1) + i, {timestamp_point(at_time(2026, 5, 1, 12) + i),
                                                              int_point(static_cast<std::int32_t>(i))}, 26));
  }
  return container({data_header({22, 0, 4}, floats, -1, 16 + 80 * 2), area("DATA", first, 22 * 5),
                    data_header({26, 0, 4}, times, -1, 16 + 80 * 2), area("DATA", second, 26 * 5),
                    section("EOF!", {})});
}

blob one_record_file() {
  const std::vector<channel> channels = {{.identifier = "F", .prefix = 0x0411}};
  std::vector<blob> slots(4, blob(16, 0)), alarms(3, blob(24, 0));
  slots[2] = data_record(8, at_time(2026, 6, 1, 9, 30, 0, 5), {float_point(1.25f)}, 16);
  alarms[1] = alarm_record(24, at_time(2026, 6, 1, 9, 31), 4, 1, "one");
  return container({data_header({16, 2, 2}, channels, -1, 16 + 80), area("DATA", slots, 16 * 4),
                    alarm_header({24, 1, 1}), area("ALRM", alarms, 24 * 3), section("EOF!", {})});
}

// The sections of a container whose job header states `offset`: a wrapped ring of three records
// (a float and a timestamp each; the clock steps back at the last) and an alarm.
std::vector<blob> zone_sections(std::int32_t offset, std::uint64_t base) {
  const std::vector<channel> channels = {{.identifier = "F", .prefix = 0x0411}, {.identifier = "TS", .prefix = 0x0841}};
  auto record = [&](std::uint64_t t) { return data_record(8, t, {float_point(0.5f), timestamp_point(t - 3'600'000'000)}, 28); };
  const std::vector<blob> slots = {record(base + 600'000'000), record(base - 60'000'000), record(base)};
  return {job_header({.name = "ZONE", .timezone = offset}),
          data_header({28, 2, 1}, channels, -1, 16 + 80 * 2),
          area("DATA", slots, 28 * 3),
          alarm_header({24, 0, 0}),
          area("ALRM", {alarm_record(24, base + 60'000'000, 2, 1, "zone")}, 24)};
}

blob zone_file(std::int32_t offset) {
  std::vector<blob> s = zone_sections(offset, at_time(2026, 12, 1, 8));
  s.push_back(section("EOF!", {}));
  return container(s);
}

blob labels_file() {
  const std::vector<channel> first = {
      {.name = "Temp", .identifier = "A", .units = "degC", .format = "F2", .prefix = 0x0411},
      {.name = "Temp", .identifier = "B", .units = "degC", .prefix = 0x0411},
      {.name = "time_us", .identifier = "C", .prefix = 0x0421},
      {.name = "Level", .identifier = "D", .units = "m", .extension = " 2", .prefix = 0x0411},
      {.name = "State", .identifier = "E", .prefix = 0x0831}};
  const std::vector<channel> second = {{.name = "Temp", .identifier = "A", .units = "degF", .prefix = 0x0411}};
  const float nan = __builtin_nanf("");
  std::vector<blob> records, later;
  for (std::uint32_t i = 0; i < 6; ++i) {
    std::vector<datapoint> points = {float_point(i == 2 ? nan : 20.5f + static_cast<float>(i)),
                                     float_point(-1.0f * static_cast<float>(i), i == 3 ? 3 : 1),
                                     int_point(static_cast<std::int32_t>(i * 1000), i == 1 ? 11 : 1),
                                     float_point(0.125f * static_cast<float>(i)),
                                     text_point(i == 4 ? "" : "RUN", 8)};
    if (i == 5) points[4].status = 3;
    records.push_back(data_record(8, at_time(2026, 7, 1) + 60'000'000ull * i, points, 44));
  }
  for (std::uint32_t i = 0; i < 2; ++i) later.push_back(data_record(8, at_time(2026, 7, 2) + i, {float_point(70.0f)}, 16));
  return container({data_header({44, 0, 5}, first, -1, 16 + 80 * 5), area("DATA", records, 44 * 6),
                    data_header({16, 0, 1}, second, -1, 16 + 80), area("DATA", later, 16 * 2), section("EOF!", {})});
}

blob labels_other_file() {
  const std::vector<channel> channels = {{.name = "Temp", .identifier = "A", .units = "K", .prefix = 0x0411}};
  std::vector<blob> records;
  for (std::uint32_t i = 0; i < 3; ++i) {
    records.push_back(data_record(8, at_time(2026, 7, 3) + i, {float_point(293.0f + static_cast<float>(i))}, 16));
  }
  return container({data_header({16, 0, 2}, channels, -1, 16 + 80), area("DATA", records, 16 * 3), section("EOF!", {})});
}

}  // namespace
}  // namespace kwz::test

int main(int argc, char** argv) {
  using namespace kwz::test;
  if (argc != 2) {
    std::fputs("usage: make_python_cases DIR\n", stderr);
    return 2;
  }
  const std::string dir = argv[1];
  const std::pair<std::string, blob> files[] = {
      {"big.kwz", big_file()},
      {"far_times.kwz", far_times_file()},
      {"mixed_kinds.kwz", mixed_kinds_file()},
      {"lookalikes.kwz", lookalikes_file()},
      {"durations.kwz", one_key_file({duration_point(86400ull * 1000000), duration_point(1), duration_point(0)}, 0x0851)},
      {"duration_texts.kwz",
       one_key_file({text_point("1 day", 8), text_point("00:00:05", 8), text_point("NaT", 8), text_point("-1 day", 8)},
                    0x0831)},
      {"reconfigured.kwz", reconfigured_file()},
      {"one_record.kwz", one_record_file()},
      {"zone_east.kwz", zone_file(330)},
      {"zone_west.kwz", zone_file(-90)},
      {"zone_utc.kwz", zone_file(0)},
      {"zone_far_east.kwz", zone_file(1439)},
      {"zone_none.kwz", zone_file(-1)},
      {"zone_bad.kwz", zone_file(1440)},
      {"zone_two.kwz", cat({container(zone_sections(60, at_time(2026, 12, 1, 8))),
                            container(zone_sections(-300, at_time(2026, 12, 2, 8)))})},
      {"labels.kwz", labels_file()},
      {"labels_other.kwz", labels_other_file()}};
  for (const auto& [name, content] : files) {
    if (!write_file(dir + "/" + name, content)) {
      std::perror((dir + "/" + name).c_str());
      return 1;
    }
  }
  return 0;
}
