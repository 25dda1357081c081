#!/usr/bin/env bash
# Writes THIRD-PARTY-NOTICES.txt for the Windows release:
#
#   bash tools/make-windows-notices.sh OUTPUT
#
# The Windows executables carry, linked in statically, libjpeg-turbo,
# zlib, libpng, libwebp, lcms2, libde265, dav1d, libheif, nlohmann's JSON
# headers and the MinGW-w64 and GCC runtimes; their licences ask that
# their notices travel with the program. Each library is built from the
# very Debian source release the Linux edition links (see
# tools/run-windows-tests.sh), so the installed binary package's
# copyright file, which Debian writes for that source, is the notice of
# what was built. Plain text with Windows line ends and a byte-order mark,
# as the read-me.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 OUTPUT" >&2
  exit 2
fi
output=$1
root=$(cd "$(dirname "$0")/.." && pwd)

# "WHAT|BINARY PACKAGE whose copyright file says it"
parts=(
  "libjpeg-turbo (JPEG)|libjpeg62-turbo"
  "zlib|zlib1g"
  "libpng (PNG)|libpng16-16"
  "libwebp (WebP)|libwebp7"
  "lcms2 (colour profiles)|liblcms2-2"
  "libheif (HEIC and AVIF)|libheif1"
  "libde265 (HEVC, for HEIC)|libde265-0"
  "dav1d (AV1, for AVIF)|libdav1d6"
  "nlohmann JSON for Modern C++|nlohmann-json3-dev"
  "MinGW-w64 runtime and winpthreads|mingw-w64-x86-64-dev"
  "GCC runtime libraries (libgcc, libstdc++)|gcc-mingw-w64-base"
)

for part in "${parts[@]}"; do
  file=/usr/share/doc/${part#*|}/copyright
  [ -s "$file" ] || { echo "make-windows-notices: $file is missing (apt-get install ${part#*|})" >&2; exit 1; }
done

rule='========================================================================'
{
  printf '\xef\xbb\xbf'
  {
    cat <<TEXT
Porumeka for Windows: third-party notices

Porumeka itself is under the Expat (MIT) licence:

TEXT
    cat "$root/LICENSE"
    cat <<TEXT

porumeka.exe and porumeka-each.exe hold the libraries below, linked in.
Each was built from Debian's source package of the version named; what
follows each heading is Debian's copyright file for that release, with
every licence text in full.

libheif and libde265 are under the GNU Lesser General Public License,
version 3 or later. To run Porumeka with a changed copy of either, rebuild
it from its source with your copy in place: tools/build-heif-windows.sh
builds them and tools/build-windows.sh links the executables, and
Porumeka's whole source is free to use and change under the licence above.
TEXT
    for part in "${parts[@]}"; do
      binary=${part#*|}
      version=$(dpkg-query -W -f='${source:Package} ${source:Version}' "$binary")
      printf '\n%s\n%s: Debian source package %s\n%s\n\n' "$rule" "${part%%|*}" "$version" "$rule"
      cat "/usr/share/doc/$binary/copyright"
    done
  } | sed 's/$/\r/'
} >"$output"
