#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/std_streams.h"
#include "platform/win32.h"

namespace kwz {

namespace {

bool is_console(DWORD which) {
  HANDLE h = GetStdHandle(which);
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

// The console's output code page is the console's, not the process's: it is set back when the
// tool ends, also on Ctrl+C.
UINT console_code_page_before = 0;

void restore_console_code_page() {
  if (console_code_page_before != 0) SetConsoleOutputCP(console_code_page_before);
}

BOOL WINAPI on_console_signal(DWORD) {
  restore_console_code_page();
  return FALSE;  // then the default: the process ends
}

}  // namespace

// The bytes go out as they are, through WriteFile: no translation of "\n" into "\r\n", so the
// output is the same file as on Linux. A pipe whose reader has gone fails with EPIPE here; there
// is no SIGPIPE on Windows.
std::size_t write_some(standard_stream stream, const char* data, std::size_t size, int& error) {
  HANDLE h = GetStdHandle(stream == standard_stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  const DWORD piece = static_cast<DWORD>(size < (std::size_t{1} << 30) ? size : std::size_t{1} << 30);
  DWORD written = 0;
  if (!WriteFile(h, data, piece, &written, nullptr)) {
    error = win32::errno_of(GetLastError());
    return 0;
  }
  if (written == 0) error = EIO;
  return written;
}

bool is_terminal(standard_stream stream) {
  return is_console(stream == standard_stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// Binary mode for whatever might still write through the C runtime; UTF-8 for a console, so
// that names and texts show as they are written.
void prepare_standard_output() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (!is_console(STD_OUTPUT_HANDLE) && !is_console(STD_ERROR_HANDLE)) return;
  const UINT before = GetConsoleOutputCP();
  if (before == 0 || before == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
  console_code_page_before = before;
  std::atexit(restore_console_code_page);
  SetConsoleCtrlHandler(on_console_signal, TRUE);
}

}  // namespace kwz
