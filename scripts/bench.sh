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

# Profiles the workload for its whole run, sampling every $2 seconds: Registering ends when the
# workload ends, so every sample lies in the workload's run. The target's name must reach
# quellbrook.exe in double quotes; Wine escapes quotes in arguments, so the command goes through a
# batch file, which cmd passes on as it stands.
profile_workload() {
  local dir=$1 interval=$2 seconds=$3
  printf 'quellbrook.exe "workload.exe" -dir_proc_exe Z:%s -use_timers 1 -delay 0.2 -working 600 -sleep %s -read_map_loaded_dlls 0 -time_period__finishing 10\r\n' \
    "$(printf '%s' "$dir" | tr / '\\')" "$interval" > "$dir/run.bat"
  QB_WORKLOAD_SECONDS=$seconds QB_WORKLOAD_WARMUP=$WARMUP_SECONDS wine_in "$dir" cmd /c run.bat >/dev/null 2>&1 || true
  if [ ! -f "$dir/log.txt" ] || ! grep -q "End of results" "$dir/log.txt"; then
    say "no report in $dir/log.txt"
    exit 1
  fi
}

# Every run, one after the other, except the twin and the peer's sampling, which run beside the
# profiled workload.
measure() {
  say "profiling the workload at 1 ms for $ACCURACY_SECONDS s, beside a twin alone and one sampled by suspending"
  local profiled alone twin peer peer_run
  profiled=$(folder_with qb1 quellbrook.exe workload.exe workload.map)
  alone=$(folder_with alone workload.exe)
  peer=$(folder_with peer bench_peer.exe workload.exe)
  QB_WORKLOAD_SECONDS=$ACCURACY_SECONDS QB_WORKLOAD_WARMUP=$WARMUP_SECONDS wine_in "$alone" workload.exe >/dev/null 2>&1 &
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

  say "running the -pg build of the workload for $ACCURACY_SECONDS s for gprof"
  local gprof
  gprof=$(folder_with gprof workload_pg.exe)
  QB_WORKLOAD_SECONDS=$ACCURACY_SECONDS QB_WORKLOAD_WARMUP=$WARMUP_SECONDS wine_in "$gprof" workload_pg.exe >/dev/null 2>&1
  [ -f "$gprof/gmon.out" ] || { say "the -pg workload wrote no gmon.out"; exit 1; }

  local pass report maps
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
}

if [ "${1:-}" = --measure ]; then
  work=$2
  measure
  exit 0
fi

# The last report of a log, without carriage returns.
last_report() {
  tr -d '\r' < "$1" | awk '/^Writing results\./ { report = "" } { report = report $0 "\n" }
    /^End of results\./ { last = report } END { printf "%s", last }'
}

# Ticks per second of registering time in a profiled run's last report.
ticks_per_second() {
  last_report "$1/log.txt" | awk -F' :  ' '/^Total hits/ { hits = $2 } /^Registering time/ { time = $2 }
    END { printf "%.1f\n", (time > 0 ? hits / time : 0) }'
}

# The workload's functions with their hits in the report, a "name hits" line each.
function_hits() {
  last_report "$1/log.txt" |
    sed -n 's/^function [0-9a-f]*, module "workload", name "\(Workload_[A-Za-z]*\)".*  -  \([0-9a-f]*\) times$/\1 \2/p' |
    while read -r name hex; do echo "$name $((16#$hex))"; done
}

# gprof's seconds of the workload's functions from its flat profile, a "name seconds" line each,
# and the seconds of every function as "total".
gprof_seconds() {
  i686-w64-mingw32-gprof -b -p "$1/workload_pg.exe" "$1/gmon.out" |
    awk '$1 ~ /^[0-9.]+$/ && NF >= 4 { total += $3; if ($NF ~ /^Workload_/) print $NF, $3 } END { print "total", total }'
}

# The largest difference in percentage points between a function's share by a profiler (from
# "name value" lines, in any unit) and the share the workload measured itself.
largest_error() {
  awk 'NR == FNR { own[$1] = $2; next } $1 ~ /^Workload_/ { value[$1] = $2; sum += $2 }
    END { worst = 0
          for (name in own) if (name ~ /^Workload_/) {
            error = (sum > 0 ? 100 * value[name] / sum : 0) - own[name]
            if (error < 0) error = -error
            if (error > worst) worst = error }
          printf "%.2f\n", worst }' <(tr -d '\r' < "$1") "$2"
}

# The Windows programs end their lines with carriage returns, which stay out of every value.
value_of() { tr -d '\r' < "$1" | awk -v key="$2" '$1 == key { print $2 }'; }
# In awk's print, a bare > would send the line to a file: comparisons stay in parentheses.
ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f\n", (b > 0 ? a / b : 0) }'; }
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { print (a >= b ? 1 : 0) }'; }
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b ? 1 : 0) }'; }

# One figure line: name, measured, baseline, ratio, goal and whether it is met (1, 0, or - for a
# figure without a goal).
figure() {
  local result=-
  [ "$6" = 1 ] && result=met
  [ "$6" = 0 ] && result="not met"
  printf '%-38s %-22s %-22s %8.3f  %-14s %s\n' "$1" "$2" "$3" "$4" "$5" "$result"
}

