#!/usr/bin/env bash
# Builds libjpeg-turbo for the Windows edition from Debian's own source
# package, the same release and Debian patches as the Linux edition's
# libjpeg62-turbo, cross-compiled with mingw-w64, static, SIMD on (nasm):
# decoding and encoding then match the Linux edition byte for byte.
#
#   bash tools/build-libjpeg-turbo-windows.sh PREFIX
#
# Installs into PREFIX (include/, lib/libjpeg.a) and keeps its work beside
# it in PREFIX.work/. A PREFIX already built from the same source version is
# left as it is, so a build folder builds the library once.
#
# `apt-get source` needs a deb-src entry for the suite the system runs;
# tools/debian-source.sh adds one when there is none.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 PREFIX" >&2
  exit 2
fi
prefix=$(realpath -m "$1")
work="$prefix.work"
root=$(cd "$(dirname "$0")/.." && pwd)
triplet=x86_64-w64-mingw32

# shellcheck source=tools/debian-source.sh
source "$root/tools/debian-source.sh"

# The version of the Linux edition's library, or the suite's when that is
# not installed.
wanted=$(wanted_of libjpeg-turbo libjpeg62-turbo)
stamp="$prefix/.built-from"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && [ -f "$prefix/lib/libjpeg.a" ]; then
  echo "libjpeg-turbo: $prefix is built from $wanted"
  exit 0
fi

ensure_deb_src libjpeg-turbo

rm -rf "$work" "$prefix"
mkdir -p "$work"
(cd "$work" && apt-get source --only-source "$wanted")
source_dir=$(source_tree libjpeg-turbo "$work" 'libjpeg-turbo-*' CMakeLists.txt)

# The 6b API and ABI Debian's libjpeg62-turbo has, arithmetic coding
# included; the TurboJPEG API is not needed.
cmake -S "$source_dir" -B "$work/build" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_CROSSCOMPILING_EMULATOR= \
  -DCMAKE_SYSTEM_PROCESSOR=AMD64 \
  -DCMAKE_ASM_NASM_COMPILER=nasm \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
  -DWITH_SIMD=ON -DREQUIRE_SIMD=ON \
  -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF \
  -DWITH_ARITH_ENC=ON -DWITH_ARITH_DEC=ON
cmake --build "$work/build" -j"${JOBS:-$(nproc)}" --target jpeg-static
cmake --install "$work/build" --component lib 2>/dev/null || true
cmake --install "$work/build" --component include 2>/dev/null || true
# Only the library and its headers are needed; they are copied by hand
# when the components above are named otherwise in this release.
mkdir -p "$prefix/lib" "$prefix/include"
[ -f "$prefix/lib/libjpeg.a" ] || cp "$work/build/libjpeg.a" "$prefix/lib/"
for h in jpeglib.h jmorecfg.h jerror.h; do
  [ -f "$prefix/include/$h" ] || cp "$source_dir/$h" "$prefix/include/"
done
[ -f "$prefix/include/jconfig.h" ] || cp "$work/build/jconfig.h" "$prefix/include/"
echo "$wanted" > "$stamp"
echo "libjpeg-turbo: built $wanted into $prefix"
