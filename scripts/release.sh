#!/usr/bin/env bash
# Sets up, builds and packs the release archive quellbrook-VERSION-win32.zip: the profiler, the
# map writer, the report program, the README for its users (docs/release-readme.md, packed as
# README.md), the user guide, the map writer's and the report program's guides (with the latter's
# pictures), the performance figures and the licence, in one folder of the same name. Prints the archive's path.
#
#   scripts/release.sh [--no-build] [FOLDER]
#
# The archive lands in FOLDER, the build folder by default. --no-build packs what the build
# already holds, without setting up or building.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QB_BUILD:-$root/build}
build_first=1
if [ "${1:-}" = "--no-build" ]; then
  build_first=0
  shift
fi
out=${1:-$build}

if [ "$build_first" = 1 ]; then
  "$root/scripts/setup.sh"
  "$root/scripts/build.sh" quellbrook quellbrook-mapgen quellbrook-report
fi

# The version is project(VERSION) of the top CMakeLists.txt, as the build wrote it for the
# programs' version resources, so the archive's name and the programs never disagree.
version_header=$build/resources/version.h
version=$(sed -n 's/^#define QB_VERSION_TEXT "\([0-9.]*\)"$/\1/p' "$version_header" 2>/dev/null || true)
if [ -z "$version" ]; then
  echo "release: no version in $version_header: build first" >&2
  exit 1
fi
strip=$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build/CMakeCache.txt")

name=quellbrook-$version-win32
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/$name/docs"
# The programs are the ones the tests ran, without their debugging information. Their COFF
# symbol table stays, so the map writer can still write their maps.
for program in quellbrook.exe quellbrook-mapgen.exe quellbrook-report.exe; do
  "$strip" --strip-debug -o "$stage/$name/$program" "$build/bin/$program"
done
# The repository's README is the developers'; the archive's speaks to those who download it.
cp "$root/docs/release-readme.md" "$stage/$name/README.md"
cp "$root/LICENSE" "$stage/$name/"
cp "$root/docs/user-guide.md" "$root/docs/map-writer.md" "$root/docs/report-program.md" "$root/docs/performance.md" \
  "$stage/$name/docs/"
# The report program's guide shows its pictures.
mkdir -p "$stage/$name/docs/images"
cp "$root"/docs/images/*.png "$stage/$name/docs/images/"

mkdir -p "$out"
archive=$(cd "$out" && pwd)/$name.zip
rm -f "$archive"
(cd "$stage" && zip -q -r -X "$archive" "$name")
echo "$archive"
