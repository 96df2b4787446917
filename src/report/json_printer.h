// The machine-readable output: one JSON object per line (JSON Lines, UTF-8) where the text
// prints a line on standard output. Every object opens with its "type" and names its "file";
// values are the stored ones, never rounded. The objects and their members are listed in the
// man page: "file" or "cannot_open" first for each file; with -h "container", "section", "job",
// "data_header", "alarm_header"; "area" for every area walked; "data" and "alarm" for the
// records; "problem" for every other diagnostic (a read error keeps its text line on standard
// error); with -v "end" after the last file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "output/output.h"
#include "render/time_format.h"
#include "report/clock_text.h"
#include "report/printer.h"

namespace kwz {

// What writing records as JSON needs, as one value: a printer owns one, a worker's batch copies it.
struct json_row_format {
  // Members a data record gathers beside its values, written after them: `"key":...` pieces,
  // each after a comma, in a buffer with room for every channel of the table.
  struct side_members {
    std::vector<char> buffer;
    std::size_t size = 0;
  };

  bool verbose = false;
  std::string file;        // the file's name as a JSON string
  std::string data_head;   // {"type":"data","file":...,"slot":
  std::string alarm_head;  // {"type":"alarm","file":...,"slot":
  // Every channel's key as a JSON string followed by ':', one after another, then key_padding
  // bytes, so that a key can be copied in moves of 16 bytes; and where each one lies.
  static constexpr std::size_t key_padding = 15;
  struct key_place {
    std::uint32_t begin = 0, size = 0;
  };
  std::string keys;
  std::vector<key_place> key_places;
  side_members status, offsets, prefixes;
  date_cache record_dates{'-'};
  std::vector<date_cache> value_dates;  // one per channel
  area_clock clock;                     // of the area being walked
  bool utc_member = false;              // under --time=utc: "time_utc_us" after "time_us"
  bool clocked = false;                 // the area's times are not the logger's plain ones

  void data_record(output& out, std::span<const std::uint8_t> record, const data_header& h, record_place place);
  void alarm_record(output& out, std::span<const std::uint8_t> record, record_place place);
};

class json_printer final : public record_printer<json_row_format> {
 public:
  json_printer(output& out, const print_options& options);

  std::unique_ptr<printer> for_file(output& out, std::uint32_t) const override { return std::make_unique<json_printer>(out, options_); }
  void cannot_open(std::string_view name) override;
  void area_begin(const area_info& a) override;

 private:
  void file_begun(std::string_view name) override;
  void source_named(std::string_view file, std::string_view logger) override;
  void show_run_end() override;
  void show_container(std::uint32_t number, std::uint64_t start, std::uint32_t length) override;
  void show_section(std::uint32_t tag, std::uint64_t start, std::uint32_t length) override;
  void show_job(const job_header& h) override;
  void use_data_header(const data_header& h) override;
  void show_data_header(const data_header& h) override;
  void show_alarm_header(const record_geometry& g) override;
  void show_problem(const problem& p) override;

  void name_file(std::string_view name);
};

}  // namespace kwz
