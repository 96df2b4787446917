#include <windows.h>

#include <cerrno>
#include <string_view>

#include "platform/dir_search.h"
#include "platform/win32.h"

namespace kwz {

// Every entry of the directory, through "dir\*": the system's own wildcards are not used, since
// they also match the short 8.3 names ("*.kwz" would find data.kwz1 as DATA~1.KWZ); the tool's
// matcher filters the names. The listing carries the attributes is_directory would ask for.
std::vector<directory_entry> list_directory(const std::string& directory_part) {
  std::vector<directory_entry> entries;
  const std::wstring pattern = win32::system_name(directory_part + "*");
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::wstring_view name(entry.cFileName);
    if (name == L"." || name == L"..") continue;
    const bool directory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entries.push_back(
        {win32::utf8_of(name), directory ? directory_entry::kind::directory : directory_entry::kind::other});
  } while (FindNextFileW(search, &entry) != 0);
  FindClose(search);
  return entries;
}

// A name the system cannot tell the attributes of, for a reason other than its absence (a named
// pipe, a device), is taken as existing; opening it then says whether it can be read.
bool entry_exists(const std::string& path) {
  if (GetFileAttributesW(win32::system_name(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const int error = win32::errno_of(GetLastError());
  return error != ENOENT && error != ENOTDIR;
}

// A symbolic link or junction to a directory carries the directory attribute itself.
bool is_directory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(win32::system_name(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace kwz
