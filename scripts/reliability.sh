#!/usr/bin/env bash
# Sets up, builds and runs the long reliability runs: each fuzz target for minutes, the soak and
# the large input corpora (the tests labelled "long", which the test command leaves out).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QB_BUILD:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
# Each fuzz target for minutes (QB_FUZZ_SECONDS each, 180 by default), from its corpus.
"$root/scripts/fuzz.sh" "${QB_FUZZ_SECONDS:-180}"
cd "$build"
exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -L long "$@"
