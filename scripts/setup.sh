#!/usr/bin/env bash
# Installs what building and testing Quellbrook needs on Debian 12, and only what is missing:
# the i386 architecture (for wine32), Wine, the MinGW-w64 cross compiler, CMake, Ninja, Xvfb and
# GoogleTest's sources. Runs as root, or through sudo. It also fetches the source of the x86
# decoder library that the build compiles (fetch_source.sh).
set -euo pipefail

# Clang and LLD link the tests' 64-bit program, which the profiler must refuse.
PACKAGES=(wine wine32:i386 wine64 g++-mingw-w64-i686 binutils-mingw-w64-i686 cmake ninja-build
          xvfb xauth googletest zip unzip clang lld)
# The report program's page is tested in headless chromium, driven through chromedriver by a
# Python script.
PACKAGES+=(chromium chromium-driver python3)
# The fuzz targets are built natively with clang and its sanitizers and libFuzzer, whose runtime
# (libclang_rt.fuzzer) is in Debian 12's libclang-rt-14-dev.
PACKAGES+=(libclang-rt-14-dev)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

"$(dirname "$0")/fetch_source.sh" capstone 4.0.2

missing=()
for package in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
# apt finds no wine32 until the i386 architecture is known and its lists are fetched.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
as_root apt-get update -q
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
