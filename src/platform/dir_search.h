// What the pattern expansion asks of the platform's file system; one implementation per
// platform. Names are UTF-8.
#pragma once

#include <string>
#include <vector>

namespace kwz {

// An entry of a directory, and whether the listing says it is a directory: yes, no, or not known
// (a symbolic link, or a file system that does not say), which only is_directory tells.
struct directory_entry {
  enum class kind { directory, other, unknown };
  std::string name;
  kind type = kind::unknown;
};

// The entries other than "." and ".." of the directory a pattern's directory part names, as
// typed with its trailing separator ("logs/", "C:", or empty for the current directory), in the
// order the system lists them; none when the directory cannot be read.
std::vector<directory_entry> list_directory(const std::string& directory_part);

// Whether an entry of this name exists (a dangling symbolic link does).
bool entry_exists(const std::string& path);

// Whether the path names a directory, following symbolic links.
bool is_directory(const std::string& path);

}  // namespace kwz
