// The in-process run, the same on every platform; harness_posix.cpp and harness_win32.cpp run
// the real executable.
#include "support/harness.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/csv_columns.h"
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
    csv_table table = csv_table_for(command.plan);
    if (command.plan.form == output_form::csv && uses_file_keys(table)) {
      memory_source headers(file.data(), file.size());
      add_file_keys(headers, table);
    }
    const std::unique_ptr<printer> p = make_printer(command.plan, text, table);
    memory_source source(file.data(), file.size(), std::move(faults));
    walk_options walk = walk_options_of(command.plan);
    walk.parallel = parallel;
    status = walk_source(source, name, walk, *p) ? 0 : 1;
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

bool strace_missing() {
  if (program_on_path("strace")) return false;
  if (std::getenv("CI") != nullptr) ADD_FAILURE() << "strace is not installed; CI runs these tests";
  return true;
}

std::string asan_options_under_strace() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return std::string(asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") + "detect_leaks=0";
}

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

}  // namespace kwz::test
