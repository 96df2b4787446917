#include <dirent.h>
#include <sys/stat.h>

#include <string_view>

#include "platform/dir_search.h"

namespace kwz {

std::vector<std::string> list_directory(const std::string& directory_part) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory_part.empty() ? "." : directory_part.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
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
