#!/usr/bin/env bash
# Builds both editions of the Windows program, porumeka.exe, with the
# mingw-w64 cross compiler: build/windows-toned and build/windows-colour
# (BUILD_ROOT moves them), libjpeg-turbo built once for both into
# build/windows-libjpeg-turbo. Extra arguments go to each cmake configure.
#
#   bash tools/build-windows.sh [-DNAME=VALUE]...
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build_root=${BUILD_ROOT:-build}
jobs=${JOBS:-$(nproc)}

for edition in toned colour; do
  echo "== building the Windows $edition edition in $build_root/windows-$edition"
  cmake -S . -B "$build_root/windows-$edition" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DPORUMEKA_EDITION="$edition" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPORUMEKA_LIBJPEG_TURBO_DIR="$root/$build_root/windows-libjpeg-turbo" \
    -DPORUMEKA_WINE_DIR="$root/$build_root/windows-wine" \
    "$@"
  cmake --build "$build_root/windows-$edition" -j"$jobs"
done
