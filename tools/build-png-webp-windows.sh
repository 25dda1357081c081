#!/usr/bin/env bash
# Builds zlib, libpng and libwebp (with its demuxer and muxer) for the
# Windows edition from Debian's own source packages, the same releases and
# Debian patches as the Linux edition's zlib1g, libpng16-16 and libwebp7,
# cross-compiled with mingw-w64, static.
#
#   bash tools/build-png-webp-windows.sh PREFIX
#
# Installs into PREFIX (include/, lib/libz.a, libpng.a, libwebp.a,
# libwebpdemux.a, libwebpmux.a) and keeps its work beside it in
# PREFIX.work/. A PREFIX already built from the same source versions is left
# as it is, so a build folder builds the libraries once.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 PREFIX" >&2
  exit 2
fi
prefix=$(realpath -m "$1")
work="$prefix.work"
root=$(cd "$(dirname "$0")/.." && pwd)

# shellcheck source=tools/debian-source.sh
source "$root/tools/debian-source.sh"

# Each source package at the version of the Linux edition's library, or the
# suite's when that is not installed.
zlib=$(wanted_of zlib zlib1g)
png=$(wanted_of libpng1.6 libpng16-16)
webp=$(wanted_of libwebp libwebp7)
wanted="$zlib $png $webp"
stamp="$prefix/.built-from"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && [ -f "$prefix/lib/libwebpmux.a" ]; then
  echo "png-webp: $prefix is built from $wanted"
  exit 0
fi

ensure_deb_src png-webp

rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix/lib" "$prefix/include/webp"
# A security update may have reached the binary package before its source
# is in the index apt has: then the suite's source is taken.
for package in "$zlib" "$png" "$webp"; do
  (cd "$work" && { apt-get source --only-source "$package" || apt-get source --only-source "${package%%=*}"; })
done
zlib_dir=$(source_tree png-webp "$work" 'zlib-*' CMakeLists.txt)
png_dir=$(source_tree png-webp "$work" 'libpng1.6-*' CMakeLists.txt)
webp_dir=$(source_tree png-webp "$work" 'libwebp-*' CMakeLists.txt)

cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_CROSSCOMPILING_EMULATOR=
       -DCMAKE_BUILD_TYPE=Release)
jobs=${JOBS:-$(nproc)}

cmake -S "$zlib_dir" -B "$work/zlib" "${cross[@]}"
cmake --build "$work/zlib" -j"$jobs" --target zlibstatic
cp "$work/zlib/libzlibstatic.a" "$prefix/lib/libz.a"
cp "$zlib_dir/zlib.h" "$work/zlib/zconf.h" "$prefix/include/"

# libpng as Debian configures it by default (pnglibconf.h from its own
# defaults), without its tools and tests.
cmake -S "$png_dir" -B "$work/png" "${cross[@]}" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF \
  -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
cmake --build "$work/png" -j"$jobs" --target png_static
cp "$work/png/libpng16.a" "$prefix/lib/libpng.a"
cp "$png_dir/png.h" "$png_dir/pngconf.h" "$work/png/pnglibconf.h" "$prefix/include/"

# libwebp's decoder, encoder (for the test files), demuxer and muxer; one
# thread, as the program decodes on its one thread.
cmake -S "$webp_dir" -B "$work/webp" "${cross[@]}" \
  -DBUILD_SHARED_LIBS=OFF -DWEBP_USE_THREAD=OFF -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
  -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
  -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
cmake --build "$work/webp" -j"$jobs" --target webp webpdemux libwebpmux
cp "$work/webp/libwebp.a" "$work/webp/libwebpdemux.a" "$work/webp/libwebpmux.a" "$prefix/lib/"
cp "$webp_dir"/src/webp/{decode,demux,encode,mux,mux_types,types}.h "$prefix/include/webp/"

echo "$wanted" > "$stamp"
echo "png-webp: built $wanted into $prefix"
