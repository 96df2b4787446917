#include "logfile/column_names.h"

namespace kwz {

column_names::column_names(std::span<const std::string> keys) : taken_(keys.begin(), keys.end()) {}

std::string column_names::take(std::string_view wanted) {
  std::string name(wanted);
  // Each try adds a byte, and the set holds finitely many names: this ends.
  while (taken_.contains(name)) name += '_';
  taken_.insert(name);
  return name;
}

std::vector<std::string> free_column_names(std::span<const std::string> keys, std::span<const std::string> wanted) {
  column_names names(keys);
  std::vector<std::string> free;
  free.reserve(wanted.size());
  for (const std::string& w : wanted) free.push_back(names.take(w));
  return free;
}

}  // namespace kwz
