#!/usr/bin/env bash
# Builds lcms2, libde265, dav1d and libheif for the Windows edition from
# Debian's own source packages, the same releases and Debian patches as the
# Linux edition's liblcms2-2, libde265-0, libdav1d6 and libheif1,
# cross-compiled with mingw-w64, static. libheif gets the decoders the
# program reads with: libde265 for HEIC, dav1d for AVIF (on Linux too dav1d
# comes before aom for AVIF); no encoders.
#
#   bash tools/build-heif-windows.sh PREFIX ZLIB_PREFIX
#
# ZLIB_PREFIX holds the static zlib that tools/build-png-webp-windows.sh
# built (include/zlib.h, lib/libz.a), which libheif's header decompression
# takes, as on Debian. Installs into PREFIX (include/, lib/liblcms2.a,
# libde265.a, libdav1d.a, libheif.a) and keeps its work beside it in
# PREFIX.work/. PREFIX/.built-from names the source package and version
# each library was built from, one a line. A PREFIX already built from the
# same versions is left as it is, so a build folder builds the libraries
# once. Where the archive doesn't serve a library's source at the installed
# release, the build stops and says what to do (tools/debian-source.sh):
# nothing is built from another release.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 PREFIX ZLIB_PREFIX" >&2
  exit 2
fi
prefix=$(realpath -m "$1")
zlib_prefix=$(realpath -m "$2")
work="$prefix.work"
root=$(cd "$(dirname "$0")/.." && pwd)
triplet=x86_64-w64-mingw32

# shellcheck source=tools/debian-source.sh
source "$root/tools/debian-source.sh"

# The libraries: "SOURCE BINARY", in build order (libheif after the
# decoders it links).
libraries=("lcms2 liblcms2-2" "libde265 libde265-0" "dav1d libdav1d6" "libheif libheif1")
stamp="$prefix/.built-from"

# What the Linux edition links now, against what PREFIX was built from.
wanted=$(for library in "${libraries[@]}"; do
  read -r source binary <<<"$library"
  echo "$source=$(installed_source_version "$binary")"
done)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && [ -f "$prefix/lib/libheif.a" ]; then
  echo "heif: $prefix is built from $(paste -sd ' ' "$stamp")"
  exit 0
fi
if [ ! -f "$zlib_prefix/lib/libz.a" ]; then
  echo "heif: no zlib in $zlib_prefix (tools/build-png-webp-windows.sh builds it)" >&2
  exit 1
fi

ensure_deb_src heif
# Every source is there before anything is built.
for library in "${libraries[@]}"; do
  read -r source binary <<<"$library"
  require_debian_source heif "$source" "$binary"
done

rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix/lib" "$prefix/include"

# The unpacked tree of SOURCE at the release the Linux edition's BINARY is
# installed from, its folder printed; what is unpacked is recorded. Run in
# a command substitution, where a failure must stop it by hand.
fetch_tree() { # SOURCE BINARY
  local tree
  tree=$(debian_source heif "$1" "$2" "$work/src-$1") || exit 1
  echo "$1=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)" >>"$stamp.new"
  echo "$tree"
}
lcms_dir=$(fetch_tree lcms2 liblcms2-2)
de265_dir=$(fetch_tree libde265 libde265-0)
dav1d_dir=$(fetch_tree dav1d libdav1d6)
heif_dir=$(fetch_tree libheif libheif1)

jobs=${JOBS:-$(nproc)}
cross=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_CROSSCOMPILING_EMULATOR=
       -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix"
       -DCMAKE_FIND_ROOT_PATH="$prefix;/usr/$triplet")

# lcms2: the library alone, without its tools and their JPEG and TIFF.
(cd "$lcms_dir" && ./configure --host="$triplet" CC="$triplet-gcc-posix" --prefix="$prefix" \
   --disable-shared --enable-static --without-jpeg --without-tiff --without-zlib >/dev/null)
make -C "$lcms_dir/src" -j"$jobs" >/dev/null
make -C "$lcms_dir/src" install >/dev/null
make -C "$lcms_dir/include" install >/dev/null

# libde265: the decoding library, without its sample programs.
cmake -S "$de265_dir" -B "$work/de265" "${cross[@]}" \
  -DBUILD_SHARED_LIBS=OFF -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF
cmake --build "$work/de265" -j"$jobs"
cmake --install "$work/de265"

# dav1d: 8- and 10-bit decoding with its assembly, without its tools.
cat > "$work/mingw.cross" <<CROSS
[binaries]
c = '$triplet-gcc-posix'
ar = '$triplet-ar'
strip = '$triplet-strip'
windres = '$triplet-windres'
nasm = 'nasm'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
CROSS
meson setup "$work/dav1d" "$dav1d_dir" --cross-file "$work/mingw.cross" --prefix="$prefix" \
  --libdir=lib --buildtype=release -Ddefault_library=static -Denable_tools=false -Denable_tests=false \
  -Denable_examples=false
ninja -C "$work/dav1d" -j"$jobs"
ninja -C "$work/dav1d" install

# libheif with those two decoders built in, as Debian builds its own
# (plugins off), and without encoders, examples or the pixbuf loader.
PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" \
cmake -S "$heif_dir" -B "$work/heif" "${cross[@]}" \
  -DBUILD_SHARED_LIBS=OFF -DENABLE_PLUGIN_LOADING=OFF -DWITH_EXAMPLES=OFF -DWITH_GDK_PIXBUF=OFF \
  -DWITH_LIBDE265=ON -DWITH_LIBDE265_PLUGIN=OFF -DWITH_DAV1D=ON -DWITH_DAV1D_PLUGIN=OFF \
  -DWITH_X265=OFF -DWITH_AOM_DECODER=OFF -DWITH_AOM_ENCODER=OFF -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF \
  -DWITH_DEFLATE_HEADER_COMPRESSION=ON -DZLIB_LIBRARY="$zlib_prefix/lib/libz.a" \
  -DZLIB_INCLUDE_DIR="$zlib_prefix/include" \
  -DLIBDE265_INCLUDE_DIR="$prefix/include" -DLIBDE265_LIBRARY="$prefix/lib/libde265.a" \
  -DDAV1D_INCLUDE_DIR="$prefix/include" -DDAV1D_LIBRARY="$prefix/lib/libdav1d.a" \
  -DCMAKE_C_FLAGS=-DLIBDE265_STATIC_BUILD -DCMAKE_CXX_FLAGS=-DLIBDE265_STATIC_BUILD
cmake --build "$work/heif" -j"$jobs" --target heif
mkdir -p "$prefix/include/libheif"
cp "$heif_dir"/libheif/heif.h "$heif_dir"/libheif/heif_cxx.h "$work/heif/libheif/heif_version.h" \
  "$prefix/include/libheif/"
cp "$work/heif/libheif/libheif.a" "$prefix/lib/"

mv "$stamp.new" "$stamp"
echo "heif: built $(paste -sd ' ' "$stamp") into $prefix"
