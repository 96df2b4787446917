#include "cli/patterns.h"

#include <algorithm>
#include <iterator>

#include "platform/dir_search.h"
#include "cli/ntfs_upcase.h"
#include "platform/wide_text.h"

namespace kwz {

namespace {

bool has_wildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// The tool's matcher over any unit: bytes on Linux, code points on Windows. Greedy: a '*' first
// takes nothing; on a later mismatch the most recent '*' takes one unit more and matching resumes
// behind it. Earlier stars never need revisiting, so the work stays bounded by pattern length
// times name length.
template <typename Unit>
bool match_units(std::basic_string_view<Unit> pattern, std::basic_string_view<Unit> name) {
  constexpr std::size_t none = std::basic_string_view<Unit>::npos;
  constexpr auto star_unit = static_cast<Unit>('*');
  constexpr auto any_unit = static_cast<Unit>('?');
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = none;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == star_unit) {
      star = p++;
      star_name = n;
    } else if (p < pattern.size() && (pattern[p] == any_unit || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (star != none) {
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == star_unit) ++p;
  return p == pattern.size();
}

// --- Linux ---------------------------------------------------------------------------------

std::size_t posix_directory_part_length(std::string_view pattern) {
  const std::size_t slash = pattern.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// std::string compares through char_traits<char>, which orders bytes as unsigned char.
void posix_sort(std::vector<std::string>& names) { std::sort(names.begin(), names.end()); }

// --- Windows -------------------------------------------------------------------------------

std::size_t windows_directory_part_length(std::string_view pattern) {
  const std::size_t separator = pattern.find_last_of("/\\");
  if (separator != std::string_view::npos) return separator + 1;
  const bool drive = pattern.size() >= 2 && pattern[1] == ':' &&
                     ((pattern[0] >= 'A' && pattern[0] <= 'Z') || (pattern[0] >= 'a' && pattern[0] <= 'z'));
  return drive ? 2 : 0;
}

// Code points outside the BMP have no upper case in NTFS's table, and neither has anything that
// is not UTF-8 at all.
std::u32string upper_code_points(std::string_view text) {
  std::u32string points = code_points_of(text);
  for (char32_t& c : points) {
    if (c < 0x10000) c = ntfs_upcase(static_cast<char16_t>(c));
  }
  return points;
}

bool windows_matches(std::string_view pattern, std::string_view name) {
  const std::u32string p = upper_code_points(pattern);
  const std::u32string n = upper_code_points(name);
  return match_units<char32_t>(p, n);
}

// Each name's sort key is computed once: its UTF-16 units upper-cased, then the units as they are.
void windows_sort(std::vector<std::string>& names) {
  struct keyed {
    std::u16string upper;
    std::u16string units;
    std::size_t index;
  };
  std::vector<keyed> keys;
  keys.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::u16string units = utf16_of(names[i]);
    std::u16string upper = units;
    for (char16_t& u : upper) u = ntfs_upcase(u);
    keys.push_back({std::move(upper), std::move(units), i});
  }
  // char_traits<char16_t> compares units as unsigned numbers.
  std::sort(keys.begin(), keys.end(), [](const keyed& a, const keyed& b) {
    if (a.upper != b.upper) return a.upper < b.upper;
    return a.units < b.units;
  });
  std::vector<std::string> sorted;
  sorted.reserve(names.size());
  for (const keyed& k : keys) sorted.push_back(std::move(names[k.index]));
  names = std::move(sorted);
}

}  // namespace

const pattern_rules posix_rules = {posix_directory_part_length, wildcard_match, posix_sort};
const pattern_rules windows_rules = {windows_directory_part_length, windows_matches, windows_sort};

const pattern_rules& platform_rules() {
#ifdef _WIN32
  return windows_rules;
#else
  return posix_rules;
#endif
}

bool wildcard_match(std::string_view pattern, std::string_view name) { return match_units(pattern, name); }

std::vector<std::string> search_pattern(const std::string& pattern, bool& any_entry, const pattern_rules& rules) {
  any_entry = false;
  std::vector<std::string> result;
  const std::size_t split = rules.directory_part_length(pattern);
  const std::string dir_part = pattern.substr(0, split);
  const std::string_view name_part = std::string_view(pattern).substr(split);
  if (name_part.empty()) return result;

  if (!has_wildcard(name_part)) {
    if (!entry_exists(pattern)) return result;
    any_entry = true;
    if (!is_directory(pattern)) result.push_back(pattern);
    return result;
  }

  std::vector<directory_entry> entries = list_directory(dir_part);
  std::erase_if(entries, [&](const directory_entry& e) { return !rules.matches(name_part, e.name); });
  any_entry = !entries.empty();
  // Directories are left out; the names whose type the listing did not give are asked about.
  std::vector<std::string> names;
  std::vector<std::string> not_known;
  for (directory_entry& e : entries) {
    if (e.type == directory_entry::kind::directory) continue;
    if (e.type == directory_entry::kind::unknown) not_known.push_back(e.name);
    names.push_back(std::move(e.name));
  }
  std::sort(not_known.begin(), not_known.end());
  rules.sort(names);
  for (const std::string& name : names) {
    std::string path = dir_part + name;
    if (std::binary_search(not_known.begin(), not_known.end(), name) && is_directory(path)) continue;
    result.push_back(std::move(path));
  }
  return result;
}

bool expand_file_pattern(const std::string& pattern, std::vector<std::string>& files) {
  bool any_entry = false;
  std::vector<std::string> found = search_pattern(pattern, any_entry);
  if (!any_entry) return false;
  files.insert(files.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  return true;
}

}  // namespace kwz
