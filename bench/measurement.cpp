/*
 * Turns the wall times of a command's repeated runs into the figures the tables print: median,
 * extremes, peak memory and run-by-run ratios. Both run times and ratios go through median_of, so
 * they share one definition of the median. With no runs, median and peak_rss_kib give 0, while
 * min, max and median_run need at least one run.
 */
#include "measurement.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace kwz::bench {

double median_of(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double measurement::median() const {
  std::vector<double> t;
  for (const child_result& r : runs) t.push_back(r.seconds);
  return median_of(std::move(t));
}

double measurement::min() const {
  double m = runs.front().seconds;
  for (const child_result& r : runs) m = std::min(m, r.seconds);
  return m;
}

double measurement::max() const {
  double m = runs.front().seconds;
  for (const child_result& r : runs) m = std::max(m, r.seconds);
  return m;
}

long measurement::peak_rss_kib() const {
  long m = 0;
  for (const child_result& r : runs) m = std::max(m, r.max_rss_kib);
  return m;
}

// An even count can leave two runs equally near: for 1, 2, 4 and 8 s the median is 3, and the
// strict < keeps whichever of 2 and 4 ran first.
const child_result& measurement::median_run() const {
  const double med = median();
  const child_result* best = &runs.front();
  for (const child_result& r : runs) {
    if (std::fabs(r.seconds - med) < std::fabs(best->seconds - med)) best = &r;
  }
  return *best;
}

std::vector<double> pairwise_ratios(const measurement& of, const measurement& over) {
  if (of.runs.size() != over.runs.size()) throw std::logic_error("pairwise ratios of unequal run counts");
  std::vector<double> ratios;
  for (std::size_t i = 0; i < of.runs.size(); ++i) ratios.push_back(of.runs[i].seconds / over.runs[i].seconds);
  return ratios;
}

}  // namespace kwz::bench
