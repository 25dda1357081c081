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
# The source comes through `apt-get source` at exactly the version of the
# installed libjpeg62-turbo, from any suite of the system's (the release,
# its updates, its security updates): tools/debian-source.sh adds the
# deb-src entries that are missing, and stops the build when the archive
# no longer has that version.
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

# The release of the Linux edition's library; the stamp names what a
# PREFIX was built from.
wanted="libjpeg-turbo=$(installed_source_version libjpeg62-turbo)"
stamp="$prefix/.built-from"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && [ -f "$prefix/lib/libjpeg.a" ]; then
  echo "libjpeg-turbo: $prefix is built from $wanted"
  exit 0
fi

ensure_deb_src libjpeg-turbo

rm -rf "$work" "$prefix"
mkdir -p "$work"
source_dir=$(debian_source libjpeg-turbo libjpeg-turbo libjpeg62-turbo "$work")
built="libjpeg-turbo=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)"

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
echo "$built" >"$stamp"
echo "libjpeg-turbo: built $built into $prefix"
