#!/usr/bin/env bash
# Fetches the source of Capstone, the x86 decoder that the stack unwinder uses, from Debian's own
# source package (bookworm's capstone 4.0.2) and unpacks it into third_party/capstone-4.0.2, which
# git ignores: the build compiles it with the cross compiler, and the fetched code is never
# committed. Does nothing when it is already there.
#
# The package lists that this needs are fetched into a folder of their own, from deb-src entries
# made from the machine's own Debian entries, so the system's apt setup and lists stay untouched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
third_party=$root/third_party
source_dir=$third_party/capstone-4.0.2
tarball=capstone_4.0.2.orig.tar.gz

[ -f "$source_dir/CMakeLists.txt" ] && exit 0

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
  echo "fetch_capstone: no Debian $codename entry in /etc/apt to fetch the source from" >&2
  exit 1
fi

# The downloads run as the calling user: apt's own sandbox user could not write into this folder.
apt_options=(-q -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts"
             -o Dir::State::Lists="$work/lists" -o Dir::Cache="$work/cache"
             -o APT::Sandbox::User="$(id -un)")
echo "fetch_capstone: fetching Debian's capstone source package"
apt-get "${apt_options[@]}" update > "$work/update.log" || { cat "$work/update.log" >&2; exit 1; }
(cd "$work" && apt-get "${apt_options[@]}" source --download-only capstone > "$work/source.log") ||
  { cat "$work/source.log" >&2; exit 1; }
if [ ! -f "$work/$tarball" ]; then
  echo "fetch_capstone: the source package holds no $tarball" >&2
  exit 1
fi

# Unpacked beside its final place and moved there whole, so that a build never sees half of it.
tar -xzf "$work/$tarball" -C "$work/unpack"
mv "$work/unpack/capstone-4.0.2" "$source_dir"
echo "fetch_capstone: Capstone's source is in $source_dir"
