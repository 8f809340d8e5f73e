#!/usr/bin/env bash
# Sets up, builds and runs every test under Wine inside a virtual X display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QB_BUILD:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
cd "$build"
jobs=$(nproc)
# One X server for the whole run: the whole-program tests share its desktop and its focus. The
# long reliability runs (label "long") have a command of their own, scripts/reliability.sh.
exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$jobs" -LE long "$@"