fidelity_figure() {
  local interval=$1 rate asked ratio
  rate=$(ticks_per_second "$work/qb$interval")
  asked=$(awk -v i="$interval" 'BEGIN { printf "%.1f", 1000 / i }')
  ratio=$(ratio_of "$rate" "$asked")
  # The goal is set for 1 ms only.
  if [ "$interval" = 1 ]; then
    figure "1. fidelity at $interval ms (ticks/s)" "$rate" "$asked asked" "$ratio" ">= 0.9" "$(at_least "$ratio" 0.9)"
  else
    figure "1. fidelity at $interval ms (ticks/s)" "$rate" "$asked asked" "$ratio" "-" "-"
  fi
}

accuracy_figures() {
  function_hits "$work/qb1" > "$work/qb1/hits.txt"
  gprof_seconds "$work/gprof" > "$work/gprof/seconds.txt"
  local qb_error gprof_error qb_rate gprof_rate samples_ratio error_met
  qb_error=$(largest_error "$work/qb1/workload-shares.txt" "$work/qb1/hits.txt")
  gprof_error=$(largest_error "$work/gprof/workload-shares.txt" "$work/gprof/seconds.txt")
  error_met=$(awk -v a="$qb_error" -v b="$gprof_error" 'BEGIN { print (a <= 2 && a < b ? 1 : 0) }')
  qb_rate=$(ticks_per_second "$work/qb1")
  # Each of gprof's samples counts as 0.01 seconds.
  gprof_rate=$(awk -v total="$(value_of "$work/gprof/seconds.txt" total)" \
    -v run="$(value_of "$work/gprof/workload-shares.txt" run_seconds)" 'BEGIN { printf "%.1f\n", (run > 0 ? total / 0.01 / run : 0) }')
  samples_ratio=$(ratio_of "$qb_rate" "$gprof_rate")
  figure "2. largest share error (points)" "$qb_error quellbrook" "$gprof_error gprof" "$(ratio_of "$qb_error" "$gprof_error")" \
    "<= 2, < gprof" "$error_met"
  figure "2. samples per second" "$qb_rate quellbrook" "$gprof_rate gprof" "$samples_ratio" ">= 5" "$(at_least "$samples_ratio" 5)"
}

# Microseconds of the workload's work lost per sample: its rate against the twin's, over the rate of
# the samples.
loss_per_sample() { awk -v sampled="$1" -v alone="$2" -v rate="$3" \
  'BEGIN { printf "%.0f\n", (alone > 0 && rate > 0 ? (1 - sampled / alone) / rate * 1e6 : 0) }'; }

cost_figure() {
  local profiled alone suspended ratio ours theirs
  profiled=$(value_of "$work/qb1/workload-shares.txt" rounds_per_second)
  alone=$(value_of "$work/alone/workload-shares.txt" rounds_per_second)
  suspended=$(value_of "$work/peer/workload-shares.txt" rounds_per_second)
  ratio=$(ratio_of "$profiled" "$alone")
  figure "3. cost to the target (rounds/s)" "$profiled profiled" "$alone alone" "$ratio" ">= 0.97" "$(at_least "$ratio" 0.97)"
  figure "3. cost of suspending (rounds/s)" "$suspended suspended" "$alone alone" "$(ratio_of "$suspended" "$alone")" "-" "-"
  ours=$(loss_per_sample "$profiled" "$alone" "$(ticks_per_second "$work/qb1")")
  theirs=$(loss_per_sample "$suspended" "$alone" "$(value_of "$work/peer/values.txt" peer_samples_per_second)")
  figure "3. loss per sample (us)" "$ours quellbrook" "$theirs suspending" "$(ratio_of "$ours" "$theirs")" "-" "-"
}

report_figures() {
  local values=$work/report/values.txt report_ms pass_ms naive when mb ratio
  report_ms=$(awk -v us="$(value_of "$values" report_us)" 'BEGIN { printf "%.1f", us / 1000 }')
  pass_ms=$(awk -v us="$(value_of "$values" plain_pass_us)" 'BEGIN { printf "%.1f", us / 1000 }')
  ratio=$(ratio_of "$report_ms" "$pass_ms")
  figure "4. report cost (ms)" "$report_ms report" "$pass_ms plain pass" "$ratio" "<= 0.1" "$(at_most "$ratio" 0.1)"
  naive=$(printf '%.0f' "$(value_of "$values" naive_counters_mb)")
  for when in hits clear; do
    mb=$(printf '%.1f' "$(value_of "$values" "counters_after_${when}_mb")")
    ratio=$(ratio_of "$mb" "$naive")
    [ "$when" = clear ] && when=Clear
    figure "5. counter memory after $when (MB)" "$mb working set" "$naive image x 4" "$ratio" "<= 0.1" "$(at_most "$ratio" 0.1)"
  done
}

