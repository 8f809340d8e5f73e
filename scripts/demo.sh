#!/usr/bin/env bash
# Sets up, builds, and shows Quellbrook at work: a short profiling run under Wine of the bundled
# sample workload, which spends its time in three functions of its own (named from its map), in a
# function of its own DLL, which has no map, and in a system function (both named from their DLLs'
# export tables). The report is printed here, and the report program writes its page beside the
# log; the log and the page are kept in build/demo/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QB_BUILD:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh" quellbrook quellbrook-report workload workload_lib bench_figures
export QB_WINEPREFIX=$build/wineprefix
kept=$build/demo

# The run's folder has a short path without blanks: it goes on the profiler's command line, whose
# arguments hold at most 99 characters.
run=$(mktemp -d /tmp/qb-demo.XXXXXX)
trap 'rm -rf "$run"' EXIT
cp "$build/bin/quellbrook.exe" "$build/bin/quellbrook-report.exe" "$build/bin/workload.exe" \
  "$build/bin/workload_lib.dll" "$run/"
[ -f "$build/bin/workload.map" ] && cp "$build/bin/workload.map" "$run/"
cd "$run"
# The system DLLs have no maps, and a missing map would ask its question in a window nobody sees
# here: only the workload's own map is read, and the DLLs' functions are named from their export
# tables. Everything after -- goes to the workload, whose --with-dlls makes it call its DLL and
# the system function.
# The target's name must reach quellbrook.exe in double quotes. Wine escapes quotes in the
# arguments it is given, so the command line goes through a batch file, which cmd passes on as
# it stands.
printf 'quellbrook.exe "workload.exe" -dir_proc_exe Z:%s -use_timers 1 -delay 0.5 -working 3 -time_period__finishing 10 -read_map_loaded_dlls 0 -names_without_maps 1 -- --with-dlls\r\n' \
  "$(printf '%s' "$run" | tr / '\\')" > demo.bat
echo "demo: profiling workload.exe --with-dlls for 3 seconds under Wine ..."
timeout 300 xvfb-run -a -s "-screen 0 1280x1024x24" "$root/cmake/wine-run.sh" cmd /c demo.bat > /dev/null 2>&1 || true
if [ ! -f log.txt ]; then
  echo "demo: quellbrook.exe wrote no log" >&2
  exit 1
fi
# The last report of the run, as it stands in log.txt, read through the report program's reader.
# The console programs run without a display, in the prefix that the build's map writer uses.
report=$(env -u DISPLAY "$root/cmake/wine-run.sh" "$build/bin/bench_figures.exe" report log.txt 2>/dev/null | tr -d '\r' || true)
if [ -z "$report" ]; then
  echo "demo: the run wrote no report; its log:" >&2
  cat log.txt >&2
  exit 1
fi
printf '%s\n' "$report"

if ! env -u DISPLAY "$root/cmake/wine-run.sh" quellbrook-report.exe log.txt > report.out 2>&1 || [ ! -f log.html ]; then
  echo "demo: quellbrook-report.exe wrote no page:" >&2
  cat report.out >&2
  exit 1
fi
rm -rf "$kept"
mkdir -p "$kept"
cp log.txt log.html workload-shares.txt "$kept/"
echo "demo: the workload's own timing of its functions, in percent of its time:"
grep -v -e '^rounds_per_second ' -e '^run_seconds ' workload-shares.txt | sed 's/^/  /'
echo "demo: the log and the report's page stay in $kept:"
echo "  $kept/log.txt"
echo "  $kept/log.html"
