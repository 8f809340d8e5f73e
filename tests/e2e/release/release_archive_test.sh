#!/usr/bin/env bash
# The release archive, packed from the build by the release command: one folder named after the
# version with the three programs and the documents, and the programs unpacked from it run under
# Wine, checked by the release test program run from inside the unpacked folder.
#
#   release_archive_test.sh SOURCE_DIR BUILD_DIR VERSION RELEASE_TEST_PROGRAM
set -euo pipefail
source_dir=$1
build_dir=$2
version=$3
tester=$4

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=quellbrook-$version-win32

archive=$(QB_BUILD=$build_dir "$source_dir/scripts/release.sh" --no-build "$work/out")
[ "$archive" = "$work/out/$name.zip" ] || fail "the archive is \"$archive\", not $work/out/$name.zip"

expected=$(printf '%s\n' "$name/" "$name/LICENSE" "$name/README.md" "$name/docs/" \
  "$name/docs/map-writer.md" "$name/docs/performance.md" "$name/docs/report-program.md" "$name/docs/user-guide.md" \
  "$name/quellbrook-mapgen.exe" "$name/quellbrook-report.exe" "$name/quellbrook.exe" | sort)
listing=$(unzip -Z1 "$archive" | sort)
[ "$listing" = "$expected" ] || fail "the archive holds:
$listing"

unzip -q "$archive" -d "$work/unpacked"
unpacked=$work/unpacked/$name
for document in README.md LICENSE docs/user-guide.md docs/map-writer.md docs/report-program.md docs/performance.md; do
  cmp "$source_dir/$document" "$unpacked/$document" || fail "$document differs from the tree's"
done

# The test program reads the programs of its own folder and runs them on a sample target there.
cp "$tester" "$build_dir/bin/sym_hot.exe" "$unpacked/"
cd "$unpacked"
QB_WINEPREFIX=$build_dir/wineprefix "$source_dir/cmake/wine-run.sh" "$(basename "$tester")" ||
  fail "the unpacked programs failed their checks"
