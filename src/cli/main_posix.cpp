/*
 * Passes the arguments on unchanged and returns the run's status.
 */
#include <string>
#include <vector>

#include "cli/run.h"

int main(int argc, char** argv) { return kwz::run_on_standard_streams(std::vector<std::string>(argv, argv + argc)); }
