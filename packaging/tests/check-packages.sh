#!/usr/bin/env bash
# Makes the Debian package of each given build folder with CPack and checks
# what it holds and what it declares:
#
#   check-packages.sh BUILD_DIR...
#
# - the package's name is the edition's (porumeka for toned, porumeka-colour
#   for colour), its version the project's, its architecture dpkg's;
# - it holds exactly the program and porumeka-each, the two desktop entries
#   (the centre and the whole picture), the
#   file managers' actions (Dolphin, Nemo, FileManager-Actions), the eight
#   icons, the two manual pages, the copyright and the changelog under
#   /usr, owned by root, with the usual modes; the program is this build's,
#   stripped, with no run path into the build, and hardened (bound at start, position-independent); the desktop
#   entry passes desktop-file-validate; the manual pages unpack;
# - installing it changes no default: the desktop entry lists no file type
#   (GIO, KDE and mailcap's update-mime all take an entry's MimeType for a
#   handler), the package ships no mailcap entry and no mimeapps.list, and
#   with the package's data first on XDG_DATA_DIRS, `gio mime` and
#   `xdg-mime query default` find no default for BMP and JPEG when no
#   viewer is installed, the viewer's when one is, whichever way its entry
#   sorts, and never offer Porumeka as a handler;
# - lintian reports no error and no warning (what --pedantic adds is shown);
# - it conflicts with and replaces the other edition;
# - its dependencies were computed: every library the program links comes
#   from a package it depends on (libqt6widgets6, libjpeg62-turbo...), and
#   the Japanese font is among them;
# - installed with dpkg into a private root over the other edition, it
#   removes that one and takes over /usr/bin/porumeka.
#
# Packages are made in a scratch folder; the build folders are left as they
# are. With both editions' build folders the replacement is checked between
# the two real packages, both ways; with one, over a stand-in for the other.
set -uo pipefail

