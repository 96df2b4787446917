// The benchmark's input files, written with the project's file builder. Records are streamed to
// the file one by one, never the whole file in memory, and every value comes from a fixed-seed
// generator, so that the files are the same byte for byte on every run and platform:
//   (a) kind-8 records of 8 float channels, format specs "", "F2", "E3", ".4G";
//   (b) kind-6 records of float, integer, text, timestamp and duration channels with time
//       offsets, and an ALRM area of 40-byte alarms; both rings have wrapped;
//   (c) the file (a) at more records;
//   (d) kind-8 records of 8 float channels with the default format, values of random bits that
//       need most of a float's digits (8 or 9 significant ones) to read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kwz::bench {

struct input_file {
  std::string path;
  std::uint64_t bytes = 0;
  std::uint64_t data_records = 0;
  std::uint64_t alarm_records = 0;
  std::uint64_t records() const { return data_records + alarm_records; }
  std::string name() const { return path.substr(path.rfind('/') + 1); }  // the last component
};

// (a) and (c). The ring runs from slot 0 to the last slot.
input_file write_float_file(const std::string& path, std::uint32_t records);
// (b). The oldest record sits at a third of the data ring, the oldest alarm at a quarter.
input_file write_mixed_file(const std::string& path, std::uint32_t records, std::uint32_t alarms);
// (d), at the records of (a).
input_file write_digits_file(const std::string& path, std::uint32_t records);

// (e) kind-8 records of many float channels, ten seconds apart: levels that wander, now and
// then a status (Overrange; NotYetSet in every 16th channel's first records).
input_file write_wide_file(const std::string& path, std::uint32_t records, std::uint32_t channels);

struct input_sizes {
  std::uint32_t records = 1000000;       // (a), (b) and (d)
  std::uint32_t alarms = 100000;         // (b)
  std::uint32_t big_records = 10000000;  // (c)
  bool big = true;                       // write (c) at all
  bool fleets = true;                    // write the folders of many files
  bool archive = true;                   // write the archive of a year of downloads
};

// A folder of files like (a), each of the same records: an archive of a fleet of loggers.
struct fleet {
  std::string pattern;  // the folder's files, as the tool takes them
  std::uint32_t files = 0;
  std::uint32_t records = 0;  // per file
  std::uint64_t bytes = 0;    // in all
  std::uint32_t channels = 8;  // per file
  std::string name() const;   // the folder's name and the files': "archive-365/*.kwz"
};
fleet write_fleet(const std::string& dir, std::uint32_t files, std::uint32_t records);
// The same, the first file written and the others copies of it: an archive of big downloads
// (365 of a 100,000-record ring, 2.1 GB), written in seconds.
fleet write_archive(const std::string& dir, std::uint32_t files, std::uint32_t records);
// The same of files like (e) of `channels` channels: the page's figures grow with the channels.
fleet write_wide_archive(const std::string& dir, std::uint32_t files, std::uint32_t records, std::uint32_t channels);
// The archives the benchmark runs: the year of downloads (365 files of 100,000 records of 8
// channels), 40 downloads of 64 channels and 20,000 records, and one of 720 channels and 10,000.
std::vector<fleet> write_archives(const std::string& dir);

struct inputs {
  input_file a, b, c, d;  // c.path is empty when (c) was not written
  fleet many, tiny;       // 500 files of 5,000 records, 2,000 of 100; empty without sizes.fleets
  std::vector<fleet> archives;  // write_archives'; empty without sizes.archive
};

// Writes a.kwz, b.kwz, d.kwz and (if sizes.big) c.kwz into dir, and the folders of many files
// the sizes ask for, reporting each on standard output; stops between files when interrupted.
inputs write_inputs(const input_sizes& sizes, const std::string& dir);

}  // namespace kwz::bench
