// The real executable on POSIX: fork and exec, through /bin/sh for redirections and limits.
#include <fcntl.h>
#include <termios.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/harness.h"

namespace kwz::test {

namespace {
std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Inside single quotes sh takes every byte as it is, so only the quote itself needs care: it
// closes the quoted run, adds an escaped quote and opens a new run, making it's into 'it'\''s'. An
// empty string becomes '' and so still counts as an argument.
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
  // Output goes to files, not pipes: the child cannot block on a full pipe, so the parent may wait
  // first and read afterwards.
  temp_dir capture;
  const std::string out_path = capture.path() + "/stdout", err_path = capture.path() + "/stderr";
  std::vector<char*> argv;
  // These pointers reach into argv_strings, which must stay unchanged until the exec.
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // 126 for a failed set-up and 127 for a failed exec are the shell's own numbers. _exit keeps
    // the forked copy from running the test program's exit handlers or flushing its buffers a
    // second time.
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  // wait4 reports the usage of this child alone; getrusage over all children would give the
  // largest peak of any run so far.
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0) {
  }
  result r;
  r.max_rss_kib = usage.ru_maxrss;
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  // A child killed by SIGKILL (9) gives 137, as a shell would report it.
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
    // With exec a simple command takes the shell's place, so a signal that kills the tool is seen
    // by wait4 directly. In a pipeline the shell stays, and the status is that of the last
    // command. Prefix and suffix go in unquoted because the shell has to parse them.
    std::string command = shell_prefix + "exec " + shell_quote(tool_path());
    for (const std::string& a : arguments) {
      command += ' ';
      command += shell_quote(a);
    }
    argv_strings = {"/bin/sh", "-c", command + " " + shell_suffix};
  }
  return run_program(std::move(argv_strings), cwd);
}

// The status and output are those of the wrapper, whose first word is looked up on PATH.
result run_tool_under(const std::vector<std::string>& wrapper, const std::vector<std::string>& arguments,
                      const std::string& cwd) {
  std::vector<std::string> argv_strings = wrapper;
  argv_strings.push_back(tool_path());
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  return run_program(std::move(argv_strings), cwd);
}

std::optional<result> run_tool_in_terminal(const std::vector<std::string>& arguments, const std::string& cwd) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return std::nullopt;
  // The other side can be opened only after grantpt and unlockpt have succeeded. ptsname returns a
  // static buffer, hence the copy below.
  const char* slave_name = ::grantpt(master) == 0 && ::unlockpt(master) == 0 ? ::ptsname(master) : nullptr;
  if (slave_name == nullptr) {
    ::close(master);
    return std::nullopt;
  }
  const std::string slave_path = slave_name;
  std::vector<std::string> argv_strings = {tool_path()};
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(master);
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    ::close(master);
    ::setsid();
    // Opened after setsid, when the child has no controlling terminal, so that on Linux this one
    // becomes it.
    const int slave = ::open(slave_path.c_str(), O_RDWR);
    const int in = ::open("/dev/null", O_RDONLY);
    if (slave < 0 || in < 0) ::_exit(126);
    struct termios mode {};
    if (::tcgetattr(slave, &mode) == 0) {
      ::cfmakeraw(&mode);  // no "\r\n" for "\n": the bytes as written
      ::tcsetattr(slave, TCSANOW, &mode);
    }
    ::dup2(in, 0);
    ::dup2(slave, 1);
    ::dup2(slave, 2);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // Read until the last holder of the terminal's other side is gone (EIO), then the status.
  result r;
  // Reading has to come before waiting: a terminal buffers little, and a tool with more to write
  // would block while the parent waited for its exit.
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
      r.out.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(master);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// The lookup is built into the shell and exits with 0 when it finds the name.
bool program_on_path(const std::string& name) {
  return run_program({"/bin/sh", "-c", "command -v " + shell_quote(name) + " >/dev/null"}, "").status == 0;
}

}  // namespace kwz::test
