#!/usr/bin/env bash
# Runs one Windows program under Wine with the build's own prefix, so that a test run never
# touches the user's Wine setup. The prefix lies beside the build (QB_WINEPREFIX or ./wineprefix
# of the current build directory); the first start makes it.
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
# The prefix's making is done once, under a lock (ctest starts several programs at once), and
# counts as done only when a program has run in it: an interrupted or failed wineboot leaves a
# prefix in which every program fails ("could not load kernel32.dll"), so such a prefix, known
# as one of ours by the mark left when its making began, is removed and made anew. The ready
# mark holds the version of the settings below, so a prefix made before they changed gets them.
QB_PREFIX_SETUP=2
ready=$WINEPREFIX/.qb-ready
making=$WINEPREFIX/.qb-making

qb_make_prefix() {
  if [ ! -f "$ready" ]; then
    [ -f "$making" ] && rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX" && touch "$making" || return 1
    wineboot -i >/dev/null 2>&1 || return 1
  fi
  # Xvfb has no window manager, and hiding a managed window waits up to 2 s for the manager's
  # answer: every message box took 2 s to close. Unmanaged windows Wine places itself.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || return 1
  # A program that dies of an exception it does not handle ends at once, as it does on a machine
  # without a crash debugger, instead of waiting for a debugger nobody watches.
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d false /f \
    >/dev/null 2>&1 || return 1
  wine cmd /c exit 0 >/dev/null 2>&1 || return 1
  wineserver -w
  echo "$QB_PREFIX_SETUP" > "$ready" && rm -f "$making"
}

if [ "$(cat "$ready" 2>/dev/null)" != "$QB_PREFIX_SETUP" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ "$(cat "$ready" 2>/dev/null)" != "$QB_PREFIX_SETUP" ]; then
      qb_make_prefix || { rm -f "$ready"; qb_make_prefix; } || {
        echo "wine-run.sh: the Wine prefix $WINEPREFIX could not be made" >&2
        exit 1
      }
    fi
  ) 9>"$WINEPREFIX.lock" || exit 1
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
