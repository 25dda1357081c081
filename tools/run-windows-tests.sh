#!/usr/bin/env bash
# Builds both editions of the Windows program with the mingw-w64 cross
# compiler and the zip of them (tools/make-windows-zip.sh), and tests them
# under Wine: the unit tests as console programs, then the real
# porumeka.exe on private virtual X servers (tests/windows/), checked
# against the Linux edition of the same edition.
#
#   bash tools/run-windows-tests.sh
#
# Builds in build/windows-toned and build/windows-colour (the presets of
# those names) beside libjpeg-turbo, built once into
# build/windows-libjpeg-turbo, and zlib, libpng and libwebp, built once into
# build/windows-png-webp; the window tests take the Linux builds in
# build/toned and build/colour (built here when missing). One Wine prefix
# serves the whole run. Exits non-zero when a build or any test fails.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build_root=build
jobs=${JOBS:-$(nproc)}
started=$SECONDS

bash tools/setup-debian.sh

for edition in toned colour; do
  if [ ! -x "$build_root/$edition/app/porumeka" ]; then
    echo "== building the Linux $edition edition in $build_root/$edition (the window tests' reference)"
    cmake --preset "$edition"
    cmake --build --preset "$edition" -j"$jobs"
  fi
done
# Both Windows editions and the zip made of them, which checks that each
# program needs no DLL beyond Windows' own.
JOBS=$jobs bash tools/make-windows-zip.sh
echo "run-windows-tests: built in $((SECONDS - started)) s"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build_root/windows-toned/CMakeCache.txt")

# Each executable carries the Debian source packages its libraries were
# built from: the very releases the Linux edition links.
for edition in toned colour; do
  built=$(strings -el "$build_root/windows-$edition/app/porumeka.exe" | sed -n 's/^Debian source packages: //p')
  for entry in libjpeg-turbo:libjpeg62-turbo zlib:zlib1g libpng1.6:libpng16-16 libwebp:libwebp7 \
    lcms2:liblcms2-2 libde265:libde265-0 dav1d:libdav1d6 libheif:libheif1; do
    linux_version=$(dpkg-query -W -f='${source:Version}' "${entry#*:}")
    linux="${entry%%:*}=$linux_version"
    if ! grep -qwF -- "$linux" <<<"$built"; then
      echo "run-windows-tests: windows-$edition/porumeka.exe is built from \"$built\", not from the Linux edition's $linux" >&2
      exit 1
    fi
    # The notices that travel with it are those of that very release.
    if ! grep -qF -- "Debian source package ${entry%%:*} $linux_version"$'\r' "$build_root/windows-zip/THIRD-PARTY-NOTICES.txt"; then
      echo "run-windows-tests: THIRD-PARTY-NOTICES.txt has no notice of ${entry%%:*} $linux_version" >&2
      exit 1
    fi
  done
  echo "run-windows-tests: windows-$edition/porumeka.exe is built from the Linux edition's releases: $built"
done

wine_dir="$root/$build_root/windows-wine"
echo "== making the Wine prefix in $wine_dir"
prefix_started=$SECONDS
bash tools/wine-run.sh --setup "$wine_dir"
echo "run-windows-tests: the prefix took $((SECONDS - prefix_started)) s"
tests_started=$SECONDS
trap 'bash "$root/tools/wine-run.sh" --stop "$wine_dir"' EXIT

failed=()
for edition in toned colour; do
  echo "== unit tests of the Windows $edition edition under Wine"
  # The prefix is made above, once for the run: the tests' own set-up and
  # clean-up are left out.
  if ! ctest --test-dir "$build_root/windows-$edition" --output-on-failure -j"${TEST_JOBS:-$jobs}" \
    -E '^wine[.](setup|stop)$' --fixture-exclude-setup wine --fixture-exclude-cleanup wine </dev/null; then
    failed+=("windows-$edition unit tests")
  fi
done

