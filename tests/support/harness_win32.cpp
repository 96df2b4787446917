// The real executable on Windows: CreateProcessW with standard input from NUL and standard
// output and error captured in delete-on-close files (or a file, or a pipe the test closes).
#include <windows.h>
#include <psapi.h>

#include <stdexcept>

#include "platform/win32.h"
#include "support/harness.h"

namespace kwz::test {

namespace {

// Closes its handle when it goes out of scope, also when run_program throws. Both null and
// INVALID_HANDLE_VALUE count as empty, since Win32 calls report failure with one or the other.
// Copying is disabled because two owners would close the same handle twice.
class owned_handle {
 public:
  owned_handle() = default;
  explicit owned_handle(HANDLE h) : h_(h) {}
  ~owned_handle() { reset(); }
  owned_handle(const owned_handle&) = delete;
  owned_handle& operator=(const owned_handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// One argument as the child's C runtime splits its command line: backslashes are literal
// except before a '"', where they double and the quote is escaped.
void append_quoted(std::wstring& command, const std::wstring& argument) {
  // An empty argument takes the quoted path too: without its quotes it would vanish from the
  // command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    command += argument;
    return;
  }
  command += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1: one backslash and a quote turn into three
    // backslashes and the quote. Before other characters the count stays as it is, so a\b c keeps
    // its single backslash.
    command.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    command += c;
    backslashes = 0;
  }
  command.append(backslashes * 2, L'\\');
  command += L'"';
}

// Handles opened with these attributes can be inherited, which the handle list in run_program
// requires of its entries.
SECURITY_ATTRIBUTES inheritable() { return {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE}; }

HANDLE capture_file() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH];
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"kwt", 0, name) == 0) {
    throw std::runtime_error("no capture file");
  }
  // GetTempFileNameW, given 0 as its number, has already created the file, hence
  // TRUNCATE_EXISTING. The handle is opened for reading as well because slurp reads through it:
  // closing it to reopen the file would delete the file.
  SECURITY_ATTRIBUTES sa = inheritable();
  HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         &sa, TRUNCATE_EXISTING, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open a capture file");
  return h;
}

// The child's inherited handle shares its file position with this one, so after the child's writes
// the position is at the end and must be moved back to the start before reading.
std::string slurp(HANDLE h) {
  std::string text;
  LARGE_INTEGER start{};
  SetFilePointerEx(h, start, nullptr, FILE_BEGIN);
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  return text;
}

// Where the child's standard output goes.
struct output_plan {
  enum class kind { capture, file, closing_pipe } how = kind::capture;
  std::string path;       // file
  std::size_t bytes = 0;  // closing_pipe
};

// A program named without a folder is looked up on PATH, as the POSIX harness's execvp does.
std::wstring program_path(const std::string& name) {
  std::wstring wide = win32::wide_of(name);
  // A name with a separator or a drive colon is used as given. A name that isn't found is returned
  // unchanged, which leaves it to CreateProcessW to report the error.
  if (wide.find_first_of(L"\\/:") != std::wstring::npos) return wide;
  wchar_t found[MAX_PATH];
  if (SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH, found, nullptr) == 0) return wide;
  return found;
}

