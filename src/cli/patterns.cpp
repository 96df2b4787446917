#include "cli/patterns.h"

#include <algorithm>

#include "cli/dir_search.h"
#include "output/output.h"

namespace kwz {

namespace {

bool has_wildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// Every entry of the directory whose name matches; a directory that cannot be read has none.
std::vector<std::string> matching_entries(const std::string& directory, std::string_view pattern) {
  std::vector<std::string> names = list_directory(directory);
  std::erase_if(names, [&](const std::string& name) { return !wildcard_match(pattern, name); });
  return names;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
  // Greedy: a '*' first takes nothing; on a later mismatch the most recent '*' takes one byte
  // more and matching resumes behind it. Earlier stars never need revisiting, so the work stays
  // bounded by pattern length times name length.
  constexpr std::size_t none = std::string_view::npos;
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = none;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (star != none) {
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> search_pattern(const std::string& pattern, bool& any_entry) {
  any_entry = false;
  std::vector<std::string> result;
  std::size_t slash = pattern.rfind('/');
  std::string dir_part = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  std::string name_part = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (name_part.empty()) return result;

  if (!has_wildcard(name_part)) {
    std::string path = dir_part + name_part;
    if (!entry_exists(path)) return result;
    any_entry = true;
    if (!is_directory(path)) result.push_back(std::move(path));
    return result;
  }

  std::vector<std::string> names = matching_entries(dir_part.empty() ? std::string(".") : dir_part, name_part);
  any_entry = !names.empty();
  // std::string compares through char_traits<char>, which orders bytes as unsigned char.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = dir_part + name;
    if (!is_directory(path)) result.push_back(std::move(path));
  }
  return result;
}

std::vector<std::string> expand_file_patterns(const std::vector<std::string>& arguments, std::size_t first,
                                              std::size_t count, output& out) {
  std::vector<std::string> files;
  std::size_t end = std::min(count, arguments.size());
  for (std::size_t i = first; i < end; ++i) {
    const std::string& pattern = arguments[i];
    bool any_entry = false;
    std::vector<std::string> found = search_pattern(pattern, any_entry);
    if (!any_entry) {
      out.error_text("dump_kwz: no files matching '" + pattern + "'\n");
      break;
    }
    files.insert(files.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return files;
}

}  // namespace kwz
