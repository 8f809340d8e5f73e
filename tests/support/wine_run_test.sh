#!/usr/bin/env bash
# The Wine runner on a prefix whose making was cut short (its mark of a making begun, no ready
# mark, and nothing a program could run in): it is removed and made anew, and the program runs.
set -u
runner=$1
prefix=$(mktemp -d)/prefix
trap 'rm -rf "$(dirname "$prefix")"' EXIT
# Without a display the runner takes a prefix of its own beside the one it is given.
[ -n "${DISPLAY:-}" ] || prefix_used=$prefix-nodisplay
made=${prefix_used:-$prefix}
mkdir -p "$made/drive_c/windows/system32"
touch "$made/.qb-making"
echo "a half-made prefix" > "$made/system.reg"
output=$(QB_WINEPREFIX=$prefix "$runner" cmd /c echo runs 2>&1)
status=$?
fail() { echo "wine_run_test: $*"; echo "$output"; exit 1; }
[ $status -eq 0 ] || fail "the program ended with $status"
printf '%s' "$output" | tr -d '\r' | grep -qx runs || fail "the program did not run"
[ "$(cat "$made/.qb-ready" 2>/dev/null)" = 2 ] || fail "the prefix is not marked ready"
[ ! -e "$made/.qb-making" ] || fail "the mark of the making is left"
grep -q "a half-made prefix" "$made/system.reg" && fail "the half-made prefix was kept"
echo "wine_run_test: the half-made prefix was made anew"
