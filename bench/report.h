// The benchmark's report: the table of every measurement, the ratios to the yardsticks and to the
// baseline, and the project's targets, on standard output.
#pragma once

#include <string>
#include <vector>

#include "cases.h"

namespace kwz::bench {

void print_report(const bench_setup& setup, const std::vector<case_result>& cases);

}  // namespace kwz::bench
