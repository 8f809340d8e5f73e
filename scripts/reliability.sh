#!/usr/bin/env bash
# Sets up, builds and runs the long reliability runs: the soak and the large input corpora
# (the tests labelled "long", which the test command leaves out).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QB_BUILD:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
cd "$build"
exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -L long "$@"
