/*
 * Runs the tool, and the baseline when there is one, on one archive in five output forms and
 * prints the figures. run_archive makes one result per form: a pass through a hashing pipe gives
 * the output sizes and the equality check, then the timed passes to /dev/null fill the two run
 * lists in step. print_archive needs those results with the same setup and archive, and prints a
 * table, then a verdict on the targets for each form. A child that fails throws out of
 * run_archive, so no partial results come back.
 */
#include "archive.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "child_process.h"

namespace kwz::bench {

namespace {

constexpr double rss_target_mib = 64;
// Added to 1 to give the highest ratio allowed: 1.03 meets the limit of 1.05, 1.06 does not.
constexpr double time_tolerance = 0.05;  // of the baseline's wall time

const std::vector<std::vector<std::string>>& forms() {
  static const std::vector<std::vector<std::string>> all = {
      {"-d"}, {"--json", "-d"}, {"--csv", "-d"}, {"--summary"}, {"--html"}};
  return all;
}

std::string joined(const std::vector<std::string>& words) {
  std::string s;
  // The separator goes in only once s holds text: {"--json", "-d"} gives "--json -d", with no
  // space at either end.
  for (const std::string& w : words) s += (s.empty() ? "" : " ") + w;
  return s;
}

}  // namespace

std::vector<archive_result> run_archive(const bench_setup& setup, const fleet& archive) {
  const bool baseline = !setup.baseline.empty();
  std::vector<archive_result> results;
  for (const std::vector<std::string>& form : forms()) {
    archive_result r;
    r.form = joined(form);
    // A build's own options come before the form's and the pattern comes last, as in --jobs=1
    // --csv -d PATTERN. The pattern stays one argument, since no shell is there to expand it.
    auto args_of = [&](const std::string& program, const std::vector<std::string>& own_options) {
      std::vector<std::string> args = {program};
      args.insert(args.end(), own_options.begin(), own_options.end());
      args.insert(args.end(), form.begin(), form.end());
      args.push_back(archive.pattern);
      return args;
    };
    const std::vector<std::string> tool_args = args_of(setup.tool, {});
    // Without a baseline this list starts with an empty program name, so its uses below must stay
    // behind the baseline test.
    const std::vector<std::string> baseline_args = args_of(setup.baseline, setup.baseline_options);
    r.tool.what = "dump_kwz " + r.form + " " + archive.name();
    r.baseline.what = "baseline " + r.form;
    r.tool.sink_name = r.baseline.sink_name = "/dev/null";
    std::printf("(archive) %s: through a pipe once...\n", r.tool.what.c_str());
    std::fflush(stdout);
    const child_result tool_piped = run_child(setup.launcher, tool_args, sink::hashed_pipe);
    r.tool_bytes = tool_piped.bytes;
    if (baseline) {
      const child_result baseline_piped = run_child(setup.launcher, baseline_args, sink::hashed_pipe);
      r.baseline_bytes = baseline_piped.bytes;
      r.same_output = baseline_piped.bytes == tool_piped.bytes && baseline_piped.hash == tool_piped.hash;
    }
    for (int i = 0; i < setup.runs; ++i) {
      std::printf("(archive) %s: run %d/%d\n", r.form.c_str(), i + 1, setup.runs);
      std::fflush(stdout);
      r.tool.runs.push_back(run_child(setup.launcher, tool_args, sink::null));
      if (baseline) r.baseline.runs.push_back(run_child(setup.launcher, baseline_args, sink::null));
    }
    results.push_back(std::move(r));
  }
  return results;
}

void print_archive(const bench_setup& setup, const fleet& archive, const std::vector<archive_result>& results) {
  if (results.empty()) return;
  // Read from the runs, not from the setup: the ratios below need at least one pair, as
  // min_element of an empty list must not be dereferenced.
  const bool baseline = !results.front().baseline.runs.empty();
  std::printf("\nThe archive %s: %u files of %u records of %u channels, %.1f MB, the default workers, %d runs to "
              "/dev/null%s\n",
              archive.name().c_str(), archive.files, archive.records, archive.channels, archive.bytes / 1e6, setup.runs,
              baseline ? "; ratio = median over the runs of the tool's run i / the baseline's run i" : "");
  std::printf("%-22s %9s %9s %9s", "form", "out MB", "median s", "RSS MiB");
  if (baseline) std::printf(" %10s %9s %7s %7s %7s  %s", "baseline s", "base RSS", "ratio", "min", "max", "output");
  std::printf("\n");
  for (const archive_result& r : results) {
    std::printf("%-22s %9.1f %9.3f %9.1f", r.form.c_str(), r.tool_bytes / 1e6, r.tool.median(),
                r.tool.peak_rss_kib() / 1024.0);
    if (baseline) {
      const std::vector<double> ratios = pairwise_ratios(r.tool, r.baseline);
      std::printf(" %10.3f %9.1f %7.3f %7.3f %7.3f  %s", r.baseline.median(), r.baseline.peak_rss_kib() / 1024.0,
                  median_of(ratios), *std::min_element(ratios.begin(), ratios.end()),
                  *std::max_element(ratios.begin(), ratios.end()), r.same_output ? "the same" : "NOT the same");
    }
    std::printf("\n");
  }
  for (const archive_result& r : results) {
    const double rss = r.tool.peak_rss_kib() / 1024.0;
    // The bound is strict: a peak of 65,536 KiB is 64.0 MiB and counts as not met.
    std::printf("  %s: peak RSS %.1f MiB (target < %.0f MiB): %s", r.form.c_str(), rss, rss_target_mib,
                rss < rss_target_mib ? "met" : "NOT met");
    // When the baseline is the tool itself with one worker, staying within 5% of it is no goal, so
    // that verdict is left out.
    if (baseline && !setup.workers_compared) {
      const double ratio = median_of(pairwise_ratios(r.tool, r.baseline));
      std::printf("; wall time %.3f of the baseline's (target <= %.2f): %s", ratio, 1 + time_tolerance,
                  ratio <= 1 + time_tolerance ? "met" : "NOT met");
    }
    std::printf("\n");
  }
}

}  // namespace kwz::bench
