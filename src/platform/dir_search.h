// What the pattern expansion asks of the platform's file system; one implementation per
// platform. Names are UTF-8.
#pragma once

#include <string>
#include <vector>

namespace kwz {

// The names of the entries other than "." and ".." of the directory a pattern's directory part
// names, as typed with its trailing separator ("logs/", "C:", or empty for the current
// directory), in the order the system lists them; none when the directory cannot be read.
std::vector<std::string> list_directory(const std::string& directory_part);

// Whether an entry of this name exists (a dangling symbolic link does).
bool entry_exists(const std::string& path);

// Whether the path names a directory, following symbolic links.
bool is_directory(const std::string& path);

}  // namespace kwz
