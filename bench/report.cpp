/*
 * Turns finished measurements into the printed report; it runs no command itself. print_report
 * walks the cases for the table, then hands over to print_baseline and print_workers, and ends
 * with the targets, whose cases it looks up by id, leaving out a target whose case is absent.
 * Ratios to xxd and cat and between cases divide two medians, while the tool and its baseline are
 * compared run by run, through pairwise_ratios. A missed target changes only the printed word,
 * since nothing is returned to the caller.
 */
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "platform/cores.h"
#include "cli/options.h"

namespace kwz::bench {

namespace {

// The tool's wall time within this fraction of the baseline's (median of the pairwise ratios)
// counts as no slower.
constexpr double baseline_tolerance = 0.05;

// The rates divide by the median wall time: 10,000,000 records in 2.5 s print as 4.00 Mrec/s. A
// record count or output size of 0 means not known or not applicable, and its column keeps the
// dash instead of showing a rate of zero.
void print_row(const case_result& c, const measurement& m) {
  const double med = m.median();
  char records[32] = "-", out_rate[32] = "-";
  if (m.records) std::snprintf(records, sizeof records, "%.2f", m.records / med / 1e6);
  if (m.output_bytes) std::snprintf(out_rate, sizeof out_rate, "%.0f", m.output_bytes / med / 1e6);
  // Both CPU times come from this one run, so they belong together; separate medians could mix two
  // runs.
  const child_result& mr = m.median_run();
  std::printf("%-3s %-28s %-9s %8.3f %8.3f %8.3f %8s %8s %8.0f %8.2f %7.2f %7.2f\n", c.spec.id.c_str(),
              m.what.c_str(), m.sink_name.c_str(), med, m.min(), m.max(), records, out_rate,
              m.input_bytes / med / 1e6, m.peak_rss_kib() / 1024.0, mr.user_seconds, mr.system_seconds);
}

// The pointer refers to an element of the caller's vector and is valid only while that vector is
// unchanged. It is null when the case was not run, so callers test it before use.
const case_result* find(const std::vector<case_result>& cases, const char* id) {
  for (const case_result& c : cases)
    if (c.spec.id == id) return &c;
  return nullptr;
}

// Reads the baseline runs of every case, so it may be called only when all of them have a
// baseline.
void print_baseline(const bench_setup& setup, const std::vector<case_result>& cases) {
  std::printf("\nAgainst the baseline %s:\nratio = wall time of the tool's run i / the baseline's run i (run back "
              "to back), median, min and max over the runs;\nbelow 1 the tool is faster\n",
              setup.baseline.c_str());
  std::printf("%-3s %-28s %-9s %8s %10s %9s %9s %9s\n", "", "command", "stdout", "tool s", "baseline s", "ratio",
              "min", "max");
  for (const case_result& c : cases) {
    // Pairs of pointers let one loop body serve both sinks without copying the lists of runs.
    for (const auto& [tool, baseline] :
         {std::pair{&c.tool_null, &c.baseline_null}, std::pair{&c.tool_pipe, &c.baseline_pipe}}) {
      const std::vector<double> ratios = pairwise_ratios(*tool, *baseline);
      std::printf("%-3s %-28s %-9s %8.3f %10.3f %9.3f %9.3f %9.3f\n", c.spec.id.c_str(), tool->what.c_str(),
                  tool->sink_name.c_str(), tool->median(), baseline->median(), median_of(ratios),
                  *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    }
  }
  if (setup.workers_compared) return;  // the speed-up is reported by print_workers
  for (const case_result& c : cases) {
    // Only the runs to /dev/null are judged here; those through a pipe appear in the table above
    // without a verdict. With the tolerance of 0.05, a median ratio of 1.049 is met and 1.051 is
    // not.
    const double ratio = median_of(pairwise_ratios(c.tool_null, c.baseline_null));
    std::printf("  (%s) %s to /dev/null, median ratio %.3f: within %.0f%% of the baseline: %s\n", c.spec.id.c_str(),
                c.tool_command.c_str(), ratio, baseline_tolerance * 100,
                ratio <= 1 + baseline_tolerance ? "met" : "NOT met");
  }
}

// The default number of workers against one: the speed-up per case, against 0.5 W + 0.5, and the
// tool through a pipe against cat of its own output through a pipe.
void print_workers(const std::vector<case_result>& cases) {
  // The cores as the tool counts them, and its default number of workers.
  const unsigned cores = kwz::usable_cores();
  const unsigned workers = cores < default_jobs_max ? cores : default_jobs_max;
  // The same formula as in benchmark_pairs, and the two should change together. 6 workers must be
  // 3.5 times as fast as one.
  const double wanted = 0.5 * workers + 0.5;
  std::printf("\nWorkers: %u usable cores, so %u workers by default (the baseline runs --jobs=1)\n", cores,
              workers);
  for (const case_result& c : cases) {
    // The baseline comes first, the reverse of print_baseline, so larger is better: 8 s with one
    // worker against 2 s by default gives 4.
    const double speedup = median_of(pairwise_ratios(c.baseline_null, c.tool_null));
    std::printf("  (%s) %s to /dev/null: %.2fx as fast as one worker (target >= %.2fx): %s\n", c.spec.id.c_str(),
                c.tool_command.c_str(), speedup, wanted, speedup >= wanted ? "met" : "NOT met");
  }
  for (const case_result& c : cases) {
    // This divides two medians, so it equals the pipe column of the ratios table. Only (c) has a
    // target for it; the other cases print the bare figure.
    const double to_cat = c.tool_pipe.median() / c.cat_pipe.median();
    std::printf("  (%s) through a pipe: %.2f times cat of its output through a pipe%s\n", c.spec.id.c_str(), to_cat,
                c.spec.id == "c" ? (to_cat <= 2.0 ? " (target <= 2 on (c)): met" : " (target <= 2 on (c)): NOT met")
                                 : "");
  }
}

}  // namespace

void print_report(const bench_setup& setup, const std::vector<case_result>& cases) {
  // The first case stands for all: it decides whether the baseline sections are printed, and those
  // read every case's baseline. A list that mixes cases with and without one would break that,
  // although the table below tests each case by itself.
  const bool baseline = !cases.empty() && cases.front().has_baseline();
  std::printf("\n=== dump_kwz throughput: median of %d runs (wall time fork to wait4, files in page cache)\n",
              setup.runs);
  std::printf("MB = 10^6 bytes; Mrec/s = 10^6 records (data + alarm) per second; RSS = peak of ru_maxrss over "
              "the runs\n(taken under a static launcher, so it is the command's own); user/sys = CPU seconds of the "
              "median run\n\n");
  for (const case_result& c : cases) {
    std::printf("(%s) %s\n    %s: %.1f MB, %llu records; tool output %.1f MB", c.spec.id.c_str(),
                c.spec.description.c_str(), c.spec.input->name().c_str(), c.spec.input->bytes / 1e6,
                static_cast<unsigned long long>(c.spec.input->records()), c.tool_output_bytes / 1e6);
    if (!c.has_baseline()) {
      std::printf("\n");
    } else if (c.baseline_output_same) {
      std::printf(", the baseline's the same\n");
    } else {
      // Differing output is worth knowing before the times are compared, since the two programs
      // then did not produce the same thing.
      std::printf("; baseline output %.1f MB, NOT the same text\n", c.baseline_output_bytes / 1e6);
    }
  }
  std::printf("\n%-3s %-28s %-9s %8s %8s %8s %8s %8s %8s %8s %7s %7s\n", "", "command", "stdout", "median s", "min s",
              "max s", "Mrec/s", "out MB/s", "in MB/s", "RSS MiB", "user s", "sys s");
  std::printf("%s\n", std::string(124, '-').c_str());
  for (const case_result& c : cases) {
    print_row(c, c.tool_null);
    print_row(c, c.tool_pipe);
    if (c.has_baseline()) {
      print_row(c, c.baseline_null);
      print_row(c, c.baseline_pipe);
    }
    // These yardsticks print a dash under Mrec/s, as they carry no record count. xxd is measured
    // to /dev/null only.
    for (const measurement* m : {&c.xxd_null, &c.cat_null, &c.cat_pipe}) print_row(c, *m);
    std::printf("\n");
  }

  std::printf("Ratios (wall time, median; below 1 the tool is faster):\n");
  std::printf("%-3s %-28s %12s %14s %14s\n", "", "", "tool / xxd", "tool / cat", "tool / cat");
  std::printf("%-3s %-28s %12s %14s %14s\n", "", "", "(/dev/null)", "(/dev/null)", "(pipe)");
  for (const case_result& c : cases) {
    // All three are ratios of medians, so a single slow run hardly moves them.
    std::printf("%-3s %-28s %12.3f %14.2f %14.2f\n", c.spec.id.c_str(), c.tool_command.c_str(),
                c.tool_null.median() / c.xxd_null.median(), c.tool_null.median() / c.cat_null.median(),
                c.tool_pipe.median() / c.cat_pipe.median());
  }
  if (baseline) print_baseline(setup, cases);
  if (baseline && setup.workers_compared) print_workers(cases);

  std::printf("\nProject targets (reported, not tuned for):\n");
  // Divides xxd's time by the tool's, the inverse of the tool / xxd column: 0.5 there is 2.00x
  // here.
  auto speed_target = [&](const char* id, double wanted) {
    const case_result* c = find(cases, id);
    if (!c) return;
    const double speedup = c->xxd_null.median() / c->tool_null.median();
    std::printf("  (%s) %s is %.2fx as fast as xxd (target >= %.1fx): %s\n", id, c->tool_command.c_str(), speedup,
                wanted, speedup >= wanted ? "met" : "NOT met");
  };
  speed_target("a", 2.0);
  speed_target("b", 1.5);
  // One worker against xxd (which has one), with --workers: the baseline is the tool with --jobs=1.
  if (const case_result* a = find(cases, "a"); a && setup.workers_compared && a->has_baseline()) {
    // With workers compared, baseline_null holds the runs with --jobs=1. Taking tool_null instead
    // would credit the tool with all its workers against a single-threaded xxd.
    const double speedup = a->xxd_null.median() / a->baseline_null.median();
    std::printf("  (a) dump_kwz --jobs=1 -d is %.2fx as fast as xxd (target >= 4.0x): %s\n", speedup,
                speedup >= 4.0 ? "met" : "NOT met");
  }
  // Both cases are needed for the ratio, so the line is left out if either was not run.
  if (const case_result *a = find(cases, "a"), *j = find(cases, "j"); a && j) {
    const double ratio = j->tool_null.median() / a->tool_null.median();
    std::printf("  (j) %s takes %.2fx the time of (a) %s to /dev/null (target <= 1.5x): %s\n",
                j->tool_command.c_str(), ratio, a->tool_command.c_str(), ratio <= 1.5 ? "met" : "NOT met");
  }
  // The page against -d of the same file, both to /dev/null with the same workers; its size.
  for (const auto& [page_id, text_id] : {std::pair{"h", "a"}, std::pair{"hc", "c"}}) {
    // Each page is set against the text case named beside it in the list; a pair with a missing
    // half is skipped and the other is still reported.
    const case_result *page = find(cases, page_id), *text = find(cases, text_id);
    if (!page || !text) continue;
    const double ratio = page->tool_null.median() / text->tool_null.median();
    std::printf("  (%s) %s takes %.2fx the time of (%s) %s to /dev/null (target <= 1.2x): %s\n", page_id,
                page->tool_command.c_str(), ratio, text_id, text->tool_command.c_str(), ratio <= 1.2 ? "met" : "NOT met");
  }
  if (const case_result *small_page = find(cases, "h"), *big_page = find(cases, "hc"); small_page && big_page) {
    const double s = small_page->tool_output_bytes / 1e6, b = big_page->tool_output_bytes / 1e6;
    // The page's size must hardly depend on the number of records. If (h) is 1.5 MB, (hc) may be
    // 1.35 to 1.65 MB; if (h) is 1.9 MB, the cap of 2 MB takes effect before the upper 10%.
    const bool met = b <= 2.0 && b <= s * 1.1 && b >= s * 0.9;
    std::printf("  page sizes: (h) %.3f MB, (hc) %.3f MB; (hc) at most 2 MB and within 10%% of (h): %s\n", s, b,
                met ? "met" : "NOT met");
  }
  // Memory must not grow with the file. The extra 1 MiB keeps small absolute differences from
  // failing the 10% test: with 10 MiB on (a), (c) may use up to 12 MiB. Both sinks have to pass,
  // and each must also stay strictly below 64 MiB.
  const case_result* a = find(cases, "a");
  const case_result* big = find(cases, "c");
  if (a && big) {
    const double ra = a->tool_null.peak_rss_kib() / 1024.0, rc = big->tool_null.peak_rss_kib() / 1024.0;
    const double rpa = a->tool_pipe.peak_rss_kib() / 1024.0, rpc = big->tool_pipe.peak_rss_kib() / 1024.0;
    // With several workers a few buffers per worker are in flight, whatever the file's size.
    const bool met = rc <= ra * 1.10 + 1.0 && rc < 64.0 && rpc <= rpa * 1.10 + 1.0 && rpc < 64.0;
    std::printf("  peak RSS (a) %.2f MiB, (c) %.2f MiB to /dev/null; (a) %.2f, (c) %.2f MiB to a pipe; (c) within "
                "10%% (+1 MiB) of (a) and under 64 MiB: %s\n",
                ra, rc, rpa, rpc, met ? "met" : "NOT met");
  } else if (a) {
    // Without (c) there is nothing to compare with, so the figure is printed without a verdict.
    std::printf("  peak RSS (a) %.2f MiB ((c) skipped)\n", a->tool_null.peak_rss_kib() / 1024.0);
  }
}

}  // namespace kwz::bench
