// dump_kwz_bench: the throughput benchmark of dump_kwz.
//
// Writes the input files of input_files.h into a fresh temporary folder: (a) 1,000,000 float
// records, (b) 1,000,000 mixed kind-6 records and 100,000 alarms, (c) the file (a) at 10,000,000
// records, (d) 1,000,000 float records whose values need most of their digits (for
// callgrind_compare.sh; no case here runs it). Then runs every case of the table in cases.cpp (`dump_kwz -d` on (a) and (c),
// `dump_kwz --json -d` on (a), `dump_kwz -v -n` on (b), `dump_kwz --html` on (a) and (c)) to /dev/null and through a pipe that this program reads, with two
// yardsticks on the same files, `xxd FILE > /dev/null` and `cat` of the tool's own output text,
// and, with --baseline, a second build of the tool run alternately with it. Prints the median wall
// time of each command, records/s, MB/s, the peak resident memory of every child and the ratios
// (report.cpp); the paired comparisons (pairs.cpp); and the archives (365 files of 100,000
// records; 40 of 64 channels; one of 720) in every form, against the baseline when given
// (archive.cpp). Then deletes its folder.
//
// With --write-only DIR it only writes the input files into DIR, for profiling.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive.h"
#include "cases.h"
#include "child_process.h"
#include "errors.h"
#include "input_files.h"
#include "report.h"
#include "builder/temp_dir.h"
#include "flat.h"
#include "pairs.h"

#ifndef DUMP_KWZ_EXE
#define DUMP_KWZ_EXE "dump_kwz"
#endif
#ifndef DUMP_KWZ_BENCH_LAUNCHER
#define DUMP_KWZ_BENCH_LAUNCHER "dump_kwz_bench_launcher"
#endif

namespace kwz::bench {
namespace {

struct settings {
  int runs = 5;
  input_sizes sizes;
  std::string tool = DUMP_KWZ_EXE;
  std::string baseline;  // empty: none
  std::vector<std::string> baseline_options;  // before every case's options, for the baseline only
  bool workers = false;  // --workers: the baseline is the tool itself with --jobs=1
  std::vector<std::pair<std::string, std::vector<std::string>>> case_options;  // case id, extra options
  std::optional<std::string> write_only;
  bool keep = false;
  std::vector<std::string> only;  // --only: these cases alone
  bool flat_only = false;         // --flat-only: the rings of 30M and 3M records alone
  std::uint32_t flat_records = 30'000'000;
  bool pairs = true;         // the paired comparisons, after the cases
  bool pairs_only = false;   // only them
  bool archive_only = false;  // only the archive
  std::string launcher = DUMP_KWZ_BENCH_LAUNCHER;
};

const char* const usage =
    "usage: dump_kwz_bench [options] [DUMP_KWZ]\n"
    "  DUMP_KWZ          the tool to time (default: the one built with this program)\n"
    "  --baseline PATH   also time PATH, another build of the tool, on every case, each of its\n"
    "                    runs right after the tool's, and report the ratios tool / baseline\n"
    "  --baseline-options OPTS\n"
    "                    the space-separated OPTS before the options of every case, for the\n"
    "                    baseline only\n"
    "  --workers         the baseline is the tool itself with --jobs=1: times the default\n"
    "                    number of workers against one, and reports the speed-up target\n"
    "  --case-options ID=OPTS\n"
    "                    add the space-separated OPTS to the options of case ID (a, j, b, c) for\n"
    "                    the tool and the baseline, e.g. --case-options 'a=-i'; repeatable\n"
    "  --runs N          timed runs of every command (default 5)\n"
    "  --no-10m          skip the file (c) of 10,000,000 records\n"
    "  --no-fleets       skip the folders of 500 and 2,000 files\n"
    "  --no-archive      skip the archives: 365 files of 100,000 records (2.1 GB), 40 of 64\n"
    "                    channels and 20,000 records, one of 720 channels and 10,000 records\n"
    "  --archive-only    only the archives, every form (against the baseline, if given)\n"
    "  --records N       records of the files (a), (b) and (d) (default 1000000)\n"
    "  --big-records N   records of the file (c) (default 10000000)\n"
    "  --alarms N        alarms of the file (b) (default 100000)\n"
    "  --write-only DIR  only write the input files (a.kwz, b.kwz, d.kwz, and c.kwz unless\n"
    "                    --no-10m; the fleets, not the archive) into DIR (created if need be),\n"
    "                    and exit\n"
    "  --keep            keep the temporary folder (its path is printed)\n"
    "  --only 'ID ...'   only these cases of the table (a, j, b, h, c, hc), not the archive\n"
    "  --pairs-only      only the paired comparisons (a window, chosen channels, the CSV, ...\n"
    "                    against the whole dump), not the cases; --no-pairs leaves them out\n"
    "  --flat-only       only the cost as files grow: a ring of 30,000,000 records of eight\n"
    "                    floats (1.7 GB, written into the folder and deleted after) against one\n"
    "                    of 3,000,000, in -d, --html and --summary; --flat-records N sets the\n"
    "                    larger ring's records (the smaller holds a tenth)\n"
    "  --launcher PATH   the rusage launcher (default: dump_kwz_bench_launcher built with this)\n";

std::uint32_t parse_count(const std::string& text, const char* option) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v == 0 || v > UINT32_MAX) {
    throw usage_error(std::string("bad count for ") + option + ": " + text);
  }
  return static_cast<std::uint32_t>(v);
}

