// Writes the sample log file: make_sample samples/sample.kwz
#include <cstdio>

#include "builder/sample_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_sample OUTPUT.kwz\n", stderr);
    return 2;
  }
  const kwz::test::blob file = kwz::test::sample_file();
  std::FILE* f = std::fopen(argv[1], "wb");
  if (f == nullptr || std::fwrite(file.data(), 1, file.size(), f) != file.size() || std::fclose(f) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
