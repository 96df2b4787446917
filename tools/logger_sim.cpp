// A logger at work, for trying a follow by hand and for the benchmark: writes a ring of records
// into FILE at a chosen rate, in a logger's order (the record, then its indexes).
//
//   logger_sim FILE [--capacity N] [--count N] [--rate PER_SECOND] [--torn] [--index-first]
//              [--replace-after N] [--times] [--layout]
//
// --torn pauses inside each record for half its period; --index-first writes the indexes before
// the record; --replace-after N replaces the file by a new one after every N records; --times
// prints each record's number and the moment its write ended (microseconds of the steady clock)
// on standard output; --layout prints where the file keeps its indexes and its ring, and the
// record size.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "builder/ring_logger.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: logger_sim FILE [--capacity N] [--count N] [--rate R] [--torn] [--index-first] "
                         "[--replace-after N] [--times]\n");
    return 1;
  }
  kwz::test::ring_logger_options options;
  std::uint64_t count = 1000;
  double rate = 100;
  bool torn = false;
  bool index_first = false;
  bool times = false;
  bool layout = false;
  std::uint64_t replace_after = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&] { return i + 1 < argc ? std::strtoull(argv[++i], nullptr, 10) : 0ULL; };
    if (a == "--capacity") {
      options.capacity = static_cast<std::uint32_t>(value());
    } else if (a == "--count") {
      count = value();
    } else if (a == "--rate") {
      rate = static_cast<double>(value());
    } else if (a == "--torn") {
      torn = true;
    } else if (a == "--index-first") {
      index_first = true;
    } else if (a == "--replace-after") {
      replace_after = value();
    } else if (a == "--layout") {
      layout = true;
    } else if (a == "--times") {
      times = true;
    } else {
      std::fprintf(stderr, "logger_sim: unknown option %s\n", a.c_str());
      return 1;
    }
  }
  if (options.capacity == 0 || rate <= 0) return 1;
  options.step_us = static_cast<std::uint64_t>(1e6 / rate);
  kwz::test::ring_logger logger(argv[1], options);
  if (layout) {
    std::printf("%llu %llu %u\n", static_cast<unsigned long long>(logger.geometry_at()),
                static_cast<unsigned long long>(logger.area_at()), kwz::test::ring_logger::bytes_per_record);
  }
  const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / rate));
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t n = 0; n < count; ++n) {
    std::this_thread::sleep_until(start + period * static_cast<std::int64_t>(n));
    if (torn || index_first) {
      if (index_first) {
        logger.write_index_first();
      } else {
        logger.write_half();
      }
      std::this_thread::sleep_for(period / 2);
      logger.finish();
    } else {
      logger.write_next();
    }
    if (times) {
      const auto now = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
      std::printf("%llu %lld\n", static_cast<unsigned long long>(n), static_cast<long long>(now.count()));
    }
    if (replace_after != 0 && (n + 1) % replace_after == 0 && n + 1 < count) logger.replace();
  }
  if (times) std::fflush(stdout);
  return 0;
}
