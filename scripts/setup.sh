#!/usr/bin/env bash
# Installs what building and testing Quellbrook needs on Debian 12, and only what is missing:
# the i386 architecture (for wine32), Wine, the MinGW-w64 cross compiler, CMake, Ninja, Xvfb and
# GoogleTest's sources. Runs as root, or through sudo. It also fetches the sources of the x86
# decoder library and of nanopb's encoder that the build compiles (fetch_source.sh), and
# speedscope's npm package, which a test opens the report program's file in.
set -euo pipefail

# Clang and LLD link the tests' 64-bit program, which the profiler must refuse.
PACKAGES=(wine wine32:i386 wine64 g++-mingw-w64-i686 binutils-mingw-w64-i686 cmake ninja-build
          xvfb xauth googletest zip unzip clang lld)
# The report program's page is tested in headless chromium, driven through chromedriver by a
# Python script.
PACKAGES+=(chromium chromium-driver python3)
# The report program writes pprof's gzipped files with MinGW-w64's static zlib; a test reads them
# back with pprof itself, built from Debian's source package with Debian's Go.
PACKAGES+=(libz-mingw-w64-dev golang-go golang-github-google-pprof-dev)
# npm brings speedscope, in whose page a test opens the report program's speedscope file; a
# machine that has Node.js from elsewhere has its npm already.
command -v npm > /dev/null || PACKAGES+=(npm)
SPEEDSCOPE_VERSION=1.25.0

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

"$(dirname "$0")/fetch_source.sh" capstone 4.0.2
"$(dirname "$0")/fetch_source.sh" nanopb 0.4.7

# speedscope's release page, into third_party/ as the fetched sources are (never committed).
install_speedscope() {
  local folder
  folder="$(cd "$(dirname "$0")/.." && pwd)/third_party/speedscope-$SPEEDSCOPE_VERSION"
  [ -f "$folder/node_modules/speedscope/dist/release/index.html" ] && return 0
  echo "setup: installing speedscope $SPEEDSCOPE_VERSION"
  npm install --prefix "$folder" --no-audit --no-fund --no-save "speedscope@$SPEEDSCOPE_VERSION" > /dev/null
}

missing=()
for package in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  install_speedscope
  exit 0
fi

echo "setup: installing ${missing[*]}"
# apt finds no wine32 until the i386 architecture is known and its lists are fetched.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
as_root apt-get update -q
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
install_speedscope
