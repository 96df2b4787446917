/*
 * Builds the list of command pairs, times them and prints each ratio against its target.
 * benchmark_pairs turns the input files and their sizes into argument lists, run_pair puts the
 * tool's path in front of them and collects the timings, and print_pairs derives the ratios from
 * those timings. Each pair_spec travels inside its pair_result, so printing needs no second
 * lookup. The inputs must have been written with the same input_sizes, because the record count
 * and the choice of the big file come from the sizes.
 */
#include "pairs.h"

#include <algorithm>
#include <cstdio>

#include "child_process.h"
#include "cli/options.h"
#include "platform/cores.h"
#include "render/json_text.h"
#include "render/time_format.h"

namespace kwz::bench {

namespace {

// The float files' records are a second apart from 2025-01-01 00:00:00 (bench/input_files.cpp).
constexpr std::uint64_t float_file_start_us = (36 * 365 + 9) * 86'400'000'000ull;  // 1989 to 2025

// The string is bounded by what write_iso_timestamp returns, so the buffer needs no terminating
// zero.
std::string time_text(std::uint64_t us) {
  char text[40];
  date_cache dates('-');
  return {text, write_iso_timestamp(text, us, dates)};
}

std::string joined(const std::vector<std::string>& args) {
  std::string s = "dump_kwz";
  for (const std::string& a : args) s += " " + (a.find('/') == std::string::npos ? a : a.substr(a.rfind('/') + 1));
  return s;
}

}  // namespace

std::vector<pair_spec> benchmark_pairs(const input_sizes& sizes, const inputs& in) {
  // A reference into the caller's inputs. It follows sizes.big rather than testing the path, which
  // is empty when (c) was not written.
  const input_file& big = sizes.big ? in.c : in.a;
  const std::uint64_t records = sizes.big ? sizes.big_records : sizes.records;
  // 1% of the ring's records, from the middle of its time.
  const std::uint64_t from = float_file_start_us + records / 2 * 1'000'000ull;
  // Records are one second apart, so a count of records is also a count of seconds. With
  // 10,000,000 records the window starts 5,000,000 s into the file and is 100,000 s long. The
  // division comes first, so fewer than 100 records give a window of no length.
  const std::uint64_t to = from + records / 100 * 1'000'000ull;
  const std::string big_name = sizes.big ? "(c)" : "(a)";
  // Workers against one: 0.5 W + 0.5 for W workers (at most 8).
  const unsigned cores = kwz::usable_cores();
  const unsigned workers = cores < default_jobs_max ? cores : default_jobs_max;
  // 8 workers must be 4.5 times as fast as one, 4 workers 2.5 times, and a single worker only 1.0.
  const double wanted = 0.5 * workers + 0.5;
  std::vector<pair_spec> pairs;
  // The pattern is empty when the folders of many files were not written, and then there is
  // nothing to run these pairs on.
  if (!in.many.pattern.empty()) {
    // The values after the target are at_most, speedup and show_rss: this ratio is yardstick over
    // command and must reach at least the target.
    pairs.push_back({"m", "500 files of 5,000 records, the default workers against one", {"-d", in.many.pattern},
                     {"--jobs=1", "-d", in.many.pattern}, wanted, false, true, true});
    pairs.push_back({"mj", "the same as JSON", {"--json", "-d", in.many.pattern},
                     {"--jobs=1", "--json", "-d", in.many.pattern}, wanted, false, true, true});
    // The tiny files have a fixed target of 2.5, which does not follow the number of workers.
    pairs.push_back({"t", "2,000 files of 100 records, the default workers against one", {"-d", in.tiny.pattern},
                     {"--jobs=1", "-d", in.tiny.pattern}, 2.5, false, true, false});
    pairs.push_back({"tj", "the same as JSON", {"--json", "-d", in.tiny.pattern},
                     {"--jobs=1", "--json", "-d", in.tiny.pattern}, 2.5, false, true, false});
  }
  std::vector<pair_spec> selection = {
      {"w", "a window of 1% of the ring of " + big_name + " against the whole -d",
       {"-d", "--from=" + time_text(from), "--to=" + time_text(to), big.path},
       {"-d", big.path}, 0.1, true},
      {"k", "2 of the 8 channels of " + big_name + " against the whole -d", {"-d", "--channels=CH1,CH6", big.path},
       {"-d", big.path}, 0.5, true},
      {"v", "--csv -d of (a) against the text's -d, one worker", {"--jobs=1", "--csv", "-d", in.a.path},
       {"--jobs=1", "-d", in.a.path}, 1.5, true},
      // The progress line shown (forced, to standard error as plain lines: the same counting and
      // ticks as on a terminal) costs at most 1% of the run.
      {"p", "--progress against none: -d of " + big_name + ", one worker",
       {"--progress", "--jobs=1", "-d", big.path}, {"--no-progress", "--jobs=1", "-d", big.path}, 1.01, true},
      {"pj", "--progress against none: --json of " + big_name + ", the default workers",
       {"--progress", "--json", big.path}, {"--no-progress", "--json", big.path}, 1.01, true},
  };
  // These pairs need only the single files, so they are added whether or not the folders exist.
  pairs.insert(pairs.end(), selection.begin(), selection.end());
  if (!in.many.pattern.empty()) {
    pairs.push_back({"pm", "--progress against none: -d of 500 files, the default workers",
                     {"--progress", "-d", in.many.pattern}, {"--no-progress", "-d", in.many.pattern}, 1.01, true});
  }
  return pairs;
}

// The spec's argument lists hold no program name; setup.tool goes in front of both, so the same
// binary is measured on either side.
pair_result run_pair(const bench_setup& setup, const pair_spec& spec) {
  pair_result r;
  r.spec = spec;
  std::vector<std::string> command = {setup.tool}, yardstick = {setup.tool};
  command.insert(command.end(), spec.command.begin(), spec.command.end());
  yardstick.insert(yardstick.end(), spec.yardstick.begin(), spec.yardstick.end());
  r.command.what = joined(spec.command);
  r.yardstick.what = joined(spec.yardstick);
  r.command.sink_name = r.yardstick.sink_name = "/dev/null";
  std::printf("(%s) %s: warming up...\n", spec.id.c_str(), r.command.what.c_str());
  std::fflush(stdout);
  // The results of these two runs are dropped, so the cost of a first, cold run stays out of the
  // figures.
  run_child(setup.launcher, command, sink::null);
  run_child(setup.launcher, yardstick, sink::null);
  // Each pass adds one run to both lists. That keeps them equally long and puts neighbours in time
  // at the same index, as pairwise_ratios requires. setup.runs must be at least 1, because
  // print_pairs dereferences the smallest and largest ratio.
  for (int i = 0; i < setup.runs; ++i) {
    std::printf("(%s) run %d/%d\n", spec.id.c_str(), i + 1, setup.runs);
    std::fflush(stdout);
    r.command.runs.push_back(run_child(setup.launcher, command, sink::null));
    r.yardstick.runs.push_back(run_child(setup.launcher, yardstick, sink::null));
  }
  return r;
}

void print_pairs(const bench_setup& setup, const std::vector<pair_result>& pairs) {
  if (pairs.empty()) return;
  std::printf("\nPaired comparisons: the command against the yardstick, run back to back to /dev/null %d times;\n"
              "ratio = median over the runs of command run i / yardstick run i\n",
              setup.runs);
  std::printf("%-3s %-62s %9s %9s %7s %7s %7s  %s\n", "", "command / yardstick", "median s", "yard s", "ratio", "min",
              "max", "target");
  for (const pair_result& p : pairs) {
    // A speed-up swaps the two sides: a yardstick of 10 s and a command of 2.5 s give 4.0.
    const std::vector<double> ratios =
        p.spec.speedup ? pairwise_ratios(p.yardstick, p.command) : pairwise_ratios(p.command, p.yardstick);
    // The median of the ratios, not the ratio of the medians beside it. Commands of 1, 2 and 6 s
    // against 1, 4 and 5 s have ratios 1, 0.5 and 1.2, so 1.0 is shown, although the medians are 2
    // s and 4 s.
    const double ratio = median_of(ratios);
    // The unrounded ratio is compared, and equality meets the target. A ratio of 1.0104 prints as
    // 1.010 and still misses 1.01.
    const bool met = p.spec.at_most ? ratio <= p.spec.target : ratio >= p.spec.target;
    std::printf("%-3s %-62s %9.3f %9.3f %7.3f %7.3f %7.3f  %s %.2f: %s\n", p.spec.id.c_str(), p.command.what.c_str(),
                p.command.median(), p.yardstick.median(), ratio, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()), p.spec.at_most ? "<=" : ">=", p.spec.target,
                met ? "met" : "NOT met");
    // The heading defines the ratio as command over yardstick, so a speed-up row has to say that
    // its own runs the other way.
    std::printf("%-3s   against %s (%s)%s\n", "", p.yardstick.what.c_str(), p.spec.description.c_str(),
                p.spec.speedup ? "; ratio = yardstick / command, how many times as fast" : "");
    if (p.spec.show_rss) {
      std::printf("%-3s   peak RSS: %.1f MiB, the yardstick %.1f MiB\n", "", p.command.peak_rss_kib() / 1024.0,
                  p.yardstick.peak_rss_kib() / 1024.0);
    }
  }
}

}  // namespace kwz::bench
