// A simulated logger and the archive of its downloads, for the tests and the benchmark of a
// logger's history: a ring of a chosen size written at a chosen interval, downloaded at chosen
// times, with the events that make an archive hard to read together (the logger off for a
// while, its clock set back, a channel added, another zone, a damaged download, downloads missed
// so that the ring wrapped), and the truth of what it wrote and each download kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kwz::test {

struct logger_plan {
  std::string serial = "SIM-0001";
  std::uint32_t ring = 40;                   // records the ring holds
  std::uint64_t interval_us = 10'000'000;    // between records
  std::uint64_t start_us = 0;                // true time of the first record (since 1989-01-01)
  std::uint32_t channels = 2;                // float channels CH1..; each record's values follow its number
  std::int32_t zone_minutes = 60;
  std::vector<std::uint64_t> downloads;      // true times of the downloads, ascending
  std::vector<std::pair<std::uint64_t, std::uint64_t>> off;  // true times [from, to) the logger writes nothing
  // At a true time the clock is set back by an amount: stored times then repeat earlier ones.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> clock_back;
  std::optional<std::uint64_t> channel_added;  // from this true time a channel more (the ring starts anew)
  // From this true time another zone: the offset becomes `second` and the clock moves with it.
  std::optional<std::pair<std::uint64_t, std::int32_t>> zone_change;
  std::optional<std::size_t> damaged;  // this download's newest record has a bad prefix
};

// A record as the logger wrote it.
struct sim_record {
  std::uint64_t seq = 0;     // in the order written
  std::uint64_t stored = 0;  // the time as stored
  std::uint32_t channels = 0;
  float value(std::uint32_t channel) const { return static_cast<float>(seq % 1000000) + 0.25f * static_cast<float>(channel); }
};

struct sim_download {
  std::string path;
  std::vector<std::uint64_t> kept;  // seqs, oldest first
  std::int32_t zone_minutes = 0;
};

struct sim_truth {
  std::vector<sim_record> written;     // by seq
  std::vector<sim_download> downloads;  // in download order
  // Each record some download kept, once, by stored time then seq.
  std::vector<std::uint64_t> distinct;
  std::uint64_t records_read = 0;  // every download's records together
};

// One logger with everything an archive goes through, 19 downloads of a 30-record ring at 10 s:
// switched off (with a download that adds nothing), downloads missed until the ring wrapped, the
// clock set back by five records (five conflicts), a damaged download, another zone (the clock
// moves an hour on), a channel added (the ring starts anew).
logger_plan eventful_plan();

// Writes the downloads of `plan` into `dir` as NAME-NNN.kwz (NAME the serial), returns the truth.
// With `file_bytes`, only the truth (no file written).
sim_truth simulate_logger(const logger_plan& plan, const std::string& dir, bool write = true);

// The bytes of one download (as simulate_logger writes it).
std::vector<std::uint8_t> download_bytes(const logger_plan& plan, const sim_truth& truth, std::size_t download);

}  // namespace kwz::test
