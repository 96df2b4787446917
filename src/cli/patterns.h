// Expansion of the tool's file arguments. '*' (any run of bytes, also none) and '?' (exactly one
// byte) are the only wildcards, and only in the last path component; matching is byte-wise and
// case-sensitive. Square brackets and backslashes are ordinary characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kwz {

class output;

// True when name matches the wildcard pattern as a whole.
bool wildcard_match(std::string_view pattern, std::string_view name);

// One directory search: the names that `pattern` yields, each the pattern's directory part
// exactly as typed (with its trailing '/') followed by the entry name, in byte-wise order of the
// entry name. Entries "." and ".." never match a wildcard. `any_entry` is set when the search
// found any entry at all, directories included; directories (and links to them) are left out of
// the result. A pattern without wildcards yields the entry of exactly that name when it exists
// (a dangling symbolic link exists, and is kept).
std::vector<std::string> search_pattern(const std::string& pattern, bool& any_entry);

// Expands arguments [first, count) in order into the file list. A pattern whose search finds no
// entry at all writes "dump_kwz: no files matching '%s'\n" to standard error and ends the
// expansion: the names gathered so far are returned and later patterns are ignored.
std::vector<std::string> expand_file_patterns(const std::vector<std::string>& arguments, std::size_t first,
                                              std::size_t count, output& out);

}  // namespace kwz
