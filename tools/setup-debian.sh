#!/usr/bin/env bash
# Installs everything building and testing Porumeka needs on Debian 12.
#
# Idempotent: packages already installed are left alone, and when nothing is
# missing the script changes nothing (and needs no root). As root it runs
# `apt-get update` once and installs what is missing; as another user it
# names what is missing and fails.
set -euo pipefail

packages=(
  # Building both editions
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev
  libjpeg62-turbo-dev libpng-dev libwebp-dev
  # HEIC and AVIF: Debian's libheif has its decoders built in (libde265 for
  # HEVC, dav1d and aom for AV1) and its encoders (x265, aom), which make
  # the test pictures; lcms2 for embedded colour profiles
  libheif-dev liblcms2-dev
  # Unit tests, benchmarks and the sanitizer/fuzz builds (llvm for
  # llvm-symbolizer)
  googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev llvm
  # The Debian packages and their checks (cpack, dpkg-shlibdeps, readelf,
  # lintian; xdg-mime for the defaults a desktop finds)
  dpkg-dev binutils lintian xdg-utils
  # djpeg/cjpeg for looking into the saved pictures; dwebp, cwebp, webpmux
  # and netpbm's pngtopnm for the PNG and WebP references and test pictures
  libjpeg-turbo-progs webp netpbm
  # heif-enc/heif-convert and lcms2's transicc, and Python's imaging library
  # with its lcms2 binding, for the HEIF and colour profile references
  libheif-examples liblcms2-utils python3-pil
  # The font the window asks for falls back to IPAPGothic
  fonts-ipafont-gothic
  # Running the real program on a virtual X server
  xvfb xauth xfonts-base x11-xkb-utils xkb-data
  openbox wmctrl xdotool x11-utils x11-apps
  # The slide under other desktops' window managers (xfwm4 reads its
  # settings over a session bus of its own, as mutter does)
  xfwm4 xfconf mutter dbus-daemon
  libx11-dev libxcb1-dev
  faketime libfaketime
  imagemagick
  # Desktop integration checks (gio, desktop-file-validate,
  # update-desktop-database) and setpriv
  libglib2.0-bin desktop-file-utils util-linux
  # The save under fault injection and on small loop-mounted file systems
  # (strace; mkfs.ext2 and mkfs.ext4, mkfs.vfat; mount and losetup)
  strace e2fsprogs dosfstools mount
  # A Wayland session without XWayland: Weston's headless compositor shows
  # the program's box through Qt's Wayland platform (a dependency of the
  # package)
  weston qt6-wayland
  # The right-click entry in the file managers it is tried in (libfm's
  # modules and caja-actions read the FileManager-Actions file)
  pcmanfm libfm-modules caja caja-actions nemo thunar dolphin
  # The Windows edition: the cross compiler, libjpeg-turbo's SIMD assembler
  # (its source comes through apt-get source, which needs dpkg-dev), Wine to
  # test it with the Japanese locale's sources for localedef, zip to ship it
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  nasm wine64 locales zip unzip
  # dav1d, for the Windows edition's AV1 decoder, builds with meson
  meson ninja-build
)

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done

if [ "${#missing[@]}" -eq 0 ]; then
  echo "setup-debian: all ${#packages[@]} packages are installed"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup-debian: missing packages: ${missing[*]}" >&2
  echo "setup-debian: run this script as root (sudo bash tools/setup-debian.sh) to install them" >&2
  exit 1
fi

echo "setup-debian: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 update
apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}" </dev/null

still=()
for package in "${missing[@]}"; do
  installed "$package" || still+=("$package")
done
if [ "${#still[@]}" -ne 0 ]; then
  echo "setup-debian: still missing after apt-get: ${still[*]}" >&2
  exit 1
fi
echo "setup-debian: done"
