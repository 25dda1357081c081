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
# PREFIX.work/. A PREFIX already built from the same source versions is left
# as it is, so a build folder builds the libraries once.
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

# The release of each library the Linux edition links: its installed
# binary package's source version.
version_of() { # BINARY
  dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || true
}
libraries=("lcms2 liblcms2-2" "libde265 libde265-0" "dav1d libdav1d6" "libheif libheif1")
wanted=
for library in "${libraries[@]}"; do
  read -r source binary <<<"$library"
  wanted+="${wanted:+ }$source=$(version_of "$binary")"
done
stamp="$prefix/.built-from"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ] && [ -f "$prefix/lib/libheif.a" ]; then
  echo "heif: $prefix is built from $wanted"
  exit 0
fi
if [ ! -f "$zlib_prefix/lib/libz.a" ]; then
  echo "heif: no zlib in $zlib_prefix (tools/build-png-webp-windows.sh builds it)" >&2
  exit 1
fi

ensure_deb_src heif

rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix/lib" "$prefix/include"

# The unpacked tree of SOURCE at the release of BINARY, and its folder
# printed. Where tools/debian-source.sh fetches exactly that release
# (debian_source), it does; otherwise a security update whose source can't
# be fetched (not in the index apt has, or not on the mirror) gives way to
# the suite's own release.
fetch_tree() { # SOURCE BINARY
  if declare -F debian_source >/dev/null; then
    debian_source heif "$1" "$2" "$work/src-$1"
    return
  fi
  local version tree
  version=$(version_of "$2")
  (cd "$work" && { apt-get source --only-source "$1${version:+=$version}" ||
                   apt-get source --only-source "$1/$suite"; }) >&2
  tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1)
  if [ -z "$tree" ] || [ ! -f "$tree/debian/changelog" ]; then
    echo "heif: apt-get source gave no $1 source tree in $work" >&2
    exit 1
  fi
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

# The stamp names what was asked for, so that the next run finds it; the
# message names what was built, which for a security update whose source
# could not be fetched is the suite's release.
echo "$wanted" > "$stamp"
built=
for dir in "$lcms_dir" "$de265_dir" "$dav1d_dir" "$heif_dir"; do
  built+=" $(dpkg-parsechangelog -l "$dir/debian/changelog" -SSource)=$(dpkg-parsechangelog -l "$dir/debian/changelog" -SVersion)"
done
echo "heif: built${built} into $prefix"
