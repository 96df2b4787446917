// The names of a table's columns beside its channel keys, one rule for every form that makes
// columns (the CSV header, the Python package's frames, the page): a channel key keeps its name;
// every further column (file, time, a KEY_status, ...) whose name is already taken, by a key or
// by a further column named before it, gets '_' appended until it is free. Names given one after
// another with no keys (labels made from channel names) follow the same rule among themselves.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kwz {

class column_names {
 public:
  // The channel keys, which keep their names whatever comes after.
  explicit column_names(std::span<const std::string> keys = {});

  // The free name for a further column wanted as `wanted`, taken from here on.
  std::string take(std::string_view wanted);

 private:
  std::unordered_set<std::string> taken_;
};

// The names of further columns wanted in this order beside `keys`: column_names.take of each.
std::vector<std::string> free_column_names(std::span<const std::string> keys, std::span<const std::string> wanted);

}  // namespace kwz