if [ $# -eq 0 ]; then
  echo "usage: check-packages.sh BUILD_DIR..." >&2
  exit 2
fi
for tool in cpack dpkg dpkg-deb dpkg-shlibdeps desktop-file-validate readelf gzip lintian gio xdg-mime \
  update-desktop-database; do
  if ! command -v "$tool" >/dev/null; then
    echo "check-packages: $tool is not installed (tools/setup-debian.sh installs it)" >&2
    [ -n "${CI:-}" ] && exit 1
    exit 77
  fi
done

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/porumeka-packages.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT

failures=0
current=
log() { echo "[check-packages${current:+ $current}] $*"; }
fail() {
  echo "[check-packages${current:+ $current}] FAIL: $*" >&2
  failures=$((failures + 1))
}

arch=$(dpkg --print-architecture)
ldconfig=$(command -v ldconfig || echo /sbin/ldconfig)
# dpkg into a private root also works for a user who is not root.
dpkg_root_options=(--force-depends --force-script-chrootless)
[ "$(id -u)" -ne 0 ] && dpkg_root_options+=(--force-not-root)

cache_value() { # BUILD_DIR NAME
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt" | head -n1
}
field() { dpkg-deb -f "$1" "$2"; }

# What every package holds besides its folders, with owner and mode.
expected_files() { # PACKAGE
  echo "-rwxr-xr-x root/root ./usr/bin/porumeka"
  echo "-rwxr-xr-x root/root ./usr/bin/porumeka-each"
  echo "-rw-r--r-- root/root ./usr/share/applications/porumeka.desktop"
  echo "-rw-r--r-- root/root ./usr/share/applications/porumeka-whole.desktop"
  echo "-rw-r--r-- root/root ./usr/share/kio/servicemenus/porumeka.desktop"
  echo "-rw-r--r-- root/root ./usr/share/nemo/actions/porumeka.nemo_action"
  echo "-rw-r--r-- root/root ./usr/share/nemo/actions/porumeka-whole.nemo_action"
  echo "-rw-r--r-- root/root ./usr/share/file-manager/actions/porumeka.desktop"
  echo "-rw-r--r-- root/root ./usr/share/file-manager/actions/porumeka-whole.desktop"
  local size
  for size in 16 22 24 32 48 64 128 256; do
    echo "-rw-r--r-- root/root ./usr/share/icons/hicolor/${size}x${size}/apps/porumeka.png"
  done
  echo "-rw-r--r-- root/root ./usr/share/man/man1/porumeka.1.gz"
  echo "-rw-r--r-- root/root ./usr/share/man/man1/porumeka-each.1.gz"
  echo "-rw-r--r-- root/root ./usr/share/doc/$1/copyright"
  echo "-rw-r--r-- root/root ./usr/share/doc/$1/changelog.gz"
}

# The defaults a desktop would find for BMP and JPEG with the package's
# files first on XDG_DATA_DIRS, then the system's MIME database and the
# viewers' entries named (none, one sorting before porumeka.desktop, one
# after, both), and no one's settings.
check_defaults() { # TREE OUT
  local tree=$1 out=$2 viewers viewer type default system
  cp -r "$tree/usr/share/applications" "$out/applications"
  update-desktop-database "$out/applications" || { fail "update-desktop-database failed"; return; }
  for viewers in "" "aaa-viewer" "zzz-viewer" "aaa-viewer zzz-viewer"; do
    system="$out/system-${viewers// /-}"
    mkdir -p "$system/applications" "$out/home/config" "$out/home/data" "$out/config"
    ln -sfn /usr/share/mime "$system/mime"
    for viewer in $viewers; do
      printf '[Desktop Entry]\nType=Application\nName=%s\nExec=true %%f\nMimeType=image/bmp;image/jpeg;\n' \
        "$viewer" >"$system/applications/$viewer.desktop"
    done
    update-desktop-database "$system/applications"
    local expected=${viewers%% *}
    for type in image/bmp image/jpeg; do
      # The package's programs on PATH: GIO leaves out an entry whose
      # TryExec it cannot find.
      local env=(env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION HOME="$out/home" PATH="$tree/usr/bin:$PATH"
        XDG_DATA_DIRS="$out:$system" XDG_DATA_HOME="$out/home/data"
        XDG_CONFIG_HOME="$out/home/config" XDG_CONFIG_DIRS="$out/config")
      "${env[@]}" gio mime "$type" >"$out/gio-mime" 2>&1
      grep -q 'porumeka' "$out/gio-mime" &&
        fail "with viewers [$viewers] gio offers Porumeka for $type: $(tr '\n' ' ' <"$out/gio-mime")"
      if [ -n "$expected" ]; then
        grep -q "^Default application for .*$type.*: $expected\.desktop\$" "$out/gio-mime" ||
          fail "with viewers [$viewers] gio's default for $type is not $expected: $(tr '\n' ' ' <"$out/gio-mime")"
      else
        grep -q "^No default applications for .*$type" "$out/gio-mime" ||
          fail "with no viewer gio finds a default for $type: $(tr '\n' ' ' <"$out/gio-mime")"
      fi
      default=$("${env[@]}" xdg-mime query default "$type" 2>&1)
      [ "$default" = "${expected:+$expected.desktop}" ] ||
        fail "with viewers [$viewers] xdg-mime's default for $type is '$default', expected '${expected:+$expected.desktop}'"
    done
  done
  log "no default changed: gio and xdg-mime find the viewer's or none, never Porumeka's"
}

# Names of the packages a Depends field allows, one a line, alternatives
# included, versions left out.
depends_names() {
  tr ',|' '\n\n' <<<"$1" | sed 's/(.*)//; s/:[a-z0-9]*$//; s/^ *//; s/ *$//' | sed '/^$/d'
}

declare -A package_of # edition -> .deb made by this run
declare -A name_of    # edition -> package name

check_package() {
  local build=$1 edition name other deb version
  build=$(cd "$build" && pwd) || { fail "no build folder $1"; return; }
  edition=$(cache_value "$build" PORUMEKA_EDITION)
  version=$(cache_value "$build" CMAKE_PROJECT_VERSION)
  case $edition in
    toned) name=porumeka other=porumeka-colour ;;
    colour) name=porumeka-colour other=porumeka ;;
    *) fail "$build has no edition in its cache"; return ;;
  esac
  current=$edition

  local out="$scratch/$edition"
  mkdir -p "$out"
  log "cpack -G DEB in $build"
  if ! (cd "$build" && cpack -G DEB -B "$out") >"$out/cpack.log" 2>&1; then
    sed 's/^/    /' "$out/cpack.log" >&2
    fail "cpack failed"
    return
  fi
  local debs=("$out"/*.deb)
  if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    fail "cpack made ${#debs[@]} packages: ${debs[*]}"
    return
  fi
  deb=${debs[0]}
  [ "$(basename "$deb")" = "${name}_${version}_${arch}.deb" ] ||
    fail "the package file is $(basename "$deb"), expected ${name}_${version}_${arch}.deb"
  package_of[$edition]=$deb
  name_of[$edition]=$name

  # Control fields.
  [ "$(field "$deb" Package)" = "$name" ] || fail "Package is '$(field "$deb" Package)', expected $name"
  [ "$(field "$deb" Version)" = "$version" ] || fail "Version is '$(field "$deb" Version)', expected $version"
  [ "$(field "$deb" Architecture)" = "$arch" ] || fail "Architecture is '$(field "$deb" Architecture)', expected $arch"
  [ "$(field "$deb" Conflicts)" = "$other" ] || fail "Conflicts is '$(field "$deb" Conflicts)', expected $other"
  [ "$(field "$deb" Replaces)" = "$other" ] || fail "Replaces is '$(field "$deb" Replaces)', expected $other"
  [ "$(field "$deb" Section)" = graphics ] || fail "Section is '$(field "$deb" Section)', expected graphics"
  local synopsis
  synopsis=$(field "$deb" Description | head -n1)
  ((${#synopsis} <= 80)) || fail "the synopsis is ${#synopsis} characters long, more than 80: $synopsis"
  [ -n "$(field "$deb" Maintainer)" ] || fail "no Maintainer"
  local depends
  depends=$(field "$deb" Depends)
  log "Depends: $depends"
  grep -Eq '(^|, )fonts-ipafont-gothic \| fonts-japanese-gothic(,|$)' <<<"$depends" ||
    fail "Depends lacks the Japanese font (fonts-ipafont-gothic | fonts-japanese-gothic)"
  grep -Eq '(^|, )qt6-wayland(,|$)' <<<"$depends" ||
    fail "Depends lacks Qt's Wayland platform (qt6-wayland), which tells a Wayland session without XWayland what it lacks"
  local lib
  for lib in libqt6widgets6 libqt6gui6 libqt6core6 libjpeg62-turbo libpng16-16 libwebp7 libwebpdemux2 libheif1 liblcms2-2 libc6 libstdc++6; do
    grep -Eq "(^|, )${lib//+/\\+} \(>= [^)]+\)(,|$)" <<<"$depends" ||
      fail "Depends lacks a computed, versioned $lib"
  done

  # Contents: exactly the expected files, and no folder that holds none.
  dpkg-deb -c "$deb" >"$out/contents" || { fail "dpkg-deb -c failed"; return; }
  awk '$1 !~ /^d/ { print $1, $2, $6 }' "$out/contents" | sort >"$out/files"
  expected_files "$name" | sort >"$out/files.expected"
  if ! diff -u "$out/files.expected" "$out/files" >"$out/files.diff"; then
    fail "the package does not hold exactly the expected files:"
    sed 's/^/    /' "$out/files.diff" >&2
  fi
  local dir
  awk '$1 ~ /^d/ { print $6 }' "$out/contents" | while read -r dir; do
    awk -v dir="$dir" 'index($3, dir) == 1 { found = 1 } END { exit !found }' "$out/files" || echo "$dir"
  done >"$out/empty-dirs"
  [ ! -s "$out/empty-dirs" ] || fail "folders that hold none of the files: $(tr '\n' ' ' <"$out/empty-dirs")"
  awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root") { print }' "$out/contents" >"$out/odd-dirs"
  [ ! -s "$out/odd-dirs" ] || fail "folders not root's 0755: $(cat "$out/odd-dirs")"

  local tree="$out/tree"
  dpkg-deb -x "$deb" "$tree" || { fail "dpkg-deb -x failed"; return; }
  local program="$tree/usr/bin/porumeka"
  if [ -f "$program" ]; then
    # The packaged program is this build's (stripping keeps the build id).
    local built_id packaged_id
    built_id=$(readelf -n "$build/app/porumeka" 2>/dev/null | sed -n 's/.*Build ID: *//p')
    packaged_id=$(readelf -n "$program" 2>/dev/null | sed -n 's/.*Build ID: *//p')
    [ -n "$built_id" ] && [ "$built_id" = "$packaged_id" ] ||
      fail "the packaged program (build id '$packaged_id') is not $build/app/porumeka ('$built_id')"
    readelf -S "$program" | grep -q '\.symtab' && fail "the packaged program is not stripped"
    readelf -d "$program" | grep -q 'FLAGS.*NOW' || fail "the packaged program is not bound at start (-z now)"
    readelf -lW "$program" | grep -q 'GNU_RELRO' || fail "the packaged program has no read-only relocations (-z relro)"
    readelf -h "$program" | grep -q 'DYN (' || fail "the packaged program is not position-independent"
    readelf -d "$program" | grep -Eq 'R(UN)?PATH' &&
      fail "the packaged program has a run path: $(readelf -d "$program" | grep -E 'R(UN)?PATH')"
    # Each library the program links is found on this system in a package
    # the package depends on: what dpkg-shlibdeps is there to ensure.
    local allowed needed path owner
    allowed=$(depends_names "$depends")
    for needed in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      path=$("$ldconfig" -p | awk -v lib="$needed" '$1 == lib { print $NF; exit }')
      if [ -z "$path" ]; then
        fail "the program links $needed, which this system does not have"
        continue
      fi
      owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -n1 | cut -d: -f1)
      [ -n "$owner" ] || owner=$(dpkg -S "$path" 2>/dev/null | head -n1 | cut -d: -f1)
      grep -qx "$owner" <<<"$allowed" ||
        fail "the program links $needed from package '$owner', which Depends does not name"
    done
  fi
  local entry validate
  for entry in porumeka porumeka-whole; do
    cmp -s "$tree/usr/share/applications/$entry.desktop" "$source_dir/packaging/$entry.desktop" ||
      fail "the packaged desktop entry is not packaging/$entry.desktop"
    if ! validate=$(desktop-file-validate "$tree/usr/share/applications/$entry.desktop" 2>&1) || [ -n "$validate" ]; then
      fail "desktop-file-validate $entry.desktop: $validate"
    fi
  done
  # The second entry frames the whole picture: the second way named in
  # both languages, its command porumeka-each --whole on the dropped files.
  local whole="$tree/usr/share/applications/porumeka-whole.desktop"
  grep -qx 'Name=Porumeka — whole picture' "$whole" && grep -qx 'Name\[ja\]=ポルメカ（全体）' "$whole" &&
    grep -qx 'Exec=porumeka-each --whole %F' "$whole" ||
    fail "porumeka-whole.desktop does not name the whole picture's way or run porumeka-each --whole %F"
  grep -q '^Exec=porumeka-each --whole %F$' "$tree/usr/share/nemo/actions/porumeka-whole.nemo_action" &&
    grep -q '^Exec=porumeka-each --whole %F$' "$tree/usr/share/file-manager/actions/porumeka-whole.desktop" &&
    [ "$(grep -c '^Exec=porumeka-each' "$tree/usr/share/kio/servicemenus/porumeka.desktop")" = 2 ] &&
    grep -q '^Exec=porumeka-each --whole %F$' "$tree/usr/share/kio/servicemenus/porumeka.desktop" ||
    fail "the file managers' entries do not offer the whole picture beside the centre"

  local page
  for page in porumeka porumeka-each; do
    gzip -dc "$tree/usr/share/man/man1/$page.1.gz" 2>/dev/null | cmp -s - "$source_dir/packaging/$page.1" ||
      fail "the packaged manual page does not unpack to packaging/$page.1"
  done
  cmp -s "$tree/usr/bin/porumeka-each" "$source_dir/app/porumeka-each" ||
    fail "the packaged porumeka-each is not app/porumeka-each"

  # What a desktop reads for its defaults.
  grep -iE '^[^#]*MimeType=' "$tree"/usr/share/applications/*.desktop >"$out/mime-keys" &&
    fail "the desktop entry lists file types: $(cat "$out/mime-keys")"
  [ ! -e "$tree/usr/lib/mime" ] || fail "the package ships mailcap entries: $(find "$tree/usr/lib/mime")"
  find "$tree" -name '*mimeapps.list' | grep -q . && fail "the package ships a mimeapps.list"
  check_defaults "$tree" "$out"

  # Lintian, as a distribution would run it. It warns that it is run as
  # root, which says nothing about the package.
  if ! lintian --fail-on error,warning "$deb" >"$out/lintian" 2>"$out/lintian.err" || [ -s "$out/lintian" ]; then
    fail "lintian: $(cat "$out/lintian" "$out/lintian.err")"
  fi
  lintian --pedantic -I --fail-on none "$deb" >"$out/lintian-pedantic" 2>/dev/null
  if [ -s "$out/lintian-pedantic" ]; then
    log "lintian --pedantic -I also says:"
    sed 's/^/    /' "$out/lintian-pedantic"
  else
    log "lintian: no error, no warning; --pedantic -I adds nothing"
  fi
  log "checked $(basename "$deb")"
  current=
}

for build in "$@"; do
  check_package "$build"
done

# A package that ships /usr/bin/porumeka under the other edition's name and
# declares nothing: what the real other package looks like to dpkg from our
# side.
stand_in() { # NAME -> prints the .deb
  local dir="$scratch/stand-in-$1"
  mkdir -p "$dir/DEBIAN" "$dir/usr/bin"
  printf '#!/bin/sh\n# stand-in\n' >"$dir/usr/bin/porumeka"
  chmod 755 "$dir/usr/bin/porumeka"
  printf 'Package: %s\nVersion: 0.1\nArchitecture: all\nMaintainer: Porumeka tests <tests@porumeka.example>\nDescription: stand-in for the other edition\n' "$1" >"$dir/DEBIAN/control"
  dpkg-deb --root-owner-group -b "$dir" "$dir.deb" >/dev/null && echo "$dir.deb"
}

# Installs FIRST, then SECOND into a fresh dpkg root; SECOND must remove
# FIRST and own /usr/bin/porumeka.
replacement() { # FIRST_DEB FIRST_NAME SECOND_DEB SECOND_NAME
  local root
  root=$(mktemp -d "$scratch/root.XXXXXX")
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
  : >"$root/var/lib/dpkg/status"
  if ! dpkg --root="$root" "${dpkg_root_options[@]}" -i "$1" >"$root.log" 2>&1; then
    sed 's/^/    /' "$root.log" >&2
    fail "dpkg could not install $2"
    return
  fi
  if ! dpkg --root="$root" "${dpkg_root_options[@]}" -i "$3" >>"$root.log" 2>&1; then
    sed 's/^/    /' "$root.log" >&2
    fail "dpkg could not install $4 over $2"
    return
  fi
  local states
  states=$(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Package} ${db:Status-Abbrev}\n' 2>/dev/null)
  grep -q "^$4 ii" <<<"$states" || fail "$4 is not installed after installing it over $2: $states"
  grep -q "^$2 ii" <<<"$states" && fail "$2 is still installed beside $4"
  dpkg-deb --fsys-tarfile "$3" | tar -xO ./usr/bin/porumeka | cmp -s - "$root/usr/bin/porumeka" ||
    fail "/usr/bin/porumeka is not $4's after installing it over $2"
  log "$4 replaces $2"
}

if [ -n "${package_of[toned]:-}" ] && [ -n "${package_of[colour]:-}" ]; then
  replacement "${package_of[toned]}" porumeka "${package_of[colour]}" porumeka-colour
  replacement "${package_of[colour]}" porumeka-colour "${package_of[toned]}" porumeka
else
  for edition in "${!package_of[@]}"; do
    name=${name_of[$edition]}
    case $name in porumeka) other=porumeka-colour ;; *) other=porumeka ;; esac
    if deb=$(stand_in "$other"); then
      replacement "$deb" "$other" "${package_of[$edition]}" "$name"
    else
      fail "could not make a stand-in for $other"
    fi
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "check-packages: $failures failure(s)" >&2
  exit 1
fi
echo "check-packages: passed"
