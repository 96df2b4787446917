/*
 * Builds the table of benchmark cases and runs one case at a time. run_case first saves each
 * build's output to a file, which gives the byte counts that later pipe runs are checked against
 * and the text that cat copies. It then labels the measurements and fills them in interleaved
 * rounds, one run of every command per round. The saved text must therefore stay in place until
 * the last round is over. Failures anywhere on the way are thrown, so a returned result is
 * complete.
 */
#include "cases.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "child_process.h"
#include "errors.h"

namespace kwz::bench {

// Only the addresses of the members of in are taken here, so in may still be empty, but it must
// outlive the rows and stay at the same place. Filling it later by assignment keeps the pointers
// valid.
std::vector<case_spec> benchmark_cases(const input_sizes& sizes, const inputs& in) {
  const std::string records = std::to_string(sizes.records);
  std::vector<case_spec> cases = {
      {"a", records + " kind-8 records, 8 float channels (\"\", F2, E3, .1f, M4, .2E, .4G, \"\")", &in.a, {"-d"}},
      {"j", "file (a) as JSON Lines", &in.a, {"--json", "-d"}},
      {"b",
       records + " kind-6 records (float, int, text, timestamp, duration) + " + std::to_string(sizes.alarms) +
           " alarms",
       &in.b,
       {"-v", "-n"}},
  };
  cases.push_back({"h", "file (a) as the HTML page", &in.a, {"--html"}});
  // Both rows read file (c), so they come and go together.
  if (sizes.big) {
    cases.push_back({"c", "file (a) at " + std::to_string(sizes.big_records) + " records", &in.c, {"-d"}});
    cases.push_back({"hc", "file (c) as the HTML page", &in.c, {"--html"}});
  }
  return cases;
}

namespace {

std::uint64_t file_size(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) fail_errno("stat " + path);
  return static_cast<std::uint64_t>(st.st_size);
}

// Writes a file's dirty pages out now rather than during the timings.
void sync_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail_errno("open " + path);
  // Waits until the data is on disk; otherwise the kernel could write it back during a timed run
  // and slow that run down.
  const int rc = ::fdatasync(fd);
  ::close(fd);
  if (rc != 0) fail_errno("cannot sync " + path);
}

// Compares block by block, so files of any size need only two buffers of 1 MiB. The buffers are
// static and shared between calls, so two threads must not be in here at once.
bool same_content(const std::string& a, const std::string& b) {
  std::FILE* fa = std::fopen(a.c_str(), "rb");
  if (!fa) fail_errno("open " + a);
  std::FILE* fb = std::fopen(b.c_str(), "rb");
  if (!fb) {
    std::fclose(fa);
    fail_errno("open " + b);
  }
  static std::vector<char> ba(std::size_t{1} << 20), bb(std::size_t{1} << 20);
  bool same = true;
  for (;;) {
    const std::size_t na = std::fread(ba.data(), 1, ba.size(), fa);
    const std::size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
    // fread fills the block unless the file ends, so unequal counts mean unequal lengths: 1.5 MiB
    // against 1 MiB agree in size in the first round, then give 512 KiB against 0. The count is
    // tested first, which keeps std::equal within what was read from both.
    if (na != nb || !std::equal(ba.begin(), ba.begin() + static_cast<std::ptrdiff_t>(na), bb.begin())) {
      same = false;
      break;
    }
    // Both counts are 0 here, so both files ended together with no difference found.
    if (na == 0) break;
  }
  std::fclose(fa);
  std::fclose(fb);
  return same;
}

// Leaves a space after the last option so that a file name can follow directly: {"--json", "-d"}
// gives "--json -d ", and an empty list gives an empty string.
std::string joined_options(const std::vector<std::string>& options) {
  std::string s;
  for (const std::string& o : options) s += o + " ";
  return s;
}

// The command's output saved once to a file (also the warm-up run); returns its size.
std::uint64_t save_output(const bench_setup& setup, const std::vector<std::string>& args, const std::string& path) {
  // Throws if the command fails, so the size returned below belongs to a complete output.
  run_child(setup.launcher, args, sink::file, path);
  sync_file(path);
  return file_size(path);
}

// A run that wrote more or less than the saved output did not do the same work, so its time would
// not be comparable; the whole benchmark stops instead of reporting it. Only the length is
// compared, not the content.
void check_pipe_bytes(const child_result& r, std::uint64_t expected, const std::string& who) {
  if (r.bytes != expected) {
    throw std::runtime_error(who + " wrote " + std::to_string(r.bytes) + " bytes to the pipe but " +
                             std::to_string(expected) + " to the file");
  }
}

}  // namespace

