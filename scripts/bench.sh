#!/usr/bin/env bash
# Sets up, builds and runs the benchmarks under Wine, and prints every figure as a ratio against a
# baseline measured in the same run, beside its goal. A figure never fails the command: it ends
# with 0 whenever every run gave its numbers, whether the goals are met or not.
#
#   1. sampling fidelity: ticks per second of registering time against the rate asked for
#   2. accuracy and samples per second beside gprof, on the sample workload, which times its own
#      functions; quellbrook profiles the ordinary build with its map, gprof a -pg build
#   3. cost to the target: the workload's rate while it is sampled against a twin copy of it that
#      runs alone at the same time; beside them a third copy sampled the way other Windows samplers
#      read a thread (suspend, read, resume) at the same rate, and each way's loss per sample
#   4. report cost: a report over 328 MB of module images with sparse hits, one of them a big
#      program's with a map of 300,000 functions, against one plain pass over every counter
#   5. counter memory: the working set the counters take against image size x 4, after the hits
#      and after a clear
#   6. map loading: link.exe maps of 30,000 and 300,000 functions loaded against a plain pass that
#      reads their lines from memory
#   7. cost of the callers: the workload's share of a twin's work while it is sampled with
#      -callers 1 against the share without them, in runs taken in turns, and each way's loss per
#      sample
#   8. a real program: lz4 (Debian's source, fetched into third_party/ and built as a release
#      build) profiled with its callers through its own benchmark; the share of its stacks
#      followed to their base, and its log, stacks.txt and report page in its run's folder
#   9. many threads: ticks and reads per second with every thread of 1, 4, 8, 16 and 32 busy
#      threads sampled, against the asked rate; and the same with quellbrook.exe and wineserver
#      given a higher priority from outside (nice -10), which Wine 8 does not do for a program
#      that asks for it
#  11. names from debug information: a program of 200,000 functions built with clang and lld with
#      its PDB, named through dbghelp as -debug_info 1 names a module, against the map loader on a
#      map of the same functions
#
# QB_BUILD names the build folder (build/ by default). QB_BENCH_KEEP=1 keeps the runs' folders,
# and scripts/bench.sh --figures FOLDER prints the figures of kept runs again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QB_BUILD:-$root/build}
export QB_WINEPREFIX=$build/wineprefix
bin=$build/bin

# The share errors are statistical: at 1000 samples a second, 30 s keep the profiler's own below
# half a point; gprof's 100 a second give it about three times as much.
ACCURACY_SECONDS=30
FIDELITY_SECONDS=4
# The profiler starts sampling a fraction of a second after the workload starts; the workload
# leaves its first second out of its own figures, so that both measure the same stretch.
WARMUP_SECONDS=1
# A safety net for a run that hangs, far above any run's length.
RUN_LIMIT_SECONDS=180
# The callers' cost: pairs of runs with and without them. Two copies that run at the same time
# differ by about 1 %, so a few seconds a run are enough; the pairs average out the machine, whose
# load moved single runs with the callers by up to a fifth.
CALLERS_PAIRS=6
CALLERS_SECONDS=5
# The many-threads runs: how many busy threads, and how long each run lasts.
THREADS_COUNTS="1 4 8 16 32"
THREADS_SECONDS=4
# lz4's source as Debian's bookworm has it, fetched by scripts/fetch_source.sh.
LZ4_VERSION=1.9.4
LZ4_DIR=$root/third_party/lz4-$LZ4_VERSION

say() { echo "bench: $*" >&2; }

# Runs a Windows program in a folder.
wine_in() {
  local dir=$1
  shift
  (cd "$dir" && timeout "$RUN_LIMIT_SECONDS" "$root/cmake/wine-run.sh" "$@")
}

# A fresh folder of the runs with copies of the named files of the build.
folder_with() {
  local dir=$work/$1
  shift
  mkdir -p "$dir"
  for name in "$@"; do cp "$bin/$name" "$dir/"; done
  echo "$dir"
}

# Profiles a target of the folder for its whole run, sampling every $3 seconds, with the switches
# of $4 (the script's own, never outside text), the target's arguments after "--" among them:
# Registering ends when the target ends, so every sample lies in the target's run. The target's
# name must reach quellbrook.exe in double quotes; Wine escapes quotes in arguments, so the command
# goes through a batch file, which cmd passes on as it stands.
profile_run() {
  local dir=$1 target=$2 interval=$3 switches=$4
  printf 'quellbrook.exe "%s" -dir_proc_exe Z:%s -use_timers 1 -delay 0.2 -working 600 -sleep %s -read_map_loaded_dlls 0 -time_period__finishing 10%s\r\n' \
    "$target" "$(printf '%s' "$dir" | tr / '\\')" "$interval" "${switches:+ $switches}" > "$dir/run.bat"
  wine_in "$dir" cmd /c run.bat >/dev/null 2>&1 || true
  if [ ! -f "$dir/log.txt" ] || ! grep -q "End of results" "$dir/log.txt"; then
    say "no report in $dir/log.txt"
    exit 1
  fi
}

