#!/usr/bin/env bash
# Runs one Windows program under Wine with the build's own prefix, so that a test run never
# touches the user's Wine setup. The prefix lies beside the build (QB_WINEPREFIX or ./wineprefix
# of the current build directory); the first start creates it under a lock, since ctest starts
# several programs at once.
set -u
prefix=${QB_WINEPREFIX:-}
if [ -z "$prefix" ]; then
  dir=$PWD
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ -f "$dir/CMakeCache.txt" ] || dir=$PWD
  prefix=$dir/wineprefix
fi
# Programs run without a display (the map writer during the build) get a prefix of their own: the
# desktop that Wine starts for the first program of a prefix keeps that program's display, and a
# desktop without one would leave the windowed programs of the tests unable to make windows.
[ -n "${DISPLAY:-}" ] || prefix=$prefix-nodisplay
export WINEPREFIX=$prefix
export WINEDEBUG=-all
# Mono and Gecko installers are not wanted: no .NET or HTML in these programs.
export WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEARCH=${WINEARCH:-win64}
mkdir -p "$WINEPREFIX"
if [ ! -f "$WINEPREFIX/.qb-ready" ]; then
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.qb-ready" ]; then
      wineboot -i >/dev/null 2>&1
      # Xvfb has no window manager, and hiding a managed window waits up to 2 s for the manager's
      # answer: every message box took 2 s to close. Unmanaged windows Wine places itself.
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
      wineserver -w
      touch "$WINEPREFIX/.qb-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# The wine server outlives the program that started it and keeps the descriptors it was given:
# started by a test, it would hold that test's output pipe open (and ctest waiting) until the last
# program of the prefix ends. Started here without them, it holds nothing; when one runs already,
# this start ends at once.
wineserver -p3 </dev/null >/dev/null 2>&1
# The same holds for the processes a program makes Wine start (the desktop, first of all): they
# would keep its output pipe. So the program writes into a file, which is passed on when it ends.
output=$(mktemp)
wine "$@" >"$output" 2>&1
status=$?
cat "$output"
rm -f "$output"
exit $status
