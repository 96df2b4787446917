// The machine-readable output: one JSON object per line (JSON Lines, UTF-8) where the text
// prints a line on standard output. Every object opens with its "type" and names its "file";
// values are the stored ones, never rounded. The objects and their members are listed in the
// man page: "file" or "cannot_open" first for each file; with -h "container", "section", "job",
// "data_header", "alarm_header"; "area" for every area walked; "data" and "alarm" for the
// records; "problem" for every other diagnostic (a read error keeps its text line on standard
// error); with -v "end" after the last file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/output.h"
#include "render/time_format.h"
#include "report/printer.h"

namespace kwz {

class json_printer final : public decoding_printer<json_printer> {
 public:
  using decoding_printer::decoding_printer;
  // For a worker's batch: formats records as `owner` does, into `out`.
  json_printer(const json_printer& owner, output& out)
      : decoding_printer(owner, out),
        file_(owner.file_),
        data_head_(owner.data_head_),
        alarm_head_(owner.alarm_head_),
        keys_(owner.keys_),
        key_ends_(owner.key_ends_),
        status_(owner.status_),
        offsets_(owner.offsets_),
        prefixes_(owner.prefixes_),
        value_dates_(owner.value_dates_) {}
  KWZ_PRINTER_EVENTS

 private:
  // Members a data record gathers beside its values, written after them: `"key":...` pieces,
  // each after a comma, in a buffer with room for every channel of the table.
  struct side_members {
    std::vector<char> buffer;
    std::size_t size = 0;
  };

  void name_file(std::string_view name);
  void channel_keys(const data_header& h);
  void close_side_members(std::string_view name, side_members& side);

  std::string file_;        // the file's name as a JSON string
  std::string data_head_;   // {"type":"data","file":...,"slot":
  std::string alarm_head_;  // {"type":"alarm","file":...,"slot":
  // Every channel's key as a JSON string followed by ':', one after another, and where each ends.
  std::string keys_;
  std::vector<std::uint32_t> key_ends_;
  side_members status_, offsets_, prefixes_;
  bool first_value_ = true;  // no value of the current record written yet
  date_cache record_dates_{'-'};
  std::vector<date_cache> value_dates_;  // one per channel
};

extern template class decoding_printer<json_printer>;

}  // namespace kwz
