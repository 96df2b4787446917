#!/bin/sh
# Builds the fuzz target with clang into the given build folder and runs it once over every
# input of the checked-in corpus (no fuzzing): a crash, sanitizer report, leak or timeout on any
# of them fails the script.
#
#   fuzz/run_corpus.sh /tmp/build-fuzz
set -eu

if [ $# -ne 1 ]; then
  echo "usage: $0 <build-folder>" >&2
  exit 2
fi
build=$1
source_dir=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
corpus=$source_dir/fuzz/corpus
if [ -z "$(ls -A "$corpus" 2>/dev/null)" ]; then
  echo "$0: no inputs in $corpus" >&2
  exit 1
fi

CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDUMP_KWZ_FUZZ=ON -DDUMP_KWZ_WERROR=ON -DDUMP_KWZ_TESTS=OFF -DDUMP_KWZ_BENCH=OFF
cmake --build "$build" --target dump_kwz_fuzz -j "$jobs"

# -runs=0: load and run the corpus, then stop. The limits are those of the long runs.
# A failing input is saved into the build folder, not into the current directory.
"$build/fuzz/dump_kwz_fuzz" -runs=0 -max_len=4096 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/" "$corpus"
