#!/usr/bin/env bash
# Fetches the source of a program from Debian's own source package of the release's suite and
# unpacks its upstream tarball into third_party/PACKAGE-VERSION, which git ignores: the build
# compiles it with the cross compiler, and the fetched code is never committed. Does nothing when
# that folder is already there.
#
#   scripts/fetch_source.sh capstone 4.0.2   Capstone, the x86 decoder of the stack unwinder
#   scripts/fetch_source.sh lz4 1.9.4        lz4, the real program that the benchmarks profile
#
# VERSION is the upstream version that the suite's package holds: a package of another version
# is refused, so that a build never compiles sources it was not written for.
#
# The package lists that this needs are fetched into a folder of their own, from deb-src entries
# made from the machine's own Debian entries, so the system's apt setup and lists stay untouched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
third_party=$root/third_party

if [ $# -ne 2 ]; then
  echo "usage: fetch_source.sh PACKAGE VERSION" >&2
  exit 2
fi
package=$1
version=$2
# Both become a folder's name and an argument of apt-get: only the characters that Debian allows
# in source package names and versions, and neither a path nor an option.
if [[ ! $package =~ ^[a-z0-9][a-z0-9.+-]+$ ]] || [[ ! $version =~ ^[0-9][A-Za-z0-9.+~]*$ ]]; then
  echo "fetch_source: \"$package\" \"$version\" is not a source package's name and version" >&2
  exit 2
fi
source_dir=$third_party/$package-$version

[ -d "$source_dir" ] && exit 0

# Only the release's own suite (bookworm): its main component holds the package, and updates or
# foreign entries might have no sources at all.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")

# deb822 stanzas (sources.list.d/*.sources) and one-line entries (sources.list, *.list) alike
# become deb-src entries for the release's suite and main component, with the same address and
# signing key.
source_entries() {
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v codename="$codename" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " codename " ") && uris != "") {
          print "Types: deb-src"; print "URIs: " uris; print "Suites: " codename
          print "Components: main"
          if (signed != "") print "Signed-By: " signed
          print ""
        }
        types = ""; uris = ""; suites = ""; signed = ""
      }
      /^[ \t]*$/ { flush(); next }
      /^#/ { next }
      { key = $1; sub(/^[^:]*:[ \t]*/, "") }
      key == "Types:" { types = $0 } key == "URIs:" { uris = $0 }
      key == "Suites:" { suites = $0 } key == "Signed-By:" { signed = $0 }
      END { flush() }' "$file"
  done
}

source_lines() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk -v codename="$codename" '
      $1 == "deb" {
        options = ""; field = 2
        if ($2 ~ /^\[/) { while ($field !~ /\]$/) { options = options $field " "; field++ }
                          options = options $field " "; field++ }
        if ($(field + 1) == codename) print "deb-src " options $field " " codename " main"
      }' "$file"
  done
}

mkdir -p "$third_party"
work=$(mktemp -d "$third_party/.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/parts" "$work/lists/partial" "$work/cache/archives/partial" "$work/unpack"
source_entries > "$work/parts/debian-src.sources"
source_lines > "$work/parts/debian-src.list"
if [ ! -s "$work/parts/debian-src.sources" ] && [ ! -s "$work/parts/debian-src.list" ]; then
  echo "fetch_source: no Debian $codename entry in /etc/apt to fetch the source from" >&2
  exit 1
fi

# The downloads run as the calling user: apt's own sandbox user could not write into this folder.
apt_options=(-q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts"
             -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache"
             -o APT::Sandbox::User="$(id -un)")
echo "fetch_source: fetching Debian's $package source package"
apt-get "${apt_options[@]}" update > "$work/update.log" || { cat "$work/update.log" >&2; exit 1; }
(cd "$work" && apt-get "${apt_options[@]}" source --download-only "$package" > "$work/source.log") ||
  { cat "$work/source.log" >&2; exit 1; }
# The upstream tarball, in whichever compression the package has it (its signature, .asc, is not
# one).
tarball=
for compression in gz xz bz2; do
  [ -f "$work/${package}_$version.orig.tar.$compression" ] && tarball=$work/${package}_$version.orig.tar.$compression
done
if [ -z "$tarball" ]; then
  echo "fetch_source: the source package holds no ${package}_$version.orig.tar.*:" \
    "$(cd "$work" && ls -- *.orig.tar.* 2>/dev/null | tr '\n' ' ')" >&2
  exit 1
fi

# Unpacked beside its final place and moved there whole, so that a build never sees half of it.
# An upstream tarball holds one folder, whatever its name.
tar -xf "$tarball" -C "$work/unpack"
top=("$work/unpack"/*)
if [ ${#top[@]} -ne 1 ] || [ ! -d "${top[0]}" ]; then
  echo "fetch_source: ${tarball##*/} does not hold one folder" >&2
  exit 1
fi
mv "${top[0]}" "$source_dir"
echo "fetch_source: $package's source is in $source_dir"