result run_program(const std::vector<std::string>& argv, const std::string& cwd, const output_plan& plan) {
  SECURITY_ATTRIBUTES sa = inheritable();
  owned_handle in(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
  owned_handle err(capture_file());
  owned_handle out;
  owned_handle pipe_reader;
  switch (plan.how) {
    case output_plan::kind::capture: out.reset(capture_file()); break;
    case output_plan::kind::file:
      // OPEN_EXISTING creates nothing: a missing output file leaves an invalid handle, and the
      // check after the switch throws.
      out.reset(CreateFileW(win32::system_name(plan.path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            &sa, OPEN_EXISTING, 0, nullptr));
      break;
    case output_plan::kind::closing_pipe: {
      HANDLE reader = nullptr;
      HANDLE writer = nullptr;
      if (!CreatePipe(&reader, &writer, &sa, 0)) throw std::runtime_error("CreatePipe failed");
      // CreatePipe made both ends inheritable. The reader must stay with the harness alone: a copy
      // in the child would keep the pipe open after the harness closes its end, and the child's
      // writes would not fail.
      SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
      pipe_reader.reset(reader);
      out.reset(writer);
      break;
    }
  }
  if (!in.valid() || !out.valid()) throw std::runtime_error("cannot set up the standard handles of " + argv.at(0));

  // Only the three standard handles are inherited, so children started by tests running at the
  // same time do not hold each other's pipes open.
  SIZE_T size = 0;
  // This first call is expected to fail; it only reports the buffer size the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attribute_buffer(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_buffer.data());
  InitializeProcThreadAttributeList(attributes, 1, 0, &size);
  // The attribute list keeps a pointer to this array, not a copy, so the array has to live until
  // the list is deleted.
  HANDLE inherited[3] = {in.get(), out.get(), err.get()};
  UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                            nullptr);
  STARTUPINFOEXW startup{};
  // The size is that of the extended structure, matching EXTENDED_STARTUPINFO_PRESENT below; with
  // the plain size the attribute list would not be accepted.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in.get();
  startup.StartupInfo.hStdOutput = out.get();
  startup.StartupInfo.hStdError = err.get();

  const std::wstring program = program_path(argv.at(0));
  std::wstring command;
  append_quoted(command, win32::wide_of(argv[0]));
  for (std::size_t i = 1; i < argv.size(); ++i) {
    command += L' ';
    append_quoted(command, win32::wide_of(argv[i]));
  }
  const std::wstring directory = win32::wide_of(cwd);
  PROCESS_INFORMATION process{};
  // The program is passed separately, so argv[0] in the command line is only what the child sees
  // as its name. CreateProcessW may write to the command buffer, hence data() of a non-const
  // string.
  const BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                      EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr,
                                      cwd.empty() ? nullptr : directory.c_str(), &startup.StartupInfo, &process);
  // Read before the cleanup call, which could overwrite the last error.
  const DWORD start_error = GetLastError();
  DeleteProcThreadAttributeList(attributes);
  if (!started) throw std::runtime_error("cannot start " + argv[0] + ": error " + std::to_string(start_error));
  CloseHandle(process.hThread);
  owned_handle child(process.hProcess);

  result r;
  if (plan.how == output_plan::kind::closing_pipe) {
    out.reset();  // the child holds the only writer now
    std::string taken(plan.bytes, '\0');
    std::size_t done = 0;
    DWORD n = 0;
    // A pipe read may return fewer bytes than asked for, so reading goes on until the count is
    // reached. It ends early, with a shorter out, when the child exits first, which is noticed
    // only because the harness's own writer is closed.
    while (done < plan.bytes && ReadFile(pipe_reader.get(), taken.data() + done, static_cast<DWORD>(plan.bytes - done), &n, nullptr) && n > 0) {
      done += n;
    }
    taken.resize(done);
    r.out = taken;
    // Closed before the wait, so that the child's further writes fail instead of blocking on a
    // full pipe.
    pipe_reader.reset();
  }
  // After two minutes the child is killed and its status becomes 124. Termination is asynchronous,
  // so the second wait makes sure that the process has ended before its exit code is read.
  if (WaitForSingleObject(child.get(), 120000) != WAIT_OBJECT_0) {
    TerminateProcess(child.get(), 124);
    WaitForSingleObject(child.get(), INFINITE);
  }
  DWORD code = 0;
  GetExitCodeProcess(child.get(), &code);
  r.status = static_cast<int>(code);
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(child.get(), &memory, sizeof memory)) {
    r.max_rss_kib = static_cast<long>(memory.PeakWorkingSetSize / 1024);
  }
  // Read only after the child has ended, when its output is complete. With a file plan out stays
  // empty; with a closing pipe it was filled above.
  if (plan.how == output_plan::kind::capture) r.out = slurp(out.get());
  r.err = slurp(err.get());
  return r;
}

std::vector<std::string> tool_and(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {tool_path()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

}  // namespace

result run_tool_exe(const std::vector<std::string>& arguments, const std::string& cwd, const std::string& shell_suffix,
                    const std::string& shell_prefix) {
  if (!shell_suffix.empty() || !shell_prefix.empty()) {
    throw std::logic_error("a shell suffix or prefix needs a POSIX shell: skip with SKIP_WITHOUT_POSIX_SHELL");
  }
  return run_program(tool_and(arguments), cwd, {});
}

result run_tool_under(const std::vector<std::string>& wrapper, const std::vector<std::string>& arguments,
                      const std::string& cwd) {
  // The wrapper's first element becomes the program to start, and program_path looks it up when it
  // has no folder.
  std::vector<std::string> argv = wrapper;
  const std::vector<std::string> tool = tool_and(arguments);
  argv.insert(argv.end(), tool.begin(), tool.end());
  return run_program(argv, cwd, {});
}

result run_tool_exe_writing_to(const std::string& output_path, const std::vector<std::string>& arguments,
                               const std::string& cwd) {
  return run_program(tool_and(arguments), cwd, {output_plan::kind::file, output_path, 0});
}

result run_tool_exe_reader_closing(std::size_t bytes, const std::vector<std::string>& arguments,
                                   const std::string& cwd) {
  return run_program(tool_and(arguments), cwd, {output_plan::kind::closing_pipe, "", bytes});
}

bool program_on_path(const std::string& name) {
  wchar_t found[MAX_PATH];
  // The extension is added only to a name without one, so strace is searched for as strace.exe.
  return SearchPathW(nullptr, win32::wide_of(name).c_str(), L".exe", MAX_PATH, found, nullptr) != 0;
}

}  // namespace kwz::test