# Runs a build of the workload, $2, in the folder $1 on its own for $3 seconds.
run_workload() {
  QB_WORKLOAD_SECONDS=$3 QB_WORKLOAD_WARMUP=$WARMUP_SECONDS wine_in "$1" "$2" >/dev/null 2>&1
}

# Profiles the workload for $3 seconds of its run, with the switches of $4 if any.
profile_workload() {
  QB_WORKLOAD_SECONDS=$3 QB_WORKLOAD_WARMUP=$WARMUP_SECONDS profile_run "$1" workload.exe "$2" "${4:-}"
}

# The cost of the callers: runs of the workload profiled with -callers 1 and without, in turns
# (the first of each pair alternates, so that a machine that grows busier or quieter weighs on
# both alike), each beside a twin that starts at the same moment and runs alone.
callers_runs() {
  local pair way twin dir switches
  for pair in $(seq 1 $CALLERS_PAIRS); do
    for way in $( ((pair % 2)) && echo "without callers" || echo "callers without"); do
      switches=
      [ "$way" = callers ] && switches="-callers 1"
      dir=$(folder_with "$way$pair" quellbrook.exe workload.exe workload.map)
      mkdir -p "$dir/twin"
      cp "$bin/workload.exe" "$dir/twin/"
      run_workload "$dir/twin" workload.exe "$CALLERS_SECONDS" &
      twin=$!
      profile_workload "$dir" 0.001 "$CALLERS_SECONDS" "$switches"
      wait "$twin"
    done
  done
}

# Gives the profiler of the run and every wineserver a niceness of $1 (a higher priority below 0).
renice_sampler() {
  local pids
  pids=$(pgrep -x quellbrook.exe; pgrep -x wineserver; pgrep -x wineserver64) || true
  [ -z "$pids" ] || renice -n "$1" -p $pids >/dev/null 2>&1 || true
}

# bench_busy with N busy threads, every thread sampled, at the usual priority and then with the
# profiler and the server reniced a second after the start (once the profiler has begun).
threads_runs() {
  local n dir
  for n in $THREADS_COUNTS; do
    dir=$(folder_with "threads$n" quellbrook.exe bench_busy.exe)
    profile_run "$dir" bench_busy.exe 0.001 "-read_map_main_exe 0 -register_from_all_threads 1 -- $n $THREADS_SECONDS"
    dir=$(folder_with "threads$n-nice" quellbrook.exe bench_busy.exe)
    (sleep 1 && renice_sampler -10) &
    profile_run "$dir" bench_busy.exe 0.001 "-read_map_main_exe 0 -register_from_all_threads 1 -- $n $THREADS_SECONDS"
    wait
    renice_sampler 0
  done
}

