#include "support/harness.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cli/options.h"
#include "cli/run.h"

#ifndef DUMP_KWZ_EXE
#define DUMP_KWZ_EXE "dump_kwz"
#endif

namespace kwz::test {

namespace {

// Standard output and standard error of an in-process run, each kept apart and both together in
// the order they were written (standard error's writes marked), so that runs can be compared for
// where each error line falls.
struct recorded_streams {
  class stream final : public sink {
   public:
    stream(std::string& own, std::string& joined, bool is_error) : own_(own), joined_(joined), is_error_(is_error) {}
    int write(const char* data, std::size_t size) override {
      own_.append(data, size);
      if (is_error_) joined_ += "\x01[stderr]";
      joined_.append(data, size);
      return 0;
    }

   private:
    std::string& own_;
    std::string& joined_;
    bool is_error_;
  };
  std::string out, err, joined;
  stream out_stream{out, joined, false};
  stream err_stream{err, joined, true};
};

struct run_record {
  result r;
  std::string joined;
};

run_record dump_with(const blob& file, const parsed_command_line& command, const std::string& name,
                     std::vector<read_fault> faults, const parallel_options& parallel) {
  recorded_streams streams;
  int status = 0;
  {
    output text(streams.out_stream, streams.err_stream);
    const std::unique_ptr<printer> p = make_printer(command.options, text);
    memory_source source(file.data(), file.size(), std::move(faults));
    walk_options walk = walk_options_of(command.options);
    walk.parallel = parallel;
    status = dump_source(source, name, walk, *p) ? 0 : 1;
  }
  return {{streams.out, streams.err, status}, streams.joined};
}

}  // namespace

result dump(const blob& file, const std::vector<std::string>& options, const std::string& name,
            std::vector<read_fault> faults) {
  std::vector<std::string> arguments = {"dump_kwz"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(name);
  const parsed_command_line command = parse_options(arguments);
  const run_record one = dump_with(file, command, name, faults, {1, 0});
  // Every in-process dump is also run with several workers splitting areas of two records or
  // more: the bytes, where the error lines fall, and the status must be those of one worker.
  const run_record many = dump_with(file, command, name, faults, many_workers);
  EXPECT_EQ(many.joined, one.joined) << "with " << many_workers.workers << " workers";
  EXPECT_EQ(many.r.status, one.r.status) << "with " << many_workers.workers << " workers";
  return one.r;
}

std::string tool_path() { return DUMP_KWZ_EXE; }

::testing::AssertionResult same_text(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const std::size_t line_start = at == 0 ? 0 : actual.rfind('\n', at - 1) + 1;
  const auto line_of = [&](const std::string& s) { return s.substr(line_start, s.find('\n', line_start) - line_start); };
  return ::testing::AssertionFailure() << "the texts differ from byte " << at << " (of " << actual.size() << " and "
                                       << expected.size() << "), in the line\n  actual:   " << line_of(actual)
                                       << "\n  expected: " << line_of(expected);
}

namespace {
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

// Runs argv_strings (argv[0] looked up on PATH) in directory cwd, standard input from /dev/null,
// and collects its output and status.
result run_program(std::vector<std::string> argv_strings, const std::string& cwd) {
  temp_dir capture;
  const std::string out_path = capture.path() + "/stdout", err_path = capture.path() + "/stderr";
  std::vector<char*> argv;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0) {
  }
  result r;
  r.max_rss_kib = usage.ru_maxrss;
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace

result run_tool_exe(const std::vector<std::string>& arguments, const std::string& cwd, const std::string& shell_suffix,
                    const std::string& shell_prefix) {
  std::vector<std::string> argv_strings;
  if (shell_suffix.empty() && shell_prefix.empty()) {
    argv_strings.push_back(tool_path());
    argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  } else {
    std::string command = shell_prefix + "exec " + shell_quote(tool_path());
    for (const std::string& a : arguments) {
      command += ' ';
      command += shell_quote(a);
    }
    argv_strings = {"/bin/sh", "-c", command + " " + shell_suffix};
  }
  return run_program(std::move(argv_strings), cwd);
}

result run_tool_under(const std::vector<std::string>& wrapper, const std::vector<std::string>& arguments,
                      const std::string& cwd) {
  std::vector<std::string> argv_strings = wrapper;
  argv_strings.push_back(tool_path());
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  return run_program(std::move(argv_strings), cwd);
}

bool program_on_path(const std::string& name) {
  return run_program({"/bin/sh", "-c", "command -v " + shell_quote(name) + " >/dev/null"}, "").status == 0;
}

}  // namespace kwz::test