# The window tests, one at a time: they share the prefix. Each one's output
# is kept in a log of its own, whose end is repeated at the end of the run
# when the test fails.
window_logs="$root/$build_root/windows-logs"
rm -rf "$window_logs"
mkdir -p "$window_logs"
failed_logs=()
window_tests_run=0
window_test() { # edition script [argument]...   (the screen: SCREEN=WxH)
  local edition=$1 script=$2 linux="$root/$build_root/$1"
  shift 2
  local base log
  base=$(sed -n 's/^PORUMEKA_INFO_BASE_URL:[A-Z]*=//p' "$linux/CMakeCache.txt")
  window_tests_run=$((window_tests_run + 1))
  log="$window_logs/$window_tests_run-$edition-$script.log"
  echo "== windows-$edition: $script $*"
  if ! PORUMEKA_EXE="$root/$build_root/windows-$edition/app/porumeka.exe" \
    PORUMEKA_WINE_DIR="$wine_dir" \
    PORUMEKA="$linux/app/porumeka" X11PROBE="$linux/tests/x11probe" \
    MAKE_SAMPLE="$linux/tools/make-sample" PICTURE_DUMP="$linux/tools/picture-dump/picture-dump" \
    EDITION="$edition" INFO_BASE="$base" \
    PORUMEKA_MSI="$root/$build_root/porumeka-$version-$edition.msi" PORUMEKA_STAGE="$root/$build_root/windows-zip" \
    DPI_SCREENSHOTS="$window_logs" \
    bash tests/e2e/with-xvfb.sh --screen "${SCREEN:-1024x768}" -- bash "tests/windows/$script.sh" "$@" </dev/null 2>&1 | tee "$log"; then
    failed+=("windows-$edition $script $*")
    failed_logs+=("$log")
  fi
}
for edition in toned colour; do
  for answer in yes no escape close-box; do
    window_test "$edition" no-arguments "$answer"
  done
  # Every side, BMP and JPEG, folders with blanks and Japanese names (ソ
  # ends in the byte of '\' in code page 932), a path given quoted and one
  # given in two pieces.
  window_test "$edition" picture-run --minute 45 --picture 640x480.jpg
  window_test "$edition" picture-run --minute 15 --picture 480x640.bmp --folder 写真
  window_test "$edition" picture-run --minute 0 --picture 800x600.jpg --folder "my pictures" --split
  window_test "$edition" picture-run --minute 30 --picture 300x200.jpg --folder "ソ 表"
  # HEIC and AVIF, through the libheif, libde265 and dav1d built for it:
  # the saved file is again the Linux edition's.
  window_test "$edition" picture-run --minute 50 --picture 640x480.heic
  window_test "$edition" picture-run --minute 20 --picture 500x700.avif --folder 写真
  window_test "$edition" error-boxes save-failure
  window_test "$edition" error-boxes unreadable-jpeg
done
# The boxes are the same in both editions.
window_test toned error-boxes long-path
# The installer: installed silently, Send to and the right-click verb with
# three pictures each, the other edition's installed over it in its place,
# uninstalled without a trace; the editions' installers differ only in the
# program they carry.
PORUMEKA_OTHER_MSI="$root/$build_root/porumeka-$version-colour.msi" \
  PORUMEKA_OTHER_EXE="$root/$build_root/windows-zip/colour/porumeka.exe" window_test toned installer
# A screen of 150 % and 200 %: the layout scaled, sharp, saved as shown.
SCREEN=1920x1440 window_test colour dpi --dpi 144
SCREEN=1920x1440 window_test colour dpi --dpi 192

echo "run-windows-tests: the tests took $((SECONDS - tests_started)) s, the whole run $((SECONDS - started)) s"
if [ "${#failed[@]}" -ne 0 ]; then
  for log in "${failed_logs[@]}"; do
    echo "== the end of $log"
    tail -n 40 "$log"
  done
  printf 'run-windows-tests: failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "run-windows-tests: both Windows editions passed"