case_result run_case(const bench_setup& setup, const case_spec& spec) {
  const input_file& input = *spec.input;
  const bool baseline = !setup.baseline.empty();
  case_result c;
  c.spec = spec;
  auto args_of = [&](const std::string& program, const std::vector<std::string>& own_options = {}) {
    std::vector<std::string> args = {program};
    args.insert(args.end(), own_options.begin(), own_options.end());
    args.insert(args.end(), spec.options.begin(), spec.options.end());
    args.push_back(input.path);
    return args;
  };
  const std::vector<std::string> tool_args = args_of(setup.tool);
  // With no baseline the program name in here is empty; the baseline tests below keep it from
  // being run.
  const std::vector<std::string> baseline_args = args_of(setup.baseline, setup.baseline_options);
  const std::string shown_options = joined_options(spec.options) + input.name();
  c.tool_command = "dump_kwz " + shown_options;

  // The tool's output text is also the input of the cat yardstick.
  const std::string out_name = "output_" + spec.id + ".txt";
  const std::string out_path = setup.folder + "/" + out_name;
  const std::string baseline_out_path = setup.folder + "/baseline_output_" + spec.id + ".txt";
  std::printf("(%s) %s: saving the output once...\n", spec.id.c_str(), c.tool_command.c_str());
  std::fflush(stdout);
  c.tool_output_bytes = save_output(setup, tool_args, out_path);
  if (baseline) {
    c.baseline_output_bytes = save_output(setup, baseline_args, baseline_out_path);
    // A difference is recorded for the report and does not stop the case. The later pipe checks
    // compare each build with its own saved size, so builds with different outputs can still be
    // timed.
    c.baseline_output_same = same_content(out_path, baseline_out_path);
    // Not needed by any timed command, so its disk space is given back before the timings start.
    std::filesystem::remove(baseline_out_path);
  }

  // Sets the labels and the amounts for rates, and leaves the list of runs empty for the loop
  // below.
  auto init = [&](measurement& m, std::string what, std::string sink_name, std::uint64_t in, std::uint64_t out,
                  std::uint64_t records) {
    m.what = std::move(what);
    m.sink_name = std::move(sink_name);
    m.input_bytes = in;
    m.output_bytes = out;
    m.records = records;
  };
  init(c.tool_null, c.tool_command, "/dev/null", input.bytes, c.tool_output_bytes, input.records());
  init(c.tool_pipe, c.tool_command, "pipe", input.bytes, c.tool_output_bytes, input.records());
  if (baseline) {
    init(c.baseline_null, "baseline " + joined_options(setup.baseline_options) + shown_options, "/dev/null", input.bytes, c.baseline_output_bytes,
         input.records());
    init(c.baseline_pipe, "baseline " + joined_options(setup.baseline_options) + shown_options, "pipe", input.bytes, c.baseline_output_bytes,
         input.records());
  }
  // The zeros stand for figures that are not taken: the output of xxd is not counted, and the
  // yardsticks handle bytes, not records.
  init(c.xxd_null, "xxd " + input.name(), "/dev/null", input.bytes, 0, 0);
  // For cat, input and output are both the tool's saved text, so its rates refer to that size and
  // not to the size of the input file.
  init(c.cat_null, "cat " + out_name, "/dev/null", c.tool_output_bytes, c.tool_output_bytes, 0);
  init(c.cat_pipe, "cat " + out_name, "pipe", c.tool_output_bytes, c.tool_output_bytes, 0);

  const std::vector<std::string> xxd_args = {setup.xxd, input.path};
  const std::vector<std::string> cat_args = {setup.cat, out_path};
  for (int i = 0; i < setup.runs; ++i) {
    std::printf("(%s) run %d/%d\n", spec.id.c_str(), i + 1, setup.runs);
    std::fflush(stdout);
    c.tool_null.runs.push_back(run_child(setup.launcher, tool_args, sink::null));
    if (baseline) c.baseline_null.runs.push_back(run_child(setup.launcher, baseline_args, sink::null));
    c.tool_pipe.runs.push_back(run_child(setup.launcher, tool_args, sink::pipe));
    // Only pipe runs can be checked this way, since run_child counts no bytes for /dev/null.
    check_pipe_bytes(c.tool_pipe.runs.back(), c.tool_output_bytes, "the tool");
    if (baseline) {
      c.baseline_pipe.runs.push_back(run_child(setup.launcher, baseline_args, sink::pipe));
      check_pipe_bytes(c.baseline_pipe.runs.back(), c.baseline_output_bytes, "the baseline");
    }
    c.xxd_null.runs.push_back(run_child(setup.launcher, xxd_args, sink::null));
    c.cat_null.runs.push_back(run_child(setup.launcher, cat_args, sink::null));
    c.cat_pipe.runs.push_back(run_child(setup.launcher, cat_args, sink::pipe));
    check_pipe_bytes(c.cat_pipe.runs.back(), c.tool_output_bytes, "cat");
  }
  std::filesystem::remove(out_path);
  return c;
}

}  // namespace kwz::bench