map_figures() {
  local values=$work/maps/values.txt functions load_ms pass_ms ratio
  for functions in 30000 300000; do
    load_ms=$(awk -v us="$(value_of "$values" "maps_${functions}_load_us")" 'BEGIN { printf "%.1f", us / 1000 }')
    pass_ms=$(awk -v us="$(value_of "$values" "maps_${functions}_plain_pass_us")" 'BEGIN { printf "%.1f", us / 1000 }')
    ratio=$(ratio_of "$load_ms" "$pass_ms")
    figure "6. map load, $functions functions (ms)" "$load_ms load" "$pass_ms plain pass" "$ratio" "<= 10" \
      "$(at_most "$ratio" 10)"
  done
}

# Where the time goes: the steps of a registering pass, what the workload lost per sample each way,
# the scans of a report and the parts of a big map's load.
details() {
  local lost_us
  lost_us=$(loss_per_sample "$(value_of "$work/qb1/workload-shares.txt" rounds_per_second)" \
    "$(value_of "$work/alone/workload-shares.txt" rounds_per_second)" "$(ticks_per_second "$work/qb1")")
  echo
  for interval in 1 2 5; do
    awk -v interval="$interval" '{ v[$1] = $2 } END {
      printf "A registering pass at %d ms took %.0f us (%.1f ticks/s): its wait %.0f us (median %.0f, 90th percentile %.0f), the rest %.0f us.\n",
        interval, v["loop_pass_us"], v["loop_ticks_per_second"], v["loop_wait_us"], v["loop_wait_median_us"],
        v["loop_wait_p90_us"], v["loop_pass_us"] - v["loop_wait_us"] }' "$work/pass$interval/values.txt"
  done
  awk -v lost_us="$lost_us" '{ v[$1] = $2 } END {
    printf "A sampling tick alone takes %.0f us: its context read %.0f us, its module search over %d records %.3f us.\n",
      v["tick_us"], v["context_read_us"], v["modules"], v["module_search_us"]
    printf "A 1 ms wait for debug events alone takes %.0f us, Sleep (1) %.0f us.\n", v["wait_alone_us"], v["sleep_1ms_us"]
    printf "The profiled workload lost %s us of work per sample.\n", lost_us }' "$work/pass1/values.txt"
  awk '{ v[$1] = $2 } END {
    printf "Suspending, reading and resuming the thread took %.0f us a sample, %.1f samples a second.\n",
      v["peer_sample_us"], v["peer_samples_per_second"] }' "$work/peer/values.txt"
  awk '{ v[$1] = $2 } END {
    scans = v["points_scan_us"] + v["blocks_scan_us"] + v["functions_scan_us"]
    printf "A report over %.0f MB of images takes %.1f ms: its points scan %.1f ms, blocks scan %.1f ms, functions scan\n",
      v["image_mb"], v["report_us"] / 1000, v["points_scan_us"] / 1000, v["blocks_scan_us"] / 1000
    printf "%.1f ms, the rest %.1f ms. It writes %.0f bytes of log; the log takes %.2f us a byte (%.1f ms for a report).\n",
      v["functions_scan_us"] / 1000, (v["report_us"] - scans) / 1000, v["report_log_bytes"],
      v["log_lines_us"] / v["log_lines_bytes"], v["report_log_bytes"] * v["log_lines_us"] / v["log_lines_bytes"] / 1000
    printf "A Clear of those counters takes %.1f ms.\n", v["clear_us"] / 1000 }' "$work/report/values.txt"
  awk '{ v[$1] = $2 } END { k = "maps_300000_"
    printf "Loading the map of 300000 functions (%.1f MB) takes %.1f ms. On their own: the reader gives its lines in\n",
      v[k "bytes"] / 1048576, v[k "load_us"] / 1000
    printf "%.1f ms, the scan of every line takes %.1f ms (sscanf of the C library %.1f ms), the function types %.1f ms,\n",
      v[k "reader_us"] / 1000, v[k "scan_us"] / 1000, v[k "sscanf_us"] / 1000, v[k "types_us"] / 1000
    printf "storing the functions %.1f ms (the lists alone %.1f ms).\n", v[k "store_us"] / 1000, v[k "insert_us"] / 1000 }' \
    "$work/maps/values.txt"
}

print_figures() {
  echo
  echo "machine: $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores," \
    "$(wine --version), $(. /etc/os-release && echo "$PRETTY_NAME")"
  printf '%-38s %-22s %-22s %8s  %-14s %s\n' figure measured baseline ratio goal result
  for interval in 1 2 5; do fidelity_figure "$interval"; done
  accuracy_figures
  cost_figure
  report_figures
  map_figures
  details
}

if [ "${1:-}" = --figures ]; then
  work=$2
  print_figures
  exit 0
fi

"$root/scripts/setup.sh"
"$root/scripts/build.sh" benchmarks
# Under /tmp, so that the folders' Windows paths stay inside the profiler's 99 characters per
# argument.
work=$(mktemp -d /tmp/qb-bench.XXXXXX)
[ -n "${QB_BENCH_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
# One display for all runs.
xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --measure "$work"
print_figures
[ -z "${QB_BENCH_KEEP:-}" ] || say "the runs' folders stay in $work; scripts/bench.sh --figures $work prints them again"
