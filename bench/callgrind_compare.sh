#!/usr/bin/env bash
# callgrind_compare.sh BASELINE NEW [RECORDS]
#
# Compares two builds of dump_kwz by the instructions they execute (callgrind's Ir), which do not
# drift with the machine's load the way wall times do. Writes the benchmark's inputs (a), (b) and
# (d) at RECORDS records (default 100000; (b) with RECORDS/10 alarms) into a temporary folder, runs
#   dump_kwz --jobs=1 -d a.kwz > /dev/null
#   dump_kwz --jobs=1 -v -n b.kwz > /dev/null
#   dump_kwz --jobs=1 -d d.kwz > /dev/null
# and the same as JSON (--json -d, --json -v -n, --json -d), one worker so that the counts repeat
# exactly under `valgrind --tool=callgrind` for both builds, and prints the counts and
# NEW / BASELINE per case, and whether the two builds wrote the same text; then the JSON's
# instructions over the text's for (a) and (d), the floats whose values need most of their digits,
# for either build.
#
# The inputs come from `dump_kwz_bench --write-only`. That program is $DUMP_KWZ_BENCH if set,
# else bench/dump_kwz_bench or dump_kwz_bench in NEW's folder (NEW as built: build/dump_kwz),
# else dump_kwz_bench on PATH. Needs valgrind.
#
#   bench/callgrind_compare.sh /work/baseline/dump_kwz build/dump_kwz
#   DUMP_KWZ_BENCH=build/bench/dump_kwz_bench bench/callgrind_compare.sh old/dump_kwz new/dump_kwz 1000000
set -euo pipefail

usage() { echo "usage: $0 BASELINE NEW [RECORDS]" >&2; exit 2; }
if [ $# -lt 2 ] || [ $# -gt 3 ]; then usage; fi
baseline=$1
new=$2
records=${3:-100000}
[[ $records =~ ^[1-9][0-9]*$ ]] || usage
alarms=$((records / 10 > 0 ? records / 10 : 1))
for exe in "$baseline" "$new"; do
  [ -x "$exe" ] || { echo "$0: cannot run $exe" >&2; exit 1; }
done
command -v valgrind >/dev/null || { echo "$0: valgrind not found" >&2; exit 1; }

bench=${DUMP_KWZ_BENCH:-}
if [ -z "$bench" ]; then
  new_dir=$(dirname "$new")
  for candidate in "$new_dir/bench/dump_kwz_bench" "$new_dir/dump_kwz_bench"; do
    if [ -x "$candidate" ]; then bench=$candidate; break; fi
  done
fi
[ -n "$bench" ] || bench=$(command -v dump_kwz_bench || true)
if [ -z "$bench" ] || [ ! -x "$bench" ]; then
  echo "$0: dump_kwz_bench not found next to $new nor on PATH; set DUMP_KWZ_BENCH" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/callgrind_compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$bench" --write-only "$work" --records "$records" --alarms "$alarms" --no-10m --no-fleets >/dev/null

# ir EXE NAME ARGS...: the instructions EXE executes on ARGS, its output to /dev/null.
ir() {
  local exe=$1 name=$2
  shift 2
  if ! valgrind --tool=callgrind --callgrind-out-file="$work/$name.out" "$exe" "$@" \
      >/dev/null 2>"$work/$name.log"; then
    echo "$0: valgrind failed on $exe $*:" >&2
    cat "$work/$name.log" >&2
    exit 1
  fi
  awk '/^(summary|totals):/ { print $2; exit }' "$work/$name.out"
}

echo "callgrind: instructions executed (Ir), $records records (b: + $alarms alarms), output to /dev/null"
echo "baseline: $baseline"
echo "new:      $new"
printf '%-26s %16s %16s %12s  %s\n' "case" "baseline Ir" "new Ir" "new/baseline" "output"
declare -A base_irs new_irs
run_case() {
  local id=$1 file=$2
  shift 2
  local base_ir new_ir same
  base_ir=$(ir "$baseline" "baseline_$id" "$@" "$work/$file")
  new_ir=$(ir "$new" "new_$id" "$@" "$work/$file")
  base_irs[$id]=$base_ir
  new_irs[$id]=$new_ir
  if cmp -s <("$baseline" "$@" "$work/$file") <("$new" "$@" "$work/$file"); then same=same; else same=DIFFERS; fi
  printf '%-26s %16s %16s %12s  %s\n' "($id) dump_kwz $* $file" "$base_ir" "$new_ir" \
    "$(awk -v n="$new_ir" -v b="$base_ir" 'BEGIN { printf "%.4f", n / b }')" "$same"
}
run_case a a.kwz --jobs=1 -d
run_case b b.kwz --jobs=1 -v -n
run_case d d.kwz --jobs=1 -d
run_case ja a.kwz --jobs=1 --json -d
run_case jb b.kwz --jobs=1 --json -v -n
run_case jd d.kwz --jobs=1 --json -d

# ratio A B: A / B to four places.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }
echo "JSON / text (--json -d against -d): (a) baseline $(ratio "${base_irs[ja]}" "${base_irs[a]}")," \
  "new $(ratio "${new_irs[ja]}" "${new_irs[a]}"); (d) baseline $(ratio "${base_irs[jd]}" "${base_irs[d]}")," \
  "new $(ratio "${new_irs[jd]}" "${new_irs[d]}")"
