// Writes the files the browser test (tests/browser/page_test.js) opens as pages besides the
// sample: a damaged file, a hostile one whose texts read as markup, and one of 1,000,000 records.
//
//   make_page_cases DIR
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "builder/log_builder.h"

namespace kwz::test {
namespace {

const std::uint64_t t0 = at_time(2026, 12, 1, 8, 0, 0);

bool write(const std::string& path, const blob& content) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(f);
}

const channel level{.name = "Level", .identifier = "CH1", .units = "m", .prefix = 0x0411};
constexpr std::uint32_t level_record = 16;

// Forty records a minute apart, of which one has a bad prefix and one a datapoint of the wrong
// length; an alarm area whose indexes pass its capacity; the file cut short at its end.
blob damaged_file() {
  std::vector<blob> records;
  for (int i = 0; i < 40; ++i) {
    records.push_back(data_record(8, t0 + i * 60000000ull, {float_point(10.0f + static_cast<float>(i % 9))}, level_record));
  }
  records[5] = blob(level_record, 0x25);
  records[9][10] = 0x09;
  const blob whole = container({job_header({}), data_header({level_record, 0, 39}, {level}),
                                area("DATA", records, 40 * level_record), alarm_header({12, 0, 5}), area("ALRM", {}, 24),
                                section("EOF!", {})});
  return blob(whole.begin(), whole.end() - 4);
}

// A channel name of 16 bytes and an extension of 8 that read as an element with a handler,
// and an alarm text that would close a script element and open an image.
blob hostile_file() {
  const channel hostile{.name = "<svg onload=aler", .identifier = "CH1", .units = "<b>m</b>",
                        .extension = "t(1)>", .prefix = 0x0411};
  std::vector<blob> records;
  for (int i = 0; i < 20; ++i) {
    records.push_back(data_record(8, t0 + i * 1000000ull, {float_point(static_cast<float>(i * i))}, level_record));
  }
  return container({job_header({.name = "<i>job</i>"}), data_header({level_record, 0, 19}, {hostile}),
                    area("DATA", records, 20 * level_record), alarm_header({64, 0, 0}),
                    area("ALRM", {alarm_record(64, t0 + 5000000, 2, 1, "</script><img src=x onerror=alert(2)>")}, 64),
                    section("EOF!", {})});
}

// 1,000,000 records a second apart of a float (a slow wave with one spike), an integer and a
// duration channel, with a status now and then; twenty alarms.
blob million_file() {
  const std::vector<channel> channels = {
      {.name = "Pressure", .identifier = "CH1", .units = "bar", .prefix = 0x0411},
      {.name = "Count", .identifier = "CH2", .prefix = 0x0421},
      {.name = "Run", .identifier = "CH3", .units = "s", .extension = "time", .prefix = 0x0851},
  };
  constexpr std::uint32_t size = 10 + 6 + 6 + 10;
  constexpr std::uint32_t n = 1000000;
  blob bytes;
  bytes.reserve(std::size_t{size} * n);
  for (std::uint32_t i = 0; i < n; ++i) {
    float v = 5.0f + 2.0f * static_cast<float>(std::sin(static_cast<double>(i) / 40000.0));
    if (i == 654321) v = 50.0f;
    const datapoint p = i % 1000 == 999 ? datapoint{4, 1, 3, be32(0)} : float_point(v);
    const blob r = data_record(8, t0 + i * 1000000ull,
                               {p, int_point(static_cast<std::int32_t>(i % 5000) - 2500), duration_point(i * 1000000ull)},
                               size);
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  std::vector<blob> alarms;
  for (std::uint32_t j = 0; j < 20; ++j) {
    alarms.push_back(alarm_record(32, t0 + (j * 50000ull + 1000) * 1000000ull, static_cast<std::uint8_t>(1 + j % 3),
                                  j % 2 == 0 ? 1 : 0, j % 2 == 0 ? "High pressure" : "Pressure normal"));
  }
  return container({data_header({size, 0, n - 1}, channels, -1, 16 + 80 * channels.size()), section("DATA", bytes),
                    alarm_header({32, 0, 19}), area("ALRM", alarms, 32 * 20), section("EOF!", {})});
}

}  // namespace
}  // namespace kwz::test

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_page_cases DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  using namespace kwz::test;
  if (!write(dir + "/damaged.kwz", damaged_file()) || !write(dir + "/hostile.kwz", hostile_file()) ||
      !write(dir + "/million.kwz", million_file())) {
    std::fprintf(stderr, "make_page_cases: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
