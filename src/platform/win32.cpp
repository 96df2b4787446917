#include <windows.h>

#include <cerrno>

#include "platform/wide_text.h"
#include "platform/win32.h"

namespace kwz::win32 {

std::wstring wide_of(std::string_view utf8) {
  const std::u16string units = utf16_of(utf8);
  return {units.begin(), units.end()};
}

std::string utf8_of(std::wstring_view units) {
  std::u16string copy(units.size(), u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) copy[i] = static_cast<char16_t>(units[i]);
  return kwz::utf8_of(copy);
}

std::wstring system_name(std::string_view utf8) {
  std::wstring name = wide_of(utf8);
  // 248: the longest directory name CreateDirectoryW takes without the prefix (MAX_PATH less
  // room for an 8.3 name).
  constexpr std::size_t longest_plain = MAX_PATH - 12;
  if (name.size() < longest_plain || name.starts_with(L"\\\\?\\") || name.starts_with(L"\\\\.\\")) return name;
  // The prefixed form is taken literally: '/' is no separator there and "." and ".." are names,
  // so GetFullPathNameW resolves them first.
  DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (size == 0) return name;
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
  if (size == 0 || size >= full.size()) return name;
  full.resize(size);
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
  return L"\\\\?\\" + full;
}

int errno_of(unsigned long code) {
  switch (code) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:  // "a<b": no such file can exist
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_DIRECTORY:  // a file used as a directory
      return ENOTDIR;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:  // another program holds the file without sharing it
    case ERROR_LOCK_VIOLATION:
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
      return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_BROKEN_PIPE:  // written: the reader is gone (read: the writer is, the end of the data)
    case ERROR_NO_DATA:      // the pipe is being closed
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_BUSY: return EBUSY;
    case ERROR_NOT_READY:
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_NETNAME_DELETED:
    case ERROR_IO_DEVICE:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT:
    case ERROR_FILE_INVALID:  // the volume of an open file was changed
    case ERROR_OPERATION_ABORTED:
      return EIO;
    default:
      return EIO;
  }
}

}  // namespace kwz::win32
