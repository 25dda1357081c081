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
# PREFIX.work/. PREFIX/.built-from names the source package and version
# each library was built from, one a line. A PREFIX already built from the
# same versions is left as it is, so a build folder builds the libraries
# once.
#
# Each library is one build_* function over debian_library; the list at
# the end builds them in order (a library after those it links).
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

cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_CROSSCOMPILING_EMULATOR=
       -DCMAKE_BUILD_TYPE=Release)
jobs=${JOBS:-$(nproc)}
stamp="$prefix/.built-from"

# The libraries: "SOURCE BINARY build-function", in build order.
libraries=(
  "zlib zlib1g build_zlib"
  "libpng1.6 libpng16-16 build_png"
  "libwebp libwebp7 build_webp"
)

# Fetches SOURCE at the version the Linux edition's BINARY is installed
# from, runs BUILD with the tree's folder, and records what was built.
debian_library() { # SOURCE BINARY BUILD
  local tree
  tree=$(debian_source png-webp "$1" "$2" "$work/src-$1")
  "$3" "$tree"
  echo "$1=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)" >>"$stamp.new"
}

build_zlib() { # TREE
  cmake -S "$1" -B "$work/zlib" "${cross[@]}"
  cmake --build "$work/zlib" -j"$jobs" --target zlibstatic
  cp "$work/zlib/libzlibstatic.a" "$prefix/lib/libz.a"
  cp "$1/zlib.h" "$work/zlib/zconf.h" "$prefix/include/"
}

# libpng as Debian configures it by default (pnglibconf.h from its own
# defaults), without its tools and tests.
build_png() { # TREE
  cmake -S "$1" -B "$work/png" "${cross[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF \
    -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include"
  cmake --build "$work/png" -j"$jobs" --target png_static
  cp "$work/png/libpng16.a" "$prefix/lib/libpng.a"
  cp "$1/png.h" "$1/pngconf.h" "$work/png/pnglibconf.h" "$prefix/include/"
}

# libwebp's decoder, encoder (for the test files), demuxer and muxer; one
# thread, as the program decodes on its one thread.
build_webp() { # TREE
  cmake -S "$1" -B "$work/webp" "${cross[@]}" \
    -DBUILD_SHARED_LIBS=OFF -DWEBP_USE_THREAD=OFF -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
    -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
    -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
  cmake --build "$work/webp" -j"$jobs" --target webp webpdemux libwebpmux
  cp "$work/webp/libwebp.a" "$work/webp/libwebpdemux.a" "$work/webp/libwebpmux.a" "$prefix/lib/"
  mkdir -p "$prefix/include/webp"
  cp "$1"/src/webp/{decode,demux,encode,mux,mux_types,types}.h "$prefix/include/webp/"
}

# What the Linux edition links now, against what PREFIX was built from.
wanted=$(for entry in "${libraries[@]}"; do
  read -r source binary _ <<<"$entry"
  echo "$source=$(installed_source_version "$binary")"
done)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && [ -f "$prefix/lib/libwebpmux.a" ]; then
  echo "png-webp: $prefix is built from $(paste -sd ' ' "$stamp")"
  exit 0
fi

ensure_deb_src png-webp
# Every source is there before anything is built.
for entry in "${libraries[@]}"; do
  read -r source binary _ <<<"$entry"
  require_debian_source png-webp "$source" "$binary"
done

rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix/lib" "$prefix/include"
for entry in "${libraries[@]}"; do
  # shellcheck disable=SC2086 # three words
  debian_library $entry
done
mv "$stamp.new" "$stamp"
echo "png-webp: built $(paste -sd ' ' "$stamp") into $prefix"