# A file of 4 MB for lz4 to compress: lz4's own sources (text) and the profiler's program (code
# and data).
make_mix() {
  cat "$LZ4_DIR"/lib/*.[ch] "$LZ4_DIR"/programs/*.[ch] "$bin/quellbrook.exe" > "$1"
  truncate -s $((4 * 1024 * 1024)) "$1"
}

# lz4, a real program built as its users build it, profiled with its callers through its own
# benchmark of level 1 over that file (compressing and decompressing it again and again, for about
# 3 s each); the log, stacks.txt and the report program's page stay in its folder.
lz4_run() {
  local dir
  dir=$(folder_with lz4 quellbrook.exe quellbrook-report.exe lz4.exe lz4.map)
  make_mix "$dir/mix.bin"
  profile_run "$dir" lz4.exe 0.001 "-callers 1 -names_without_maps 1 -- -b1 mix.bin"
  wine_in "$dir" quellbrook-report.exe log.txt > "$dir/report.out" 2>&1 || true
  [ -f "$dir/log.html" ] || { say "quellbrook-report.exe wrote no page for lz4's log:"; cat "$dir/report.out" >&2; exit 1; }
}

# The shapes of code that ended chains (tests/targets/unwind): a function of more than 64 KB, a
# loop of stdcall imports, workers of std::thread; each profiled with its callers until it ends
# (at its safety time of 30 s, since the registering outlasts it).
shapes_run() {
  local shape dir switches
  for shape in big stdcall threads; do
    dir=$(folder_with "shp_$shape" quellbrook.exe "shp_$shape.exe" "shp_$shape.map")
    switches="-callers 1 -names_without_maps 1"
    [ "$shape" = threads ] && switches="$switches -register_from_all_threads 1"
    profile_run "$dir" "shp_$shape.exe" 0.001 "$switches"
  done
}

# Every run, one after the other, except the twin and the peer's sampling, which run beside the
# profiled workload.
measure() {
  say "profiling the workload at 1 ms for $ACCURACY_SECONDS s, beside a twin alone and one sampled by suspending"
  local profiled alone twin peer peer_run
  profiled=$(folder_with qb1 quellbrook.exe workload.exe workload.map)
  alone=$(folder_with alone workload.exe)
  peer=$(folder_with peer bench_peer.exe workload.exe)
  run_workload "$alone" workload.exe "$ACCURACY_SECONDS" &
  twin=$!
  (QB_WORKLOAD_SECONDS=$ACCURACY_SECONDS QB_WORKLOAD_WARMUP=$WARMUP_SECONDS wine_in "$peer" bench_peer.exe 0.001 \
    2>/dev/null | tr -d '\r' > "$peer/values.txt") &
  peer_run=$!
  profile_workload "$profiled" 0.001 "$ACCURACY_SECONDS"
  wait "$twin" "$peer_run"

  for interval in 2 5; do
    say "profiling the workload at $interval ms for $FIDELITY_SECONDS s"
    profile_workload "$(folder_with "qb$interval" quellbrook.exe workload.exe workload.map)" "0.00$interval" "$FIDELITY_SECONDS"
  done

  say "profiling the workload with and without its callers in turns, $CALLERS_PAIRS pairs of $CALLERS_SECONDS s"
  callers_runs

  say "running the -pg build of the workload for $ACCURACY_SECONDS s for gprof"
  local gprof
  gprof=$(folder_with gprof workload_pg.exe)
  run_workload "$gprof" workload_pg.exe "$ACCURACY_SECONDS"
  [ -f "$gprof/gmon.out" ] || { say "the -pg workload wrote no gmon.out"; exit 1; }

  local pass report maps unwind
  for interval in 1 2 5; do
    say "timing the steps of a registering pass at $interval ms"
    pass=$(folder_with "pass$interval" bench_pass.exe workload.exe)
    wine_in "$pass" bench_pass.exe "0.00$interval" 2>/dev/null | tr -d '\r' > "$pass/values.txt"
  done
  say "timing a report over 328 MB of module images and reading the counters' memory"
  report=$(folder_with report bench_report.exe)
  wine_in "$report" bench_report.exe 2>/dev/null | tr -d '\r' > "$report/values.txt"
  say "timing the loads of maps of 30,000 and 300,000 functions"
  maps=$(folder_with maps bench_maps.exe)
  wine_in "$maps" bench_maps.exe 2>/dev/null | tr -d '\r' > "$maps/values.txt"
  say "timing a snapshot of a thread's stack and its unwinding in-process"
  unwind=$(folder_with unwind bench_unwind.exe)
  wine_in "$unwind" bench_unwind.exe 2>/dev/null | tr -d '\r' > "$unwind/values.txt"
  say "timing the names of a program of 200,000 functions from its PDB and from a map"
  debug=$(folder_with debug bench_debug.exe bench_pdb200k.exe bench_pdb200k.pdb)
  wine_in "$debug" bench_debug.exe bench_pdb200k.exe 2>/dev/null | tr -d '\r' > "$debug/values.txt"
  say "profiling lz4 -b1 with its callers"
  lz4_run
  say "profiling $THREADS_COUNTS busy threads, every thread sampled, at the usual priority and reniced"
  threads_runs
  say "profiling the shapes of code that ended chains, with their callers"
  shapes_run
}

if [ "${1:-}" = --measure ]; then
  work=$2
  measure
  exit 0
fi

# gprof's flat profile of the -pg workload, then the figures of every run, computed by
# bench_figures from the runs' folder (the logs read through the report program's reader).
print_figures() {
  i686-w64-mingw32-gprof -b -p "$work/gprof/workload_pg.exe" "$work/gprof/gmon.out" > "$work/gprof/flat.txt"
  echo
  echo "machine: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores," \
    "$(wine --version), $(. /etc/os-release && echo "$PRETTY_NAME")"
  wine_in "$work" "$bin/bench_figures.exe" figures "Z:$(printf '%s' "$work" | tr / '\\')" \
    "$CALLERS_PAIRS" "$CALLERS_SECONDS" "$THREADS_COUNTS" 2>/dev/null | tr -d '\r'
}

if [ "${1:-}" = --figures ]; then
  work=$2
  print_figures
  exit 0
fi

"$root/scripts/setup.sh"
"$root/scripts/fetch_source.sh" lz4 "$LZ4_VERSION"
"$root/scripts/build.sh" benchmarks
# Under /tmp, so that the folders' Windows paths stay inside the profiler's 99 characters per
# argument.
work=$(mktemp -d /tmp/qb-bench.XXXXXX)
[ -n "${QB_BENCH_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
# One display for all runs.
xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --measure "$work"
print_figures
[ -z "${QB_BENCH_KEEP:-}" ] || say "the runs' folders stay in $work; scripts/bench.sh --figures $work prints them again"
