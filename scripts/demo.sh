#!/usr/bin/env bash
# Sets up, builds, and shows Quellbrook at work: a short profiling run of the bundled sample
# workload under Wine, whose report is printed here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QB_BUILD:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh" quellbrook workload
export QB_WINEPREFIX=$build/wineprefix

run=$(mktemp -d /tmp/qb-demo.XXXXXX)
trap 'rm -rf "$run"' EXIT
cp "$build/bin/quellbrook.exe" "$build/bin/workload.exe" "$run/"
[ -f "$build/bin/workload.map" ] && cp "$build/bin/workload.map" "$run/"
cd "$run"
# The system DLLs have no maps, and a missing map would ask its question in a window nobody sees
# here: only the workload's own map is read.
# The target's name must reach quellbrook.exe in double quotes. Wine escapes quotes in the
# arguments it is given, so the command line goes through a batch file, which cmd passes on as
# it stands.
printf 'quellbrook.exe "workload.exe" -dir_proc_exe Z:%s -use_timers 1 -delay 0.5 -working 3 -time_period__finishing 10 -read_map_loaded_dlls 0\r\n' \
  "$(printf '%s' "$run" | tr / '\\')" > demo.bat
echo "demo: profiling workload.exe for 3 seconds under Wine ..."
timeout 300 xvfb-run -a -s "-screen 0 1280x1024x24" "$root/cmake/wine-run.sh" cmd /c demo.bat > /dev/null 2>&1 || true
if [ ! -f log.txt ]; then
  echo "demo: quellbrook.exe wrote no log" >&2
  exit 1
fi
# The last report of the run, as it stands in log.txt.
report=$(tr -d '\r' < log.txt | awk '/^Writing results\./ { report = "" } { report = report $0 "\n" } /^End of results\./ { last = report } END { printf "%s", last }')
if [ -z "$report" ]; then
  echo "demo: the run wrote no report; its log:" >&2
  cat log.txt >&2
  exit 1
fi
printf '%s\n' "$report"
