// What the Windows files of the other folders share: names as the system takes them, and its
// error codes as errno values. Windows only.
#pragma once

#include <string>
#include <string_view>

namespace kwz::win32 {

std::wstring wide_of(std::string_view utf8);
std::string utf8_of(std::wstring_view units);

// The name to hand to CreateFileW, FindFirstFileExW and GetFileAttributesW: as typed while it is
// short (a relative name stays relative); a longer one made absolute and given the \\?\ prefix
// that lifts the system's limit of 260 units, so names of any length the system allows open.
std::wstring system_name(std::string_view utf8);

// The errno value of a Win32 error code (GetLastError()); EIO for a code with no counterpart.
int errno_of(unsigned long code);

}  // namespace kwz::win32
