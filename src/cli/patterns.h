// Expansion of the tool's file arguments. '*' (any run, also none) and '?' (exactly one) are the
// only wildcards, and only in the last path component; square brackets are ordinary characters.
// Where the platforms differ (separators, case, the unit '?' takes, the order of matches), the
// rules below say it, one small function each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kwz {


struct pattern_rules {
  // The length of the pattern's drive and directory part, its last separator included.
  std::size_t (*directory_part_length)(std::string_view pattern);
  // Whether an entry name matches the last component of a pattern as a whole.
  bool (*matches)(std::string_view pattern, std::string_view name);
  // Puts the matching names of one directory in the order the expansion yields them.
  void (*sort)(std::vector<std::string>& names);
};

// Linux: '/' separates ('\' is an ordinary character); matching is byte-wise ('?' is one byte)
// and case-sensitive; matches come in byte-wise order.
extern const pattern_rules posix_rules;

// Windows: '/' and '\' separate, and a leading drive ("C:") is part of the directory part;
// matching is by character ('?' is one code point) and ignores case (each character upper-cased
// as NTFS does); matches come in the order NTFS lists them: names compared as UTF-16 units, each
// upper-cased, as numbers, ties broken by the original units.
extern const pattern_rules windows_rules;

// The rules of the system the tool is built for.
const pattern_rules& platform_rules();

// True when name matches the wildcard pattern as a whole, byte by byte (the Linux rule).
bool wildcard_match(std::string_view pattern, std::string_view name);

// One directory search: the names that `pattern` yields, each the pattern's drive and directory
// part exactly as typed (with its trailing separator) followed by the entry name, in the rules'
// order. Entries "." and ".." never match a wildcard. `any_entry` is set when the search found
// any entry at all, directories included; directories (and links to them) are left out of the
// result. A pattern without wildcards yields the entry of exactly that name when it exists (a
// dangling symbolic link exists, and is kept).
std::vector<std::string> search_pattern(const std::string& pattern, bool& any_entry,
                                        const pattern_rules& rules = platform_rules());

// Appends the files one argument names to `files`, in the rules' order. False for a pattern whose
// search finds no entry at all (the run says "dump_kwz: no files matching '%s'" and goes on with
// the next argument).
bool expand_file_pattern(const std::string& pattern, std::vector<std::string>& files);

}  // namespace kwz