// "ID=OPTS", OPTS split at spaces.
// The space-separated words of text.
std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t space = std::min(text.find(' ', from), text.size());
    if (space > from) words.push_back(text.substr(from, space - from));
    from = space + 1;
  }
  return words;
}

std::pair<std::string, std::vector<std::string>> parse_case_options(const std::string& text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) throw usage_error("--case-options wants ID=OPTIONS, not " + text);
  return {text.substr(0, eq), split_words(text.substr(eq + 1))};
}

settings parse_args(int argc, char** argv) {
  settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw usage_error(a + " needs a value");
      return argv[++i];
    };
    if (a == "--runs") {
      s.runs = static_cast<int>(parse_count(value(), "--runs"));
    } else if (a == "--no-10m") {
      s.sizes.big = false;
    } else if (a == "--no-fleets") {
      s.sizes.fleets = false;
    } else if (a == "--no-archive") {
      s.sizes.archive = false;
    } else if (a == "--archive-only") {
      s.archive_only = true;
    } else if (a == "--records") {
      s.sizes.records = parse_count(value(), "--records");
    } else if (a == "--big-records") {
      s.sizes.big_records = parse_count(value(), "--big-records");
    } else if (a == "--alarms") {
      s.sizes.alarms = parse_count(value(), "--alarms");
    } else if (a == "--baseline") {
      s.baseline = value();
    } else if (a == "--baseline-options") {
      s.baseline_options = split_words(value());
    } else if (a == "--workers") {
      s.workers = true;
    } else if (a == "--case-options") {
      s.case_options.push_back(parse_case_options(value()));
    } else if (a == "--write-only") {
      s.write_only = value();
    } else if (a == "--launcher") {
      s.launcher = value();
    } else if (a == "--keep") {
      s.keep = true;
    } else if (a == "--only") {
      for (std::string& id : split_words(value())) s.only.push_back(std::move(id));
    } else if (a == "--flat-only") {
      s.flat_only = true;
    } else if (a == "--flat-records") {
      s.flat_records = parse_count(value(), "--flat-records");
    } else if (a == "--pairs-only") {
      s.pairs_only = true;
    } else if (a == "--no-pairs") {
      s.pairs = false;
    } else if (a == "-h" || a == "--help") {
      std::fputs(usage, stdout);
      std::exit(0);
    } else if (!a.empty() && a[0] == '-') {
      throw usage_error("unknown option " + a);
    } else {
      s.tool = a;
    }
  }
  return s;
}

std::string executable(const std::string& path, const char* what) {
  if (::access(path.c_str(), X_OK) != 0) throw std::runtime_error(std::string("cannot run ") + what + " " + path);
  return std::filesystem::absolute(path).string();
}

