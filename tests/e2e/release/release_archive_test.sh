#!/usr/bin/env bash
# The release archive, packed from the build by the release command: one folder named after the
# version with the three programs and the documents with the report program's pictures, among them the README written for its users,
# no document naming a script that the archive does not hold, and the programs unpacked from it
# run under Wine, checked by the release test program run from inside the unpacked folder.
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

# The scripts that the files of a folder name (scripts/..., .ci/..., any .sh file) and the folder
# does not hold, a "file: script" line each: a user of the archive has nothing but the archive.
scripts_not_held() {
  local folder=$1
  { grep -r -a -o -E '(scripts/|\.ci/)[A-Za-z0-9_.-]*[A-Za-z0-9_-]|[A-Za-z0-9_./-]*[A-Za-z0-9_-]\.sh\b' "$folder" || true; } |
    while IFS=: read -r file script; do
      [ -e "$folder/$script" ] || [ -n "$(find "$folder" -name "$(basename "$script")")" ] ||
        echo "${file#"$folder"/}: $script"
    done
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=quellbrook-$version-win32

# The check finds a script that is named and missing, and passes over one that is there.
mkdir -p "$work/fixture/docs"
printf 'Run scripts/demo.sh first, then pack.sh.\r\n' > "$work/fixture/docs/guide.md"
touch "$work/fixture/pack.sh"
found=$(scripts_not_held "$work/fixture")
[ "$found" = "docs/guide.md: scripts/demo.sh" ] || fail "the script check of a fixture found: \"$found\""

archive=$(QB_BUILD=$build_dir "$source_dir/scripts/release.sh" --no-build "$work/out")
[ "$archive" = "$work/out/$name.zip" ] || fail "the archive is \"$archive\", not $work/out/$name.zip"

pictures=$(cd "$source_dir/docs" && printf '%s\n' images/ images/*.png | sed "s|^|$name/docs/|")
expected=$(printf '%s\n' "$name/" "$name/LICENSE" "$name/README.md" "$name/docs/" \
  "$name/docs/map-writer.md" "$name/docs/performance.md" "$name/docs/report-program.md" "$name/docs/user-guide.md" \
  "$name/quellbrook-mapgen.exe" "$name/quellbrook-report.exe" "$name/quellbrook.exe" "$pictures" | sort)
listing=$(unzip -Z1 "$archive" | sort)
[ "$listing" = "$expected" ] || fail "the archive holds:
$listing"

unzip -q "$archive" -d "$work/unpacked"
unpacked=$work/unpacked/$name
cmp "$source_dir/docs/release-readme.md" "$unpacked/README.md" || fail "README.md is not docs/release-readme.md"
for document in LICENSE docs/user-guide.md docs/map-writer.md docs/report-program.md docs/performance.md \
  $(cd "$source_dir" && ls docs/images/*.png); do
  cmp "$source_dir/$document" "$unpacked/$document" || fail "$document differs from the tree's"
done
named=$(scripts_not_held "$unpacked")
[ -z "$named" ] || fail "the archive names scripts that it does not hold:
$named"

# The test program reads the programs of its own folder and runs them on a sample target there.
cp "$tester" "$build_dir/bin/sym_hot.exe" "$unpacked/"
cd "$unpacked"
QB_WINEPREFIX=$build_dir/wineprefix "$source_dir/cmake/wine-run.sh" "$(basename "$tester")" ||
  fail "the unpacked programs failed their checks"
