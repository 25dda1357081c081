#!/usr/bin/env bash
# Installs everything building and testing Porumeka needs on Debian 12, and
# makes the locales the tests read numbers in.
#
# Idempotent: packages already installed and locales already made are left
# alone, and when nothing is missing the script changes nothing (and needs
# no root). As root it runs `apt-get update` once, installs what is missing
# and makes the missing locales; as another user it names what is missing
# and fails.
set -euo pipefail

packages=(
  # Building both editions
  build-essential cmake pkg-config
  qt6-base-dev libgl-dev
  libjpeg62-turbo-dev libpng-dev libwebp-dev nlohmann-json3-dev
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
  # The font the window asks for falls back to IPAPGothic
  fonts-ipafont-gothic
  # Running the real program on a virtual X server
  xvfb xauth xfonts-base x11-xkb-utils xkb-data
  openbox wmctrl xdotool x11-utils x11-apps x11-xserver-utils
  # The slide under other desktops' window managers (xfwm4 reads its
  # settings over a session bus of its own, as mutter does)
  xfwm4 xfconf mutter dbus-daemon
  # ... and KDE's (KWin with its Breeze decoration), GNOME Flashback's,
  # MATE's (marco reads the settings daemon's schemas), IceWM and Fluxbox;
  # XWayland for Weston's X11 windows
  kwin-x11 kwin-style-breeze metacity marco mate-settings-daemon-common icewm fluxbox xwayland
  # X11 and its shared-memory screen grabs for the window tests
  libx11-dev libxext-dev libxcb1-dev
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
  # test it with the Japanese locale's sources for localedef (and the
  # number tests' locales), zip to ship it
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  nasm wine64 locales zip unzip
  # The Windows installer (wixl, msitools), and Wine's own fonts, with
  # which the Windows boxes' captions and buttons render under Wine
  wixl msitools fonts-wine
)

# The libraries both editions link, "SOURCE BINARY...": the Linux edition
# the installed binary packages, the Windows edition their source package
# at the same version (tools/debian-source.sh), which stops when the archive
# doesn't serve that source. A mirror may serve a security update's
# binaries without its source; with PORUMEKA_ALIGN_LIBRARIES=1 (which
# tools/run-tests.sh sets for the machine it makes a test machine of) each
# is then installed at the newest release whose source the archive does
# serve, so that both editions are built from one release. That may take a
# library back to the release before a security update, for every program
# of this machine, so it is never done unasked.
shared=(
  "libjpeg-turbo libjpeg62-turbo libjpeg62-turbo-dev"
  "zlib zlib1g zlib1g-dev"
  "libpng1.6 libpng16-16 libpng-dev"
  "libwebp libwebp7 libwebpdemux2 libwebpmux3 libwebp-dev"
)

# The window description's numbers are read the same in every locale; its
# tests read them in a locale with a decimal comma and in one whose decimal
# point is two bytes (U+066B), made from the locales package's sources.
locales=(de_DE ps_AF)

installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}

# Whether the UTF-8 locale of `name` (de_DE) is made: `locale -a` calls it
# de_DE.utf8.
made() {
  locale -a 2>/dev/null | grep -qx "$1[.]utf8"
}

unmade_locales() {
  local name
  for name in "${locales[@]}"; do
    made "$name" || echo "$name.UTF-8"
  done
}

# Each shared library's binaries at the release whose source the archive
# serves: "PACKAGE=VERSION" for those installed at another. Needs the
# deb-src entries (added as root); without them, nothing is said here and
# the Windows build says what is missing.
align_shared() {
  local entry source binaries binary newest have
  # shellcheck source=tools/debian-source.sh
  source "$(dirname "$0")/debian-source.sh"
  if [ "$(id -u)" -eq 0 ]; then
    ensure_deb_src setup-debian >/dev/null
  fi
  for entry in "${shared[@]}"; do
    read -r source binaries <<<"$entry"
    newest=$(newest_with_source "$source" "${binaries%% *}")
    if [ -z "$newest" ]; then
      echo "setup-debian: the archive serves no source of $source; the Windows build will stop" >&2
      continue
    fi
    for binary in $binaries; do
      have=$(dpkg-query -W -f='${Version}' "$binary" 2>/dev/null || true)
      [ "$have" = "$newest" ] || echo "$binary=$newest"
    done
  done
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
if [ "${#missing[@]}" -ne 0 ] && [ "$(id -u)" -eq 0 ]; then
  echo "setup-debian: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update
  apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}" </dev/null
  missing=()
  for package in "${packages[@]}"; do
    installed "$package" || missing+=("$package")
  done
fi
mapfile -t unmade < <(unmade_locales)
if [ "${#unmade[@]}" -ne 0 ] && [ "$(id -u)" -eq 0 ] && installed locales; then
  for locale in "${unmade[@]}"; do
    echo "setup-debian: making the locale $locale"
    localedef -i "${locale%.UTF-8}" -f UTF-8 "$locale"
  done
  mapfile -t unmade < <(unmade_locales)
fi
releases=()
if [ "${PORUMEKA_ALIGN_LIBRARIES:-0}" = 1 ]; then
  mapfile -t releases < <(align_shared)
fi

if [ "${#missing[@]}" -eq 0 ] && [ "${#unmade[@]}" -eq 0 ] && [ "${#releases[@]}" -eq 0 ]; then
  echo "setup-debian: all ${#packages[@]} packages are installed and the ${#locales[@]} locales made"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  [ "${#missing[@]}" -eq 0 ] || echo "setup-debian: missing packages: ${missing[*]}" >&2
  [ "${#unmade[@]}" -eq 0 ] || echo "setup-debian: missing locales: ${unmade[*]}" >&2
  [ "${#releases[@]}" -eq 0 ] || echo "setup-debian: to be installed at the release whose source the archive serves: ${releases[*]}" >&2
  echo "setup-debian: run this script as root (sudo bash tools/setup-debian.sh) to install them" >&2
  exit 1
fi

if [ "${#missing[@]}" -ne 0 ]; then
  echo "setup-debian: still missing after apt-get: ${missing[*]}" >&2
  exit 1
fi
if [ "${#unmade[@]}" -ne 0 ]; then
  echo "setup-debian: still missing after localedef: ${unmade[*]}" >&2
  exit 1
fi
echo "setup-debian: installing the releases whose source the archive serves (PORUMEKA_ALIGN_LIBRARIES=1): ${releases[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends --allow-downgrades "${releases[@]}" </dev/null
mapfile -t releases < <(align_shared)
if [ "${#releases[@]}" -ne 0 ]; then
  echo "setup-debian: still not at the release whose source the archive serves: ${releases[*]}" >&2
  exit 1
fi
echo "setup-debian: done"
