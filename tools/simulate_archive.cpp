// Writes the archive of a simulated logger's downloads (tools/builder/download_sim.h), for the
// benchmark of a history and for trying the tool by hand:
//   ./build/simulate_archive DIR [DOWNLOADS [RING [INTERVAL_S [CHANNELS [EVERY_S]]]]]
//   ./build/simulate_archive --eventful DIR   (eventful_plan: every event once)
// (defaults: 365 daily downloads of a 100,000-record ring at 10 s per record, 8 channels), and
// prints the truth in one line: files, records read, distinct records.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "builder/log_builder.h"
#include "builder/download_sim.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: simulate_archive DIR [DOWNLOADS [RING [INTERVAL_S [CHANNELS [EVERY_S]]]]]\n");
    return 1;
  }
  const auto arg = [&](int i, unsigned long long fallback) {
    return argc > i ? std::strtoull(argv[i], nullptr, 10) : fallback;
  };
  if (std::string(argv[1]) == "--eventful" && argc == 3) {
    const kwz::test::sim_truth truth = kwz::test::simulate_logger(kwz::test::eventful_plan(), argv[2]);
    std::printf("files %zu records_read %llu distinct %zu\n", truth.downloads.size(),
                static_cast<unsigned long long>(truth.records_read), truth.distinct.size());
    return 0;
  }
  kwz::test::logger_plan plan;
  plan.serial = "SIM-YEAR";
  const unsigned long long downloads = arg(2, 365);
  plan.ring = static_cast<std::uint32_t>(arg(3, 100000));
  plan.interval_us = arg(4, 10) * 1000000ULL;
  plan.channels = static_cast<std::uint32_t>(arg(5, 8));
  const unsigned long long every = arg(6, 86400) * 1000000ULL;
  plan.start_us = kwz::test::at_time(2025, 1, 1);
  for (unsigned long long d = 1; d <= downloads; ++d) plan.downloads.push_back(plan.start_us + d * every);
  const kwz::test::sim_truth truth = kwz::test::simulate_logger(plan, argv[1]);
  std::printf("files %zu records_read %llu distinct %zu\n", truth.downloads.size(),
              static_cast<unsigned long long>(truth.records_read), truth.distinct.size());
  return 0;
}
