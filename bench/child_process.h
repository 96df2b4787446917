// Running one timed command. Children are started with posix_spawn, with no shell, under the small
// static launcher of rss_launcher.cpp, which times them from fork to wait4 and takes their rusage
// (a child spawned from the benchmark directly would count the benchmark's own memory in its
// ru_maxrss).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kwz::bench {

// Where the command's standard output goes: /dev/null, a pipe that the benchmark reads to its
// end, the same with the bytes hashed (slower to read: not for timings), or a file.
enum class sink { null, pipe, hashed_pipe, file };

struct child_result {
  double seconds = 0;       // wall time, fork to wait4
  std::uint64_t bytes = 0;  // read from the pipe (the pipes only)
  std::uint64_t hash = 0;   // of those bytes, FNV-1a (sink::hashed_pipe only)
  long max_rss_kib = 0;
  double user_seconds = 0;
  double system_seconds = 0;
};

// Runs args (args[0] a path) under the launcher, with standard input from /dev/null and standard
// output to the sink (out_path for sink::file). The figures are those of args[0]'s own process as
// the launcher saw it, so the launcher's start is not counted. A non-zero exit or a signal is an
// error; so is an interruption of the benchmark (after the child ended).
child_result run_child(const std::string& launcher, const std::vector<std::string>& args, sink where,
                       const std::string& out_path = {});

// The arguments joined by spaces, for messages.
std::string command_text(const std::vector<std::string>& args);

// The first executable `name` on PATH, as an absolute path.
std::string find_program(const std::string& name);

}  // namespace kwz::bench