int run(int argc, char** argv) {
  const settings s = parse_args(argc, argv);
  if (s.write_only) {
    std::filesystem::create_directories(*s.write_only);
    input_sizes sizes = s.sizes;
    sizes.archive = false;
    write_inputs(sizes, *s.write_only);
    return 0;
  }
  bench_setup setup;
  setup.runs = s.runs;
  setup.tool = executable(s.tool, "the tool");
  if (!s.baseline.empty()) setup.baseline = executable(s.baseline, "the baseline");
  setup.baseline_options = s.baseline_options;
  if (s.workers) {
    setup.baseline = setup.tool;
    setup.baseline_options.insert(setup.baseline_options.begin(), "--jobs=1");
    setup.workers_compared = true;
  }
  setup.launcher = executable(s.launcher, "the launcher");
  setup.xxd = find_program("xxd");
  setup.cat = find_program("cat");

  // The table points into `in`, written below once the command line has been checked against it.
  inputs in;
  std::vector<case_spec> cases = benchmark_cases(s.sizes, in);
  if (!s.only.empty()) {
    std::erase_if(cases, [&](const case_spec& c) { return std::find(s.only.begin(), s.only.end(), c.id) == s.only.end(); });
    if (cases.empty()) throw usage_error("--only: no such case");
  }
  for (const auto& [id, options] : s.case_options) {
    auto c = std::find_if(cases.begin(), cases.end(), [&id = id](const case_spec& c) { return c.id == id; });
    if (c == cases.end()) throw usage_error("--case-options: no case " + id);
    c->options.insert(c->options.end(), options.begin(), options.end());
  }

  test::temp_dir tmp("dump_kwz_bench");
  if (s.keep) tmp.keep();
  setup.folder = tmp.path();
  std::printf("dump_kwz: %s\n", setup.tool.c_str());
  if (!setup.baseline.empty()) {
    std::printf("baseline: %s", setup.baseline.c_str());
    for (const std::string& o : setup.baseline_options) std::printf(" %s", o.c_str());
    std::printf("\n");
  }
  std::printf("xxd:      %s\ncat:      %s\nlauncher: %s\nfolder:   %s\n", setup.xxd.c_str(), setup.cat.c_str(),
              setup.launcher.c_str(), setup.folder.c_str());
  if (s.flat_only) {
    run_flat(setup, s.flat_records / 10, s.flat_records);
    return 0;
  }
  if (s.archive_only) {
    in.archives = write_archives(setup.folder);
  } else {
    input_sizes sizes = s.sizes;
    sizes.archive = sizes.archive && !s.pairs_only && s.only.empty();  // written only to be run
    in = write_inputs(sizes, setup.folder);
  }

  std::vector<case_result> results;
  if (!s.pairs_only && !s.archive_only) {
    for (const case_spec& c : cases) results.push_back(run_case(setup, c));
  }
  std::vector<pair_result> pairs;
  if ((s.pairs || s.pairs_only) && !s.archive_only) {
    for (const pair_spec& p : benchmark_pairs(s.sizes, in)) pairs.push_back(run_pair(setup, p));
  }
  std::vector<std::vector<archive_result>> archives;
  for (const fleet& archive : in.archives) archives.push_back(run_archive(setup, archive));
  if (!results.empty()) print_report(setup, results);
  print_pairs(setup, pairs);
  for (std::size_t i = 0; i < archives.size(); ++i) print_archive(setup, in.archives[i], archives[i]);
  if (s.keep) std::printf("\nkept %s\n", setup.folder.c_str());
  return 0;
}

}  // namespace
}  // namespace kwz::bench

int main(int argc, char** argv) {
  using namespace kwz::bench;
  catch_interrupts();
  try {
    return run(argc, argv);
  } catch (const usage_error& e) {
    std::fprintf(stderr, "dump_kwz_bench: %s\n%s", e.what(), usage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dump_kwz_bench: %s\n", e.what());
    return 1;
  }
}
