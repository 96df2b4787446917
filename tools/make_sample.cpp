// Writes the sample log file: make_sample samples/sample.kwz
#include <cstdio>

#include "builder/sample_file.h"

// Builds the whole sample before writing it; exits with 2 on wrong usage and 1 when writing fails.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_sample OUTPUT.kwz\n", stderr);
    return 2;
  }
  const kwz::test::blob file = kwz::test::sample_file();
  if (!kwz::test::write_file(argv[1], file)) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
