// Writes a file per channel table of the key table (tests/channel_keys.tsv), as NAME.kwz:
//
//   make_key_cases TABLE DIR
#include <cstdio>
#include <exception>

#include "support/key_cases.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_key_cases TABLE DIR\n");
    return 2;
  }
  try {
    const kwz::test::key_cases cases = kwz::test::read_key_cases(argv[1]);
    for (const kwz::test::key_table& t : cases.tables) {
      const std::string path = std::string(argv[2]) + "/" + t.name + ".kwz";
      if (!kwz::test::write_file(path, kwz::test::key_table_file(t))) {
        std::fprintf(stderr, "make_key_cases: cannot write %s\n", path.c_str());
        return 1;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_key_cases: %s\n", e.what());
    return 1;
  }
  return 0;
}
