#!/usr/bin/env bash
# Sets up, builds and runs every test: the fuzz targets natively on the host, then the unit and
# whole-program tests under Wine inside a virtual X display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QB_BUILD:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
# The fuzz targets, built for the host: every seed corpus, then a fixed number of inputs each.
"$root/scripts/fuzz.sh"
cd "$build"
jobs=$(nproc)
# One X server for the whole run: the whole-program tests share its desktop and its focus. The
# long reliability runs (label "long") have a command of their own, scripts/reliability.sh.
exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$jobs" -LE long "$@"
