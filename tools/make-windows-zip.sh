#!/usr/bin/env bash
# Makes the Windows release in the build folder: porumeka-windows-<version>.zip,
# the portable copy, holding toned/ and colour/ (porumeka.exe and
# porumeka-each.exe, stripped) and a short read-me in Japanese and
# English; and one installer per edition, porumeka-<version>-toned.msi and
# porumeka-<version>-colour.msi (tools/make-windows-installer.sh), which
# install the same files with the read-me. Builds both editions first
# (tools/build-windows.sh; installs what is missing, as root).
#
#   bash tools/make-windows-zip.sh
#
# Each executable must stand alone on a bare Windows 10 or 11: the zip is
# refused when one imports a DLL beyond Windows' own.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build_root=build
triplet=x86_64-w64-mingw32

bash tools/setup-debian.sh
bash tools/build-windows.sh

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build_root/windows-toned/CMakeCache.txt")
stage="$build_root/windows-zip"
zip_file="$root/$build_root/porumeka-windows-$version.zip"
rm -rf "$stage" "$zip_file"
mkdir -p "$stage/toned" "$stage/colour"

# Windows' own DLLs, which every Windows 10 and 11 has.
allowed='^(kernel32|user32|gdi32|shell32|advapi32|comctl32|comdlg32|ole32|msvcrt|ws2_32)\.dll$'
for edition in toned colour; do
  for program in porumeka porumeka-each; do
    exe="$build_root/windows-$edition/app/$program.exe"
    "$triplet-strip" -o "$stage/$edition/$program.exe" "$exe"
    imports=$("$triplet-objdump" -p "$stage/$edition/$program.exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z')
    foreign=$(grep -Ev "$allowed" <<<"$imports" || true)
    if [ -n "$foreign" ]; then
      echo "make-windows-zip: $edition/$program.exe needs DLLs beyond Windows' own: $foreign" >&2
      exit 1
    fi
  done
done

# Plain text with Windows line ends and a byte-order mark, so that every
# Notepad shows the Japanese.
{
  printf '\xef\xbb\xbf'
  sed 's/$/\r/' <<TEXT
ポルメカ $version (Windows 版)

使い方
  1. この zip をどこかのフォルダに展開します。
  2. BMP または JPEG の画像ファイルを porumeka.exe のアイコン（または
     デスクトップに作ったショートカット）の上にドロップします。
  3. 画像の中央が木の額縁に入ったウィンドウが画面の端から中央へ滑り込み、
     額縁ごとの画像が元の画像と同じフォルダに「ポルメカ ～ 元の名前.jpg」
     として保存されます。画像なしで起動すると案内が表示されます。

  toned\\porumeka.exe   暖かい単色調に染めて額縁に入れます。
  colour\\porumeka.exe  色はそのままで額縁に入れます。

インストールは不要です。Windows 10 と 11 で、ほかのファイルなしで動きます。

Porumeka $version for Windows

How to use it
  1. Unzip this file into a folder of your choice.
  2. Drop a BMP or JPEG picture onto porumeka.exe (or onto a shortcut to it,
     on the desktop for instance).
  3. A window with the picture's centre in a wooden frame slides in from an
     edge of the screen to its centre, and the framed picture is saved beside
     the original as "ポルメカ ～ <original name>.jpg". Started without a
     picture, it tells you what to do.

  toned\\porumeka.exe   frames the picture in a warm one-tone tint.
  colour\\porumeka.exe  frames the picture in its own colours.

Nothing to install: it runs on Windows 10 and 11 on its own, no other files.
TEXT
} >"$stage/README.txt"

# A fixed time stamp, so that the same build makes the same zip.
find "$stage" -exec touch -d '2026-01-01 00:00:00' {} +
(cd "$stage" && TZ=UTC zip -X -q "$zip_file" README.txt toned/porumeka.exe toned/porumeka-each.exe \
  colour/porumeka.exe colour/porumeka-each.exe)
echo "make-windows-zip: $zip_file"
unzip -l "$zip_file"

for edition in toned colour; do
  bash tools/make-windows-installer.sh "$edition" "$stage" "$root/$build_root/porumeka-$version-$edition.msi"
done
