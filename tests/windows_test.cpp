// The Windows side of the platform files, on the system itself (under wine in CI): standard
// output into a closed pipe and onto a full disk, inputs through a named pipe, files other
// programs hold, names in UTF-16 and past 260 units, drives and both separators, the upper-case
// table, Win32 error codes, and the usable cores.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "cli/ntfs_upcase.h"
#include "cli/patterns.h"
#include "cli/run.h"
#include "platform/cores.h"
#include "platform/error_text.h"
#include "platform/os_file.h"
#include "platform/win32.h"
#include "support/harness.h"

namespace kwz::test {
namespace {

// The record's 12 bytes are its fixed part with no room for text, and oldest and newest are both
// 0, so the geometry covers just this record. Each section takes 8 + 12 bytes, so the container's
// body is 40 bytes, the 0x28 that ArgumentsAndNamesBeyondAscii expects.
blob small_file() {
  return container({alarm_header({12, 0, 0}), area("ALRM", {alarm_record(12, 0, 5, 1, "")}, 12)});
}
const std::string alarm_line = "1989/01/01 00:00:00.0000,ALARM5,1,\"\"\n";

// The whole tool in process: arguments as typed after the program name.
result run_in_process(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"dump_kwz"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  string_sink out, err;
  int status = 0;
  {
    output text(out, err);
    status = run_tool(argv, text);
  }
  return {out.text(), err.text(), status};
}

TEST(WindowsStreams, ClosedPipeEndsQuietlyWithStatusOne) {
  temp_dir dir;
  // A record is a 10-byte head and a 6-byte datapoint, 16 bytes, hence the area of 1600000. The
  // dump is far longer than the 100 bytes the reader takes, so the tool still has output to write
  // when the pipe closes.
  std::vector<blob> records(100000, data_record(8, 0, {int_point(7)}));
  dir.write("big.kwz", container({data_header({16, 0, 99999}, {channel{}}), area("DATA", records, 1600000)}));
  const result r = run_tool_exe_reader_closing(100, {"-d", "big.kwz"}, dir.path());
  std::string lines = "\n";
  // A line has 28 characters, so the newline and four lines make 113, enough to cut 100 from;
  // three would give 85.
  for (int i = 0; i < 4; ++i) lines += "1989/01/01 00:00:00.0000, 7\n";
  EXPECT_EQ(r.out, lines.substr(0, 100));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

TEST(WindowsStreams, FullDiskGivesTheWriteErrorMessage) {
  // wine reaches the Linux device through its drive Z:.
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "needs wine's view of /dev/full";
  std::fclose(full);
  temp_dir dir;
  dir.write("a.kwz", small_file());
  const result r = run_tool_exe_writing_to("/dev/full", {"-a", "a.kwz"}, dir.path());
  EXPECT_EQ(r.err, "dump_kwz: error writing output: No space left on device\n");
  EXPECT_EQ(r.status, 1);
}

// A named pipe served by a thread: its content once, to the first client that connects, then
// the server's end closed, which the client reads as the end of the data.
class named_pipe_server {
 public:
  named_pipe_server(std::string name, blob content) : name_(std::move(name)), content_(std::move(content)) {
    // The pipe exists before the constructor returns, so a client can open it by name even if the
    // thread has not run yet. It allows one instance, so a second client cannot be served beside
    // the first.
    HANDLE pipe = CreateNamedPipeW(win32::wide_of(name_).c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                   65536, 65536, 0, nullptr);
    // Without a pipe no thread starts and ready_ stays false, so the destructor has nothing to
    // wake or join.
    if (pipe == INVALID_HANDLE_VALUE) return;
    ready_ = true;
    thread_ = std::thread([this, pipe] {
      // A client that opens the pipe between its creation and this call makes ConnectNamedPipe
      // return zero with ERROR_PIPE_CONNECTED, which counts as connected too.
      const bool connected = ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
      served_ = true;
      // The position moves by what WriteFile took: 100000 bytes go as 65536 and then 34464 if each
      // write is taken whole. A client that closes early makes the write fail, which ends the loop
      // and lets the destructor's join return.
      for (std::size_t done = 0; connected && done < content_.size();) {
        DWORD n = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(content_.size() - done, 65536));
        if (!WriteFile(pipe, content_.data() + done, piece, &n, nullptr)) break;
        done += n;
      }
      // Closing leaves buffered bytes for the client to read; DisconnectNamedPipe would discard
      // them.
      CloseHandle(pipe);
    });
  }
  // A test that never connected connects here, so that the thread ends.
  ~named_pipe_server() {
    // ConnectNamedPipe waits without limit, so the join below would hang if no client ever came.
    // Should one have connected just before served_ is set, this open fails, which does no harm
    // because the thread is past its wait.
    if (ready_ && !served_) {
      HANDLE client = CreateFileW(win32::wide_of(name_).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (client != INVALID_HANDLE_VALUE) CloseHandle(client);
    }
    // The thread uses the members through `this`, so it must end before they are destroyed;
    // destroying a joinable std::thread would also terminate the process.
    if (thread_.joinable()) thread_.join();
  }
  named_pipe_server(const named_pipe_server&) = delete;
  named_pipe_server& operator=(const named_pipe_server&) = delete;
  bool ready() const { return ready_; }

 private:
  std::string name_;
  blob content_;
  bool ready_ = false;
  // Written by the serving thread and read by the destructor on the test's thread, hence atomic.
  std::atomic<bool> served_{false};
  std::thread thread_;
};

std::string pipe_name(const char* what) {
  return "\\\\.\\pipe\\dump_kwz_test_" + std::to_string(GetCurrentProcessId()) + "_" + what;
}

TEST(WindowsFiles, NamedPipeIsCopiedFirst) {
  temp_dir dir;
  std::vector<blob> records;
  for (int i = 0; i < 30000; ++i) records.push_back(data_record(8, 1000000ull * i, {int_point(i)}));
  const blob file = container({data_header({16, 0, 29999}, {channel{}}), area("DATA", records, 16 * 30000), small_file()});
  const std::string path = dir.write("big.kwz", file);
  // -v without -h: every line but the file name, which differs.
  const result direct = run_in_process({"-v", "-d", "-a", path});
  ASSERT_EQ(direct.status, 0);
  const std::string name = pipe_name("copy");
  named_pipe_server server(name, file);
  ASSERT_TRUE(server.ready());
  const opened_file opened = open_file_source(name);
  ASSERT_NE(opened.source, nullptr) << error_text(opened.error);
  run_options options;
  options.verbose = true;
  options.show_data = options.show_alarms = true;
  const run_plan plan = plan_of(options);
  string_sink out, err;
  {
    output text(out, err);
    const std::unique_ptr<printer> p = make_printer(plan, text);
    EXPECT_TRUE(walk_source(*opened.source, name, walk_options_of(plan), *p));
    p->run_end();
  }
  EXPECT_EQ(out.text(), direct.out);
  EXPECT_EQ(err.text(), "");
}

// The copy goes to the folder GetTempPathW names, from TMP; a folder that is not there fails it.
TEST(WindowsFiles, CopyThatFailsIsReported) {
  temp_dir dir;
  const std::string other = dir.write("small.kwz", small_file());
  const std::string name = pipe_name("nocopy");
  named_pipe_server server(name, small_file());
  ASSERT_TRUE(server.ready());
  wchar_t saved[32768];
  const DWORD saved_size = GetEnvironmentVariableW(L"TMP", saved, 32768);
  SetEnvironmentVariableW(L"TMP", win32::wide_of(dir.path() + "\\no\\such\\folder").c_str());
  const result r = run_in_process({"-a", name, other});
  // Restored before the checks, since the variable belongs to the whole process and later tests
  // need the folder. A size of 0 means there was no value to save, and null then removes the
  // variable.
  SetEnvironmentVariableW(L"TMP", saved_size > 0 ? saved : nullptr);
  EXPECT_EQ(r.err, "dump_kwz: cannot copy '" + name + "' to a temporary file: No such file or directory\n");
  EXPECT_EQ(r.out, "\n? Cannot open " + name + " for read\n\n" + alarm_line);
  EXPECT_EQ(r.status, 1);
}

// The copy lives in the temporary folder under its own name while it is open, and goes with it.
TEST(WindowsFiles, TemporaryFileGoesWhenClosed) {
  // GetTempPathW ends the folder with a backslash, so the name follows directly. The process id
  // keeps copies made by other processes out of the count.
  const std::wstring pattern = [] {
    wchar_t folder[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, folder);
    return std::wstring(folder) + L"dump_kwz-" + std::to_wstring(GetCurrentProcessId()) + L"-*.tmp";
  }();
  auto count = [&pattern] {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do ++n;
    while (FindNextFileW(search, &entry));
    FindClose(search);
    return n;
  };
  const int before = count();
  {
    int error = 0;
    os_file copy = os_file::temporary(error);
    ASSERT_TRUE(copy.is_open()) << error_text(error);
    EXPECT_EQ(count(), before + 1);
  }
  EXPECT_EQ(count(), before);
}

// A file held open for writing, as by a logger that keeps writing, dumps as ever; one held
// without sharing cannot be opened, and the run goes on.
TEST(WindowsFiles, HeldByAnotherProgram) {
  temp_dir dir;
  const std::string a = dir.write("a.kwz", small_file());
  dir.write("b.kwz", small_file());
  {
    // This handle has write access, so another open succeeds only if its own share mode permits
    // writing; sharing for reading alone would be refused.
    HANDLE writer = CreateFileW(win32::wide_of(a).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    const result r = run_tool_exe({"-a", "*.kwz"}, dir.path());
    CloseHandle(writer);
    EXPECT_EQ(r.out, "\n" + alarm_line + "\n" + alarm_line);
    EXPECT_EQ(r.status, 0);
  }
  HANDLE exclusive = CreateFileW(win32::wide_of(a).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  const result r = run_tool_exe({"-a", "*.kwz"}, dir.path());
  int error = 0;
  // Opened while the exclusive handle is still held; after CloseHandle it would succeed and leave
  // no error to check.
  const os_file refused = os_file::open_read(a, error);
  CloseHandle(exclusive);
  EXPECT_EQ(r.out, "\n? Cannot open a.kwz for read\n\n" + alarm_line);
  EXPECT_EQ(r.err, "dump_kwz: cannot open 'a.kwz': Permission denied\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(refused.is_open());
  EXPECT_EQ(error, EACCES);
}

TEST(WindowsNames, ArgumentsAndNamesBeyondAscii) {
  temp_dir dir;
  const std::string name = "d\xc3\xa4ta \xf0\x9f\x98\x80 \xe6\x97\xa5.kwz";  // "däta 😀 日.kwz"
  dir.write(name, small_file());
  const std::string expected = "\nFile name: " + name + "\n\nQZQZ #1 start: 0x8 size: 0x28\n";
  // The second pattern needs case folding beyond ASCII, Ä for ä. The third has eight question
  // marks for a stem of eight code points but nine UTF-16 units, so it matches only if one mark
  // takes the whole surrogate pair.
  for (const std::string& argument : {name, std::string("D\xc3\x84TA*.KWZ"), std::string("????????.kwz")}) {
    const result r = run_tool_exe({"-h", argument}, dir.path());
    EXPECT_EQ(r.out.substr(0, expected.size()), expected) << argument;
    EXPECT_EQ(r.err, "") << argument;
  }
  const result none = run_tool_exe({"-h", "\xc3\xa4*"}, dir.path());
  EXPECT_EQ(none.err, "dump_kwz: no files matching '\xc3\xa4*'\n");
  EXPECT_EQ(none.status, 1);
}

TEST(WindowsNames, DriveAndSeparatorsAsTyped) {
  temp_dir dir;
  dir.make_dir("logs");
  dir.write("logs/B.kwz", small_file());
  dir.write("logs/a.kwz", small_file());
  dir.make_dir("logs/c.kwz");
  const std::string drive = dir.path().substr(0, 2);  // the temporary folder's, e.g. "C:"
  ASSERT_EQ(drive[1], ':');
  std::string absolute = dir.path();
  for (char& c : absolute) {
    if (c == '/') c = '\\';
  }
  struct row {
    std::string pattern;
    std::vector<std::string> names;
  };
  // The folder part comes back as typed, while a wildcard's match takes its spelling from the
  // disk: LOGS\b.kwz stays as it is, but b* gives B.kwz. Order ignores case, a before B. The last
  // pattern matches only the folder c.kwz, so it yields no names although any_entry is still true.
  const row rows[] = {
      {"logs\\*.kwz", {"logs\\a.kwz", "logs\\B.kwz"}},
      {"logs/*.KWZ", {"logs/a.kwz", "logs/B.kwz"}},
      {".\\logs/?.kwz", {".\\logs/a.kwz", ".\\logs/B.kwz"}},
      {"LOGS\\b.kwz", {"LOGS\\b.kwz"}},
      {absolute + "\\logs\\b*", {absolute + "\\logs\\B.kwz"}},
      {drive + "logs\\a*", {drive + "logs\\a.kwz"}},  // the drive's current folder: the run's own
      {"logs\\c*", {}},
  };
  {
    // A name such as C:logs is resolved against the current folder of that drive, so the search
    // has to run from the test's folder. The setting is process-wide and is put back after the
    // loop.
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(fs_path(dir.path()));
    for (const row& w : rows) {
      bool any_entry = false;
      EXPECT_EQ(search_pattern(w.pattern, any_entry), w.names) << w.pattern;
      EXPECT_TRUE(any_entry) << w.pattern;
    }
    std::filesystem::current_path(saved);
  }
  const result r = run_tool_exe({"-h", "-a", drive + "logs\\*"}, dir.path());
  EXPECT_NE(r.out.find("\nFile name: " + drive + "logs\\a.kwz\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nFile name: " + drive + "logs\\B.kwz\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

// Past the 260 units of MAX_PATH, with either separator, through a pattern and by name.
TEST(WindowsNames, LongPaths) {
  // wine, which runs this suite in CI, came to loop in its lookup of these directories past
  // MAX_PATH (the test process spinning in stat calls, no tool started): a real Windows runs it.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr) {
    GTEST_SKIP() << "wine loops in its lookup of directories past MAX_PATH";
  }
  temp_dir dir;
  std::string relative;
  for (char c = 'a'; c < 'a' + 6; ++c) {
    relative += std::string(relative.empty() ? "" : "/") + std::string(60, c);
    dir.make_dir(relative);
  }
  const std::string file = dir.write(relative + "/long.kwz", small_file());
  ASSERT_GT(file.size(), 380u);
  std::string backslashed = file;
  for (char& c : backslashed) {
    if (c == '/') c = '\\';
  }
  for (const std::string& name : {file, backslashed}) {
    const result r = run_tool_exe({"-h", "-a", name});
    EXPECT_EQ(r.out.substr(0, 12 + name.size()), "\nFile name: " + name) << name;
    EXPECT_NE(r.out.find(alarm_line), std::string::npos) << name;
    const std::string pattern = name.substr(0, name.size() - 8) + "L*.KWZ";
    bool any_entry = false;
    EXPECT_EQ(search_pattern(pattern, any_entry), std::vector<std::string>{name}) << pattern;
  }
}

TEST(WindowsNames, UpcaseTableIsTheSystems) {
  int differ = 0;
  for (unsigned unit = 0; unit < 0x10000; ++unit) {
    wchar_t in = static_cast<wchar_t>(unit);
    wchar_t out = in;
    // Without LCMAP_LINGUISTIC_CASING this applies the file system's casing rules, the ones that
    // matter for file names.
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &in, 1, &out, 1, nullptr, nullptr, 0);
    // A lone surrogate is no character, so the table is expected to map it to itself whatever the
    // system returns.
    if (unit >= 0xD800 && unit <= 0xDFFF) out = in;
    // The count goes up only on a mismatch, because && stops first otherwise; ten are printed and
    // the rest only counted.
    if (ntfs_upcase(static_cast<char16_t>(unit)) != static_cast<char16_t>(out) && differ++ < 10) {
      ADD_FAILURE() << "U+" << std::hex << unit << ": table " << static_cast<unsigned>(ntfs_upcase(static_cast<char16_t>(unit)))
                    << ", system " << static_cast<unsigned>(out);
    }
  }
  EXPECT_EQ(differ, 0) << "regenerate with make_upcase_table";
}

TEST(WindowsErrors, Win32CodesAsErrno) {
  struct row {
    DWORD code;
    int error;
  };
  // Several codes share one errno. A write to a pipe whose reader has gone can report
  // ERROR_NO_DATA as well as ERROR_BROKEN_PIPE, so both must give EPIPE.
  const row rows[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},    {ERROR_PATH_NOT_FOUND, ENOENT},       {ERROR_INVALID_NAME, ENOENT},
      {ERROR_BAD_NETPATH, ENOENT},       {ERROR_DIRECTORY, ENOTDIR},           {ERROR_ACCESS_DENIED, EACCES},
      {ERROR_SHARING_VIOLATION, EACCES}, {ERROR_LOCK_VIOLATION, EACCES},       {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
      {ERROR_INVALID_HANDLE, EBADF},     {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},    {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
      {ERROR_BROKEN_PIPE, EPIPE},        {ERROR_NO_DATA, EPIPE},               {ERROR_PIPE_NOT_CONNECTED, EPIPE},
      {ERROR_DISK_FULL, ENOSPC},         {ERROR_HANDLE_DISK_FULL, ENOSPC},     {ERROR_WRITE_PROTECT, EROFS},
      {ERROR_NEGATIVE_SEEK, EINVAL},     {ERROR_CRC, EIO},                     {ERROR_READ_FAULT, EIO},
      {ERROR_DEVICE_REMOVED, EIO},       {ERROR_NETNAME_DELETED, EIO},         {ERROR_NOT_SUPPORTED, EIO},
      {ERROR_BUSY, EBUSY},               {ERROR_INVALID_FUNCTION, EIO},
  };
  for (const row& r : rows) EXPECT_EQ(win32::errno_of(r.code), r.error) << "Win32 error " << r.code;
  EXPECT_EQ(error_text(win32::errno_of(ERROR_DISK_FULL)), "No space left on device");
}

TEST(WindowsCores, TheProcessAffinityMaskCounts) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  EXPECT_EQ(usable_cores(), static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process))));
  // Adding 1 to the complement gives the two's complement negative, which leaves the lowest set
  // bit: a mask of 1100 in binary gives 0100. That core is one the process may already use.
  const DWORD_PTR lowest = process & (~process + 1);
  if (SetProcessAffinityMask(GetCurrentProcess(), lowest)) {
    // Holds only if usable_cores asks for the mask again instead of keeping its first answer.
    EXPECT_EQ(usable_cores(), 1u);
    SetProcessAffinityMask(GetCurrentProcess(), process);
  }
}

}  // namespace
}  // namespace kwz::test
