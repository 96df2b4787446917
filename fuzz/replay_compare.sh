#!/bin/sh
# The fuzz corpus replayed against the libraries of two source trees, byte for byte: every input
# under every value of its option bytes, with one worker and with three (fuzz/replay.cpp), one
# line per input and options with a digest of the output; the two lists compared line by line.
#
#   fuzz/replay_compare.sh OLD_TREE NEW_TREE [REPLAY_OPTION...]
#
# e.g. fuzz/replay_compare.sh /work/base/cc7826e . (the build before a change against the change).
# Both trees get the replayer of the tree this script is in (its fuzz/replay.cpp, fuzz_input.cpp,
# fuzz_input.h), copied into a small CMake project in TREE/REPLAY_BUILD/project that builds the
# tree's own libraries (add_subdirectory: nothing of the tree changes) and links the replayer to
# them: one reading of the inputs, two builds of the tool, and trees without a replayer of their
# own can be compared. fuzz_input.cpp builds against trees from before the plan of the run
# (cli/plan.h) too. A tree whose libraries lack what a replay option needs cannot be compared over
# it: give REPLAY_OPTION --domain=first for the first option byte alone.
#
# REPLAY_OPTION: dump_kwz_replay's (--domain=all|first|own, --budget=BYTES, --jobs=N; default
# --jobs=8 at most). CORPUS (default this tree's fuzz/corpus) names the inputs. REPLAY_BUILD
# (default build-replay) names the build folder in each tree; a tree's build and run hold a lock
# on it (flock), so that several comparisons against one old tree can run at once. The lists go to
# NEW_TREE/REPLAY_BUILD/old.txt and new.txt, the lines that differ to
# NEW_TREE/REPLAY_BUILD/replay.diff and the first of them to standard output. One line's output,
# as one build wrote it:
#   TREE/REPLAY_BUILD/cmake/kwz_replay --show=OO,SS CORPUS/NAME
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
here=$(cd "$(dirname "$0")/.." && pwd)
corpus=${CORPUS:-$here/fuzz/corpus}
folder=${REPLAY_BUILD:-build-replay}
jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
results=$new/$folder
mkdir -p "$results"

# replay TREE LIST REPLAY_OPTION...: builds this tree's replayer on TREE's libraries
# (TREE/REPLAY_BUILD/cmake/kwz_replay) and writes its lines over the corpus into LIST.
replay() {
  tree=$1
  list=$2
  shift 2
  project=$tree/$folder/project
  mkdir -p "$project/fuzz"
  cp "$here/fuzz/replay.cpp" "$here/fuzz/fuzz_input.cpp" "$here/fuzz/fuzz_input.h" "$project/fuzz/"
  {
    echo 'cmake_minimum_required(VERSION 3.25)'
    echo 'project(kwz_replay_of_tree LANGUAGES CXX)'
    echo 'set(CMAKE_CXX_STANDARD 20)'
    echo 'set(CMAKE_CXX_STANDARD_REQUIRED ON)'
    echo "add_subdirectory(\"$tree\" tree)"
    echo 'add_executable(kwz_replay fuzz/replay.cpp fuzz/fuzz_input.cpp)'
    echo 'target_include_directories(kwz_replay PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})'
    echo 'target_link_libraries(kwz_replay PRIVATE kwz_cli kwz_build_flags)'
  } >"$project/CMakeLists.txt"
  cmake -S "$project" -B "$tree/$folder/cmake" -DCMAKE_BUILD_TYPE=Release -DDUMP_KWZ_TESTS=OFF \
    -DDUMP_KWZ_BENCH=OFF -DDUMP_KWZ_PYTHON=OFF -DDUMP_KWZ_FUZZ=OFF -DDUMP_KWZ_REPLAY=OFF --no-warn-unused-cli >/dev/null
  cmake --build "$tree/$folder/cmake" --target kwz_replay -j "$jobs" >/dev/null
  start=$(date +%s)
  "$tree/$folder/cmake/kwz_replay" --jobs="$jobs" "$@" "$corpus" >"$list" || true
  echo "$tree: $(wc -l <"$list") lines in $(($(date +%s) - start)) s"
}

# replay_locked TREE LIST REPLAY_OPTION...: replay, holding the lock of TREE/REPLAY_BUILD.
replay_locked() {
  mkdir -p "$1/$folder"
  if command -v flock >/dev/null; then
    (flock 9 && replay "$@") 9>"$1/$folder/lock"
  else
    replay "$@"
  fi
}

status=0
replay_locked "$old" "$results/old.txt" "$@"
replay_locked "$new" "$results/new.txt" "$@"

if grep -q ' DIFFERENT$' "$results/old.txt" "$results/new.txt"; then
  echo "runs with three workers that did not agree with one:"
  grep ' DIFFERENT$' "$results/old.txt" "$results/new.txt" | head -20
  status=1
fi
diff "$results/old.txt" "$results/new.txt" >"$results/replay.diff" || true
changed=$(grep -c '^>' "$results/replay.diff" || true)
inputs=$(cut -d' ' -f1 "$results/new.txt" | uniq | wc -l)
echo "compared $(wc -l <"$results/new.txt") lines ($inputs inputs x options): $changed differ"
if [ "$changed" -gt 0 ]; then
  echo "the first of them (old <, new >; all in $results/replay.diff):"
  grep '^[<>]' "$results/replay.diff" | head -20
  status=1
fi
exit $status
