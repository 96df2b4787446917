#include <dirent.h>
#include <sys/stat.h>

#include <string_view>

#include "platform/dir_search.h"

namespace kwz {

// The listing's type saves a stat of every name: only a symbolic link (which may lead to a
// directory) and an entry of a file system that gives no type are left to is_directory.
std::vector<directory_entry> list_directory(const std::string& directory_part) {
  std::vector<directory_entry> entries;
  DIR* dir = ::opendir(directory_part.empty() ? "." : directory_part.c_str());
  if (dir == nullptr) return entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    directory_entry::kind type = directory_entry::kind::other;
    if (entry->d_type == DT_DIR) {
      type = directory_entry::kind::directory;
    } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      type = directory_entry::kind::unknown;
    }
    entries.push_back({std::string(name), type});
  }
  ::closedir(dir);
  return entries;
}

bool entry_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace kwz
