#!/usr/bin/env bash
# Configures (once) and builds Quellbrook, its tests and its sample targets in build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QB_BUILD:-$root/build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw32-toolchain.cmake"
fi
ninja -C "$build" "$@"
