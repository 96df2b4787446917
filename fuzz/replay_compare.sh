#!/bin/sh
# The fuzz corpus replayed against the libraries of two source trees, byte for byte: every input
# under every value of its option bytes, with one worker and with three (fuzz/replay.cpp), one
# line per input and options with a digest of the output; the two lists compared line by line.
#
#   fuzz/replay_compare.sh OLD_TREE NEW_TREE [REPLAY_OPTION...]
#
# e.g. fuzz/replay_compare.sh /work/base/cc7826e . (the build before a change against the change).
# Both trees get the replayer of NEW_TREE (fuzz/replay.cpp, fuzz_input.cpp, fuzz_input.h), copied
# into a small CMake project in TREE/build-replay/project that builds the tree's own libraries
# (add_subdirectory, nothing of the tree changes) and links the replayer to them: one reading of
# the inputs, two builds of the tool. fuzz_input.cpp builds against trees from before the plan of
# the run too (cli/plan.h). A tree whose libraries lack what a replay option needs cannot be
# compared over it: give REPLAY_OPTION --domain=first for the first option byte alone.
#
# REPLAY_OPTION: dump_kwz_replay's (--domain=all|first|own, --budget=BYTES, --jobs=N; default
# --jobs=8). CORPUS (default NEW_TREE/fuzz/corpus) names the inputs. The lists are
# TREE/build-replay/replay.txt; the lines that differ go to NEW_TREE/build-replay/replay.diff,
# the first of them to standard output. One line's two outputs:
#   TREE/build-replay/cmake/kwz_replay --show=OO,SS CORPUS/NAME
# The status is 0 when the lists are the same and every run with three workers agreed with its
# run with one, 1 otherwise.
set -eu

if [ $# -lt 2 ]; then
  echo "usage: $0 OLD_TREE NEW_TREE [REPLAY_OPTION...]" >&2
  exit 2
fi
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
shift 2
corpus=${CORPUS:-$new/fuzz/corpus}
for f in replay.cpp fuzz_input.cpp fuzz_input.h; do
  [ -f "$new/fuzz/$f" ] || { echo "$0: $new has no fuzz/$f" >&2; exit 2; }
done
jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8

# build_replayer TREE: TREE/build-replay/cmake/kwz_replay, the replayer of NEW_TREE on TREE's libraries.
build_replayer() {
  tree=$1
  project=$tree/build-replay/project
  mkdir -p "$project/fuzz"
  cp "$new/fuzz/replay.cpp" "$new/fuzz/fuzz_input.cpp" "$new/fuzz/fuzz_input.h" "$project/fuzz/"
  cat >"$project/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(kwz_replay_of_tree LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
add_subdirectory("$tree" tree)
add_executable(kwz_replay fuzz/replay.cpp fuzz/fuzz_input.cpp)
target_include_directories(kwz_replay PRIVATE \${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kwz_replay PRIVATE kwz_cli kwz_build_flags)
EOF
  cmake -S "$project" -B "$tree/build-replay/cmake" -DCMAKE_BUILD_TYPE=Release -DDUMP_KWZ_TESTS=OFF \
    -DDUMP_KWZ_BENCH=OFF -DDUMP_KWZ_PYTHON=OFF -DDUMP_KWZ_FUZZ=OFF -DDUMP_KWZ_REPLAY=OFF --no-warn-unused-cli >/dev/null
  cmake --build "$tree/build-replay/cmake" --target kwz_replay -j "$jobs" >/dev/null
}

status=0
for tree in "$old" "$new"; do
  build_replayer "$tree"
  start=$(date +%s)
  "$tree/build-replay/cmake/kwz_replay" --jobs="$jobs" "$@" "$corpus" >"$tree/build-replay/replay.txt" || status=1
  echo "$tree: $(wc -l <"$tree/build-replay/replay.txt") lines in $(($(date +%s) - start)) s"
done

if grep -q ' DIFFERENT$' "$old/build-replay/replay.txt" "$new/build-replay/replay.txt"; then
  echo "runs with three workers that did not agree with one:"
  grep -h ' DIFFERENT$' "$old/build-replay/replay.txt" "$new/build-replay/replay.txt" | head -20
  status=1
fi
diff "$old/build-replay/replay.txt" "$new/build-replay/replay.txt" >"$new/build-replay/replay.diff" || true
changed=$(grep -c '^>' "$new/build-replay/replay.diff" || true)
inputs=$(cut -d' ' -f1 "$new/build-replay/replay.txt" | uniq | wc -l)
echo "compared $(wc -l <"$new/build-replay/replay.txt") lines ($inputs inputs x options): $changed differ"
if [ "$changed" -gt 0 ]; then
  echo "the first of them (old <, new >; all in $new/build-replay/replay.diff):"
  grep '^[<>]' "$new/build-replay/replay.diff" | head -20
  status=1
fi
exit $status
