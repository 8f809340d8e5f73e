#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ natively on the host with clang (a configure of their own in
# build/fuzz, apart from the cross build) and runs each of them.
#   scripts/fuzz.sh           replays every seed corpus of fuzz/corpus/, then runs each target for a
#                             fixed number of inputs (QB_FUZZ_RUNS, 50000 by default)
#   scripts/fuzz.sh SECONDS   runs each target for that many seconds, from its corpus
# A crash leaves its input in build/fuzz/findings/ and fails the script. The inputs a long run
# finds go to build/fuzz/corpus/ for the next long run, never into the tree's corpus; the quick
# run starts from the seeds alone each time, so that it takes the same time every time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QB_BUILD:-$root/build}/fuzz
seconds=${1:-}
runs=${QB_FUZZ_RUNS:-50000}
targets=(map_line_fuzz map_loader_fuzz cmd_line_fuzz report_fuzz unwind_fuzz)

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$build" "${targets[@]}"
mkdir -p "$build/findings"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in "${targets[@]}"; do
  seeds="$root/fuzz/corpus/${target%_fuzz}"
  found="$build/corpus/${target%_fuzz}"
  [ -n "$seconds" ] || found="$scratch/${target%_fuzz}"
  mkdir -p "$found"
  options=(-artifact_prefix="$build/findings/$target-" -max_len=65536 -print_final_stats=0)
  echo "fuzz: $target"
  # Every seed and every crash kept as a seed must pass as it stands.
  "$build/$target" "${options[@]}" -runs=0 "$seeds" 2>"$build/$target.replay.log" ||
    { cat "$build/$target.replay.log"; exit 1; }
  if [ -n "$seconds" ]; then
    "$build/$target" "${options[@]}" -max_total_time="$seconds" "$found" "$seeds" 2>"$build/$target.log" ||
      { tail -n 60 "$build/$target.log"; exit 1; }
  else
    "$build/$target" "${options[@]}" -seed=1 -runs="$runs" "$found" "$seeds" 2>"$build/$target.log" ||
      { tail -n 60 "$build/$target.log"; exit 1; }
  fi
done
echo "fuzz: every target clean"
