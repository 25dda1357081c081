#!/usr/bin/env bash
# Builds both editions of the Windows program, porumeka.exe, with the
# mingw-w64 cross compiler: the presets windows-toned and windows-colour,
# in build/windows-toned and build/windows-colour, libjpeg-turbo built once
# for both into build/windows-libjpeg-turbo, and zlib, libpng and libwebp
# into build/windows-png-webp.
#
#   bash tools/build-windows.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc)}

for edition in toned colour; do
  echo "== building the Windows $edition edition in build/windows-$edition"
  cmake --preset "windows-$edition"
  cmake --build --preset "windows-$edition" -j"$jobs"
done
