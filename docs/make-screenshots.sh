#!/usr/bin/env bash
# Remakes the README's pictures from runs of the toned edition on the
# bundled sample picture, on a private virtual X server with a window
# manager:
#
#   docs/screenshot-window.png  the framed window at rest once it has
#                               saved, with the window manager's title bar,
#                               cropped to the window
#   docs/saved-sample.jpg       the file that run saved beside the picture
#   docs/screenshot-window-whole.png, docs/saved-sample-whole.jpg
#                               the same framing the whole picture
#                               (PORUMEKA_FRAMING=whole)
#
#   bash docs/make-screenshots.sh [BUILD_DIR]
#
# BUILD_DIR (default build/toned) is configured as the toned edition and the
# program built there if it is not yet. Needs what tools/setup-debian.sh
# installs (Xvfb, openbox, xdotool, faketime, ImageMagick).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --on-virtual-display ]; then
  # Second half, under with-xvfb.sh --wm.
  program=$2 picture=$3 output=$4 window_png=$5 framing=${6:-}
  # Minute 45: the window comes in from the left, the same way every time.
  PORUMEKA_FRAMING=$framing FAKETIME_DONT_FAKE_MONOTONIC=1 TZ=UTC faketime -f "@2026-01-01 10:45:00" \
    "$program" "$picture" </dev/null >"$E2E_SCRATCH/program.log" 2>&1 &
  pid=$!
  stop() {
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  }
  trap stop EXIT
  main='' box=
  for _ in $(seq 600); do
    [ -n "$main" ] || main=$(xdotool search --onlyvisible --name '^ポルメカ！$' 2>/dev/null | head -n1 || true)
    box=$(xdotool search --onlyvisible --name '^ポルメカ$' 2>/dev/null | head -n1 || true)
    [ -n "$box" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$main" ] || [ -z "$box" ]; then
    echo "make-screenshots: the program showed no framed window and saved-message:" >&2
    cat "$E2E_SCRATCH/program.log" >&2
    exit 1
  fi
  # Let the box finish drawing, then take the screen as it looks (xwd -root
  # shows the box black here; import reads what is on the screen).
  sleep 1
  read -r left top width height < <(xwininfo -id "$main" | awk '
    /Absolute upper-left X:/ {x=$NF} /Absolute upper-left Y:/ {y=$NF}
    /^  Width:/ {w=$NF} /^  Height:/ {h=$NF}
    END { print x, y, w, h }')
  # The window manager's frame belongs to the window.
  read -r fl fr ft fb < <(xprop -id "$main" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ' | tr ',' ' ')
  fl=${fl:-0} fr=${fr:-0} ft=${ft:-0} fb=${fb:-0}
  /usr/bin/import -window root "$E2E_SCRATCH/screen.png"
  /usr/bin/convert "$E2E_SCRATCH/screen.png" \
    -crop "$((width + fl + fr))x$((height + ft + fb))+$((left - fl))+$((top - ft))" +repage \
    -strip "$window_png"
  # Answer the saved-message as the keyboard would.
  for _ in $(seq 40); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$box" ] && break
    xdotool windowfocus "$box" 2>/dev/null || true
    sleep 0.05
  done
  xdotool key Return
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -f "$output" ] || { echo "make-screenshots: no framed file $output" >&2; exit 1; }
  exit 0
fi

build=${1:-build/toned}
case $build in /*) ;; *) build="$root/$build" ;; esac
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DPORUMEKA_EDITION=toned
fi
edition=$(sed -n 's/^PORUMEKA_EDITION:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ "$edition" != toned ]; then
  echo "make-screenshots: $build is the $edition edition; the README shows the toned one" >&2
  exit 1
fi
cmake --build "$build" --target porumeka -j"$(nproc)"

work=$(mktemp -d "${TMPDIR:-/tmp}/porumeka-screenshots.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$root/samples/sample.jpg" "$work/sample.jpg"
output="$work/ポルメカ ～ sample.jpg"

mkdir -p "$root/docs"
for framing in centre whole; do
  suffix=
  [ "$framing" = whole ] && suffix=-whole
  rm -f "$output"
  bash "$root/tests/e2e/with-xvfb.sh" --wm --screen 1024x768 -- \
    bash "$root/docs/make-screenshots.sh" --on-virtual-display \
    "$build/app/porumeka" "$work/sample.jpg" "$output" "$work/window.png" "$framing"
  cp "$output" "$root/docs/saved-sample$suffix.jpg"
  cp "$work/window.png" "$root/docs/screenshot-window$suffix.png"
  ls -l "$root/docs/screenshot-window$suffix.png" "$root/docs/saved-sample$suffix.jpg"
done
