// Running the tool in tests: in process over a memory buffer, or as the real executable.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "logfile/byte_source.h"
#include "parallel/parallel_areas.h"
#include "builder/log_builder.h"
#include "builder/temp_dir.h"

namespace kwz::test {

// Whether the tests run on Windows (under wine in CI), where the tool follows the Windows rules
// and there is no POSIX shell.
#ifdef _WIN32
inline constexpr bool on_windows = true;
#else
inline constexpr bool on_windows = false;
#endif

struct result {
  std::string out;
  std::string err;
  int status = 0;  // exit status; 128 + signal when killed by one
  long max_rss_kib = 0;  // peak resident memory of the process run (of the shell, with a suffix)
};

// The workers of the second run of every in-process dump: areas of two records or more split,
// in runs of a few records (more runs than the window of batches holds).
inline constexpr parallel_options many_workers{4, 2, 40};

// Dumps one in-memory file with the given options (as typed, e.g. {"-v", "-d"}) the way the
// tool dumps a file it opened: file-name line or blank line, then the walk. `faults` make the
// memory's reads fail with EIO where it says. status: 1 when a read failed, as the tool's.
result dump(const blob& file, const std::vector<std::string>& options = {}, const std::string& name = "t.kwz",
            std::vector<read_fault> faults = {});
inline result dump(const blob& file, const std::vector<std::string>& options, const std::string& name,
                   read_fault fault) {
  return dump(file, options, name, std::vector<read_fault>{fault});
}

// Runs the built dump_kwz with the arguments in directory cwd (unless empty), standard input
// closed. With a shell suffix or prefix the command runs through /bin/sh as
// "<prefix>exec dump_kwz <arguments> <suffix>", for redirections, pipes and limits, e.g. the
// suffix "> /dev/full" or the prefix "ulimit -n 32; " (POSIX only: see have_posix_shell).
result run_tool_exe(const std::vector<std::string>& arguments, const std::string& cwd = "",
                    const std::string& shell_suffix = "", const std::string& shell_prefix = "");

#ifndef _WIN32
// Runs the built dump_kwz with its standard output and standard error one pseudo-terminal (in
// raw mode, so that out holds the bytes as the tool wrote them, both streams in order; err is
// empty), standard input /dev/null. Nothing where the system has no pseudo-terminal to give.
std::optional<result> run_tool_in_terminal(const std::vector<std::string>& arguments, const std::string& cwd = "");
#endif

// Runs the built dump_kwz under another program, e.g. {"strace", "-o", "/dev/null", ...}.
result run_tool_under(const std::vector<std::string>& wrapper, const std::vector<std::string>& arguments,
                      const std::string& cwd = "");

// Two long texts compared without gtest's line diff (whose cost grows with the product of the
// lengths): on a difference, the first line that differs.
::testing::AssertionResult same_text(const std::string& actual, const std::string& expected);

// Whether a program of that name is on PATH.
bool program_on_path(const std::string& name);

// Whether strace is missing, for the tests that run the tool under it (they skip then), except in
// CI, which must run them: there its absence fails the test.
bool strace_missing();
// ASAN_OPTIONS for the tool under strace: LeakSanitizer cannot work in a traced process and says
// so on standard error, so a sanitizer build's tool runs without it there.
std::string asan_options_under_strace();

// Whether the tests can use a POSIX shell and the system calls behind it (redirections, pipes,
// ulimit, /dev/full, strace): not on Windows.
constexpr bool have_posix_shell() { return !on_windows; }

// Skips the test where there is no POSIX shell, saying what it needs, e.g.
//   SKIP_WITHOUT_POSIX_SHELL("ulimit -n");
#define SKIP_WITHOUT_POSIX_SHELL(what) \
  if (!::kwz::test::have_posix_shell()) GTEST_SKIP() << "Linux only: needs " << (what)

#ifdef _WIN32
// Windows: runs the built dump_kwz.exe with its standard output going to the file `output_path`
// (e.g. wine's /dev/full) instead of being captured; err and status as run_tool_exe.
result run_tool_exe_writing_to(const std::string& output_path, const std::vector<std::string>& arguments,
                               const std::string& cwd = "");
// Windows: runs it with its standard output a pipe whose reader takes `bytes` bytes and closes
// it; out holds those bytes.
result run_tool_exe_reader_closing(std::size_t bytes, const std::vector<std::string>& arguments,
                                   const std::string& cwd = "");
#endif

std::string tool_path();

#ifndef DUMP_KWZ_SOURCE_DIR
#define DUMP_KWZ_SOURCE_DIR "."
#endif

}  // namespace kwz::test
