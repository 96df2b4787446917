// The table of channel keys in tests/channel_keys.tsv: channel tables, and which channel a given
// key names in each. Read by the tool's tests and written out as files for the package's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "builder/log_builder.h"

namespace kwz::test {

struct key_table {
  std::string name;
  std::vector<std::string> identifiers;  // as stored
  std::vector<std::string> texts;        // each channel's key as the JSON writes it
};

struct key_case {
  std::string table;
  std::string given;                     // bytes
  std::optional<std::uint32_t> channel;  // the channel it names, if any
  std::string header;                    // the CSV column it makes
  int line = 0;                          // in the table file
};

// The columns of a table's file in one form, in order (csv, frame, page).
struct column_case {
  std::string form;
  std::string table;
  std::vector<std::string> names;  // bytes
  int line = 0;
};

struct key_cases {
  std::vector<key_table> tables;
  std::vector<key_case> cases;
  std::vector<column_case> columns;
  const key_table& table(const std::string& name) const;
};

// Reads the table; throws std::runtime_error naming the line where it is not well formed.
key_cases read_key_cases(const std::string& path);

// The value the file of a table holds in channel j.
constexpr std::int32_t key_case_value(std::uint32_t j) { return 100 + static_cast<std::int32_t>(j); }
// The table's channels: channel j an integer channel, its identifier as the table has it.
std::vector<channel> key_table_channels(const key_table& t);
// A file of one DATA area of one record, holding key_case_value(j) in channel j.
blob key_table_file(const key_table& t);
// The time of that record, as the JSON and the CSV write it.
inline constexpr const char* key_case_time = "2026-01-02T03:04:05.000000";

}  // namespace kwz::test
