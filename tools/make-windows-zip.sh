#!/usr/bin/env bash
# Makes the Windows release in the build folder: porumeka-windows-<version>.zip,
# the portable copy, holding toned/ and colour/ (porumeka.exe and
# porumeka-each.exe, stripped), a short read-me in Japanese and English
# and the notices of the libraries linked in (THIRD-PARTY-NOTICES.txt,
# tools/make-windows-notices.sh); and one installer per edition, porumeka-<version>-toned.msi and
# porumeka-<version>-colour.msi (tools/make-windows-installer.sh), which
# install the same files with the read-me and the notices. Builds both editions first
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
  1. BMP、JPEG、PNG、WebP、HEIC、AVIF の画像ファイルを porumeka.exe の
     アイコンの上にドロップします。複数の画像は porumeka-each.exe の上にドロップすると、
     一枚ずつ順に額縁に入れます。
  2. 画像の中央が木の額縁に入ったウィンドウが画面の端から中央へ滑り込み、
     額縁ごとの画像が元の画像と同じフォルダに「ポルメカ ～ 元の名前.jpg」
     として保存されます。Enter キーか OK で終わります。画像なしで起動すると
     案内が表示されます。

  toned\\   暖かい単色調に染めて額縁に入れます。
  colour\\  色はそのままで額縁に入れます。

インストーラー (porumeka-$version-toned.msi / porumeka-$version-colour.msi)
  管理者権限なしで、使っているユーザーだけにインストールします
  (%LOCALAPPDATA%\\Programs\\Porumeka)。スタート メニューの「ポルメカ」、
  デスクトップの「ポルメカ」(画像をドロップ)、「送る」メニューの「ポルメカ」、
  .bmp .jpg .jpeg .png .webp .heic .heif .avif の右クリック メニューの
  「ポルメカで額装」ができます。画像の全体を額縁に入れる「ポルメカ（全体）」と
  「ポルメカで額装（全体）」もできます。既定のアプリやファイルの関連付けは
  変えません。二つの版はどちらか一方だけが入ります。
  削除: 設定 → アプリ → インストールされているアプリ → 「ポルメカ」→
  アンインストール。作ったファイル、ショートカット、レジストリはすべて
  消えます。

この zip 版はインストール不要です。Windows 10 と 11 で、ほかのファイルなしで
動きます。フォルダーを消せば削除できます。

プログラムに組み込んだライブラリとそのライセンス: THIRD-PARTY-NOTICES.txt

Porumeka $version for Windows

How to use it
  1. Drop a BMP, JPEG, PNG, WebP, HEIC or AVIF picture onto porumeka.exe.
     Drop several onto porumeka-each.exe to frame them one after the other.
  2. A window with the picture's centre in a wooden frame slides in from an
     edge of the screen to its centre, and the framed picture is saved beside
     the original as "ポルメカ ～ <original name>.jpg". Press Return or click
     OK to end. Started without a picture, it tells you what to do.

  toned\\   frames the picture in a warm one-tone tint.
  colour\\  frames the picture in its own colours.

The installers (porumeka-$version-toned.msi, porumeka-$version-colour.msi)
  install for you alone, without administrator rights
  (%LOCALAPPDATA%\\Programs\\Porumeka): "ポルメカ" in the Start menu, on the
  desktop (drop pictures onto it) and in Send to, and "ポルメカで額装" in the
  right-click menu of .bmp, .jpg, .jpeg, .png, .webp, .heic, .heif and
  .avif files; "ポルメカ（全体）" and "ポルメカで額装（全体）" beside them
  frame the whole picture instead of its centre. No default program and no file association is changed.
  Either edition replaces the other.
  To remove: Settings > Apps > Installed apps > "ポルメカ" > Uninstall.
  Every file, shortcut and registry key it made goes.

This zip needs no installing: it runs on Windows 10 and 11 on its own, no
other files. Delete the folder to remove it.

The libraries inside the programs and their licences:
THIRD-PARTY-NOTICES.txt.
TEXT
} >"$stage/README.txt"
bash tools/make-windows-notices.sh "$stage/THIRD-PARTY-NOTICES.txt"

# A fixed time stamp, so that the same build makes the same zip.
find "$stage" -exec touch -d '2026-01-01 00:00:00' {} +
(cd "$stage" && TZ=UTC zip -X -q "$zip_file" README.txt THIRD-PARTY-NOTICES.txt toned/porumeka.exe toned/porumeka-each.exe \
  colour/porumeka.exe colour/porumeka-each.exe)
echo "make-windows-zip: $zip_file"
unzip -l "$zip_file"

for edition in toned colour; do
  bash tools/make-windows-installer.sh "$edition" "$stage" "$root/$build_root/porumeka-$version-$edition.msi"
done
