#include <windows.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/file_watch.h"
#include "platform/win32.h"

namespace kwz {

namespace {

std::atomic<bool> stop_flag{false};

HANDLE the_stop_event() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI on_console_event(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      request_stop();
      return TRUE;
    default:
      return FALSE;
  }
}

// Polling: the system's notices of a folder do not tell a file's writes apart in time, and are
// not given on every file system.
class poll_watch final : public change_watch {
 public:
  void wait(std::uint64_t limit_us) override {
    if (stop_flag.load()) return;
    const std::uint64_t ms = (limit_us + 999) / 1000;
    WaitForSingleObject(the_stop_event(), ms > 86400000 ? 86400000 : static_cast<DWORD>(ms));
  }
  bool notices() const override { return false; }
};

}  // namespace

file_probe probe_file(const std::string& name) {
  file_probe p;
  const std::wstring wide = win32::system_name(name);
  const HANDLE h = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    p.error = win32::errno_of(GetLastError());
    return p;
  }
  // A file deleted while some process still holds it open keeps its name until the last handle
  // goes: it is gone for the follow all the same.
  FILE_STANDARD_INFO standard{};
  if (GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) != 0 && standard.DeletePending) {
    CloseHandle(h);
    p.error = ENOENT;
    return p;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) != 0) {
    p.what = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? file_probe::kind::other : file_probe::kind::regular;
    p.identity = {info.dwVolumeSerialNumber,
                  (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
    p.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  } else {
    p.what = file_probe::kind::other;
  }
  CloseHandle(h);
  return p;
}

bool standard_output_gone() { return false; }

std::unique_ptr<change_watch> watch_file(const std::string& /*name*/, bool /*notices*/, bool /*output*/) {
  return std::make_unique<poll_watch>();
}

void catch_stop_signals() {
  the_stop_event();
  SetConsoleCtrlHandler(nullptr, FALSE);  // Ctrl+C is taken even where it was ignored at the start
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool stop_requested() { return stop_flag.load(); }

void request_stop() {
  stop_flag.store(true);
  SetEvent(the_stop_event());
}

void clear_stop() {
  stop_flag.store(false);
  ResetEvent(the_stop_event());
}

}  // namespace kwz
