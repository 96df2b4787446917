#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/os_file.h"
#include "platform/win32.h"

namespace kwz {

namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }  // NOLINT(performance-no-int-to-ptr)

// One ReadFile or WriteFile moves at most this much; larger requests loop or return short.
constexpr std::size_t largest_transfer = std::size_t{1} << 30;

DWORD transfer_size(std::size_t size) {
  return static_cast<DWORD>(size < largest_transfer ? size : largest_transfer);
}

OVERLAPPED at_offset(std::uint64_t position) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(position);
  where.OffsetHigh = static_cast<DWORD>(position >> 32);
  return where;
}

// A file on a disk can be read at any position; a pipe or a character device (a console, NUL)
// only once in order.
bool is_disk_file(HANDLE h) { return GetFileType(h) == FILE_TYPE_DISK; }

}  // namespace

void os_file::close() {
  if (handle_ != invalid) CloseHandle(handle_of(handle_));
  handle_ = invalid;
}

os_file os_file::open_read(const std::string& name, int& error) {
  const std::wstring system_name = win32::system_name(name);
  // Shared for reading, writing and deleting: a logger may go on writing the file while it is
  // dumped, as it may on Linux, where opening locks nothing.
  HANDLE h = CreateFileW(system_name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    error = win32::errno_of(code);
    // A directory is refused as access denied; say what it is.
    if (code == ERROR_ACCESS_DENIED) {
      const DWORD attributes = GetFileAttributesW(system_name.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) error = EISDIR;
    }
    return {};
  }
  return os_file(reinterpret_cast<std::intptr_t>(h));
}

os_file os_file::temporary(int& error) {
  DWORD size = GetTempPathW(0, nullptr);
  if (size == 0) {
    error = win32::errno_of(GetLastError());
    return {};
  }
  std::wstring folder(size, L'\0');
  size = GetTempPathW(size, folder.data());
  if (size == 0 || size >= folder.size()) {
    error = size == 0 ? win32::errno_of(GetLastError()) : EINVAL;
    return {};
  }
  folder.resize(size);  // ends with a backslash
  const std::string folder_name = win32::utf8_of(folder);
  // The file is made with delete-on-close at once, so that it goes when the tool ends, however
  // it ends; a name another process took first is tried again with the next number.
  const DWORD process = GetCurrentProcessId();
  const ULONGLONG start = GetTickCount64();
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder_name + "dump_kwz-" + std::to_string(process) + "-" +
                             std::to_string(start) + "-" + std::to_string(attempt) + ".tmp";
    HANDLE h = CreateFileW(win32::system_name(name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) return os_file(reinterpret_cast<std::intptr_t>(h));
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
      error = win32::errno_of(code);
      return {};
    }
  }
  error = EEXIST;
  return {};
}

bool os_file::seekable() const { return is_disk_file(handle_of(handle_)); }

std::int64_t os_file::read(void* buffer, std::size_t size, int& error) {
  HANDLE h = handle_of(handle_);
  if (is_disk_file(h)) {
    const std::int64_t n = read_at(buffer, size, position_, error);
    if (n > 0) position_ += static_cast<std::uint64_t>(n);
    return n;
  }
  DWORD got = 0;
  if (ReadFile(h, buffer, transfer_size(size), &got, nullptr)) return got;
  const DWORD code = GetLastError();
  // A pipe whose writer has closed it, or let it go, has simply ended.
  if (code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED || code == ERROR_HANDLE_EOF) return 0;
  error = win32::errno_of(code);
  return -1;
}

// ReadFile at an offset: the system serialises the calls on one handle, so threads may share
// it; unlike pread it also moves the handle's own position, which read() therefore never uses.
std::int64_t os_file::read_at(void* buffer, std::size_t size, std::uint64_t position, int& error) const {
  HANDLE h = handle_of(handle_);
  if (position > static_cast<std::uint64_t>(INT64_MAX)) {
    error = EINVAL;
    return -1;
  }
  if (!is_disk_file(h)) {
    error = ESPIPE;
    return -1;
  }
  OVERLAPPED where = at_offset(position);
  DWORD got = 0;
  if (ReadFile(h, buffer, transfer_size(size), &got, &where)) return got;
  const DWORD code = GetLastError();
  if (code == ERROR_HANDLE_EOF) return 0;  // at or past the end
  error = win32::errno_of(code);
  return -1;
}

bool os_file::write_all(const void* buffer, std::size_t size, int& error) {
  HANDLE h = handle_of(handle_);
  const bool disk = is_disk_file(h);
  const auto* p = static_cast<const char*>(buffer);
  while (size > 0) {
    OVERLAPPED where = at_offset(position_);
    DWORD written = 0;
    if (!WriteFile(h, p, transfer_size(size), &written, disk ? &where : nullptr)) {
      error = win32::errno_of(GetLastError());
      return false;
    }
    if (written == 0) {
      error = EIO;
      return false;
    }
    if (disk) position_ += written;
    p += written;
    size -= written;
  }
  return true;
}

bool os_file::seek(std::uint64_t position, int& error) {
  if (!is_disk_file(handle_of(handle_))) {
    error = ESPIPE;
    return false;
  }
  if (position > static_cast<std::uint64_t>(INT64_MAX)) {
    error = EINVAL;
    return false;
  }
  position_ = position;
  return true;
}

bool os_file::size(std::uint64_t& bytes) const {
  LARGE_INTEGER file_size{};
  if (!GetFileSizeEx(handle_of(handle_), &file_size) || file_size.QuadPart < 0) return false;
  bytes = static_cast<std::uint64_t>(file_size.QuadPart);
  return true;
}

}  // namespace kwz
