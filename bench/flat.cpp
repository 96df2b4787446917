/*
 * Measures whether the tool's cost per record and its peak memory stay level when a file grows.
 * Two float rings of different lengths are written once into the setup's folder, then each output
 * form runs on both in alternation, with the output thrown away. The wall times become pairwise
 * ratios, corrected for the record counts where a form reads all records, and the median is judged
 * together with the ratio of peak memory. The rings are shared by all the forms, so they are
 * deleted only after the last one.
 */
#include "flat.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "input_files.h"
#include "measurement.h"

namespace kwz::bench {

void run_flat(const bench_setup& setup, std::uint32_t small_records, std::uint32_t large_records) {
  const std::string small_path = setup.folder + "/flat-small.kwz", large_path = setup.folder + "/flat-large.kwz";
  std::printf("writing the rings of %u and %u records...\n", small_records, large_records);
  std::fflush(stdout);
  const input_file small = write_float_file(small_path, small_records);
  const input_file large = write_float_file(large_path, large_records);
  // The name is the table's label; the options are what goes on the command line, ahead of the
  // file's path.
  struct form {
    const char* name;
    std::vector<std::string> options;
    bool per_record;  // the figure is the time per record (else the whole run's, which reads headers only)
  };
  const std::vector<form> forms = {{"-d", {"-d"}, true}, {"--html", {"--html"}, true}, {"--summary", {"--summary"}, false}};
  std::printf("\nCost as files grow: %u records (%.2f GB) against %u (%.2f GB), the default workers, %d runs in turns,\n"
              "to /dev/null; the median of the pairwise ratios of the time per record (for --summary, of the whole run)\n",
              large_records, large.bytes / 1e9, small_records, small.bytes / 1e9, setup.runs);
  std::printf("%-10s %12s %12s %9s %9s %9s %9s  %s\n", "form", "small ns/rec", "large ns/rec", "ratio", "RSS MiB", "RSS MiB",
              "RSS ratio", "target: both at most 1.1");
  for (const form& f : forms) {
    std::vector<std::string> small_command = {setup.tool}, large_command = {setup.tool};
    small_command.insert(small_command.end(), f.options.begin(), f.options.end());
    large_command.insert(large_command.end(), f.options.begin(), f.options.end());
    small_command.push_back(small_path);
    large_command.push_back(large_path);
    measurement s, l;
    run_child(setup.launcher, small_command, sink::null);  // warm-up: both files in the page cache
    run_child(setup.launcher, large_command, sink::null);
    // Small and large alternate, so that a slow drift of the machine's speed weighs on both sides
    // of a ratio alike.
    for (int i = 0; i < setup.runs; ++i) {
      s.runs.push_back(run_child(setup.launcher, small_command, sink::null));
      l.runs.push_back(run_child(setup.launcher, large_command, sink::null));
    }
    // Turns a ratio of whole runs into one per record: with 3,000,000 and 30,000,000 records the
    // scale is 0.1, so a run 10.5 times as long gives 1.05. Without the cast the integer division
    // would give 0.
    const double scale = f.per_record ? static_cast<double>(small_records) / large_records : 1.0;
    std::vector<double> ratios = pairwise_ratios(l, s);
    for (double& r : ratios) r *= scale;
    const double ratio = median_of(ratios);
    const double rss_ratio = static_cast<double>(l.peak_rss_kib()) / static_cast<double>(s.peak_rss_kib());
    const double unit = f.per_record ? 1e9 : 1e3;  // ns per record, or ms per run
    // A median of 3 s over 3,000,000 records gives 3 * 1e9 / 3e6 = 1000 ns per record; for a
    // whole-run form the divisor is 1 and the figure is in ms.
    const double small_figure = s.median() * unit / (f.per_record ? small_records : 1);
    const double large_figure = l.median() * unit / (f.per_record ? large_records : 1);
    // Flat: the larger ring no dearer per record, nor in memory, by more than 10 % (it may be cheaper
    // per record: the process's start and the headers weigh less in it).
    const bool met = ratio <= 1.1 && rss_ratio <= 1.1;
    std::printf("%-10s %12.2f %12.2f %9.3f %9.1f %9.1f %9.3f  %s%s\n", f.name, small_figure, large_figure, ratio,
                s.peak_rss_kib() / 1024.0, l.peak_rss_kib() / 1024.0, rss_ratio, met ? "met" : "NOT met",
                f.per_record ? "" : " (ms per run)");
    std::fflush(stdout);
  }
  std::filesystem::remove(small_path);
  std::filesystem::remove(large_path);
}

}  // namespace kwz::bench
