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
  say "profiling lz4 -b1 with its callers"
  lz4_run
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

# One figure line: name, measured, baseline, ratio, goal and whether it is met (1, 0, or a text of
# its own, - for a figure without a goal).
figure() {
  local result=$6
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

# The mean of a column of a file's numbers.
mean_of() { awk -v column="$2" '{ sum += $column } END { printf "%.4f\n", (NR > 0 ? sum / NR : 0) }' "$1"; }

# Each run of a way of the callers' pairs (callers, without) as a line "share rate": its work
# against its twin's, and its ticks per second.
callers_shares() {
  local pair dir
  for pair in $(seq 1 $CALLERS_PAIRS); do
    dir=$work/$1$pair
    printf '%.3f %s\n' "$(ratio_of "$(value_of "$dir/workload-shares.txt" rounds_per_second)" \
      "$(value_of "$dir/twin/workload-shares.txt" rounds_per_second)")" "$(ticks_per_second "$dir")"
  done
}

# The share of its twin's work that the workload did with its callers against without them, and
# what each way lost per sample. The issue sets no goal: the figure is the guide's.
callers_figure() {
  local way share rate
  declare -A shares losses
  for way in callers without; do
    callers_shares "$way" > "$work/$way-shares.txt"
    share=$(mean_of "$work/$way-shares.txt" 1)
    rate=$(mean_of "$work/$way-shares.txt" 2)
    shares[$way]=$(printf '%.3f' "$share")
    losses[$way]=$(loss_per_sample "$share" 1 "$rate")
  done
  figure "7. cost with callers (of twin)" "${shares[callers]} callers" "${shares[without]} without" \
    "$(ratio_of "${shares[callers]}" "${shares[without]}")" "no goal" "for the guide"
  figure "7. loss per sample (us)" "${losses[callers]} callers" "${losses[without]} without" \
    "$(ratio_of "${losses[callers]}" "${losses[without]}")" "-" "-"
}

# The stacks of lz4's run that were followed to their base, as "followed total".
lz4_stacks() {
  last_report "$work/lz4/log.txt" | sed -n 's/^Stacks followed to their base :  \([0-9]*\) of \([0-9]*\) .*/\1 \2/p'
}

lz4_figure() {
  local followed total
  read -r followed total < <(lz4_stacks)
  figure "8. lz4 stacks to their base" "$followed followed" "$total stacks" "$(ratio_of "$followed" "$total")" "-" "-"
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
  callers_details
}

# The runs of the callers' figure, the cost of a snapshot of a stack and of its unwinding
# in-process, and lz4's most sampled stacks.
callers_details() {
  local pair followed=
  for pair in $(seq 1 $CALLERS_PAIRS); do
    followed+="$(last_report "$work/callers$pair/log.txt" | sed -n 's/^Stacks followed to their base :  .* (\(.*\) %)$/\1/p') "
  done
  echo "Runs of $CALLERS_SECONDS s in turns: with its callers the workload did $(cut -d' ' -f1 "$work/callers-shares.txt" | tr '\n' ' ')of its twin's work,"
  echo "without them $(cut -d' ' -f1 "$work/without-shares.txt" | tr '\n' ' ' | sed 's/ $//'); the stacks with its callers were followed to their base in"
  echo "${followed}% of the samples."
  awk '{ v[$1] = $2 } END {
    printf "In-process, a snapshot of a thread (held, its registers and %.0f bytes of stack read, let go) takes %.0f us, its\n",
      v["stack_bytes"], v["snapshot_us"]
    printf "registers alone %.0f us; unwinding its %.0f frames takes %.2f us once learnt (%.0f us the first time), adding the\n",
      v["context_read_us"], v["frames"], v["unwind_learnt_us"], v["unwind_fresh_us"]
    printf "chain to the stacks %.2f us.\n", v["stacks_add_us"] }' "$work/unwind/values.txt"
  echo "lz4 -b1 of a 4 MB file, $(last_report "$work/lz4/log.txt" | sed -n 's/^Registering time :  //p') s of registering with its callers;" \
    "its most sampled stacks, of $(lz4_stacks | cut -d' ' -f2):"
  sed 's/.* \([0-9]*\)$/\1 &/' "$work/lz4/stacks.txt" | sort -n -r | head -n 4 | cut -d' ' -f2- | sed 's/^/  /'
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
  callers_figure
  lz4_figure
  details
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
