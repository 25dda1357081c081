#!/usr/bin/env bash
# How soon the window appears: the real program started on a 24 MP JPEG
# under a private virtual X server, timed from just before its start to the
# first pixels of its window on the screen (map-timer: the window is mapped
# parked off the screen, override-redirect, and shows at the first step of
# its slide), against djpeg decoding the same file (process start to exit,
# output thrown away). Medians of ROUNDS runs each. The program's start-up
# alone shows in its time on the small bundled sample, and djpeg -bmp,
# which holds the whole picture as the program does, shows what touching
# the picture's fresh memory costs on this machine. The sample's runs go on
# to the end of the slide: from the saved-message's map to its first pixels
# on the screen. Given the build folder of another version of the program
# (BASELINE, e.g. one built from main), its window is timed in the same
# rounds and the ratio printed. WM names a window manager to run them under
# (with-xvfb.sh --wm).
#
#   bench/window-appears.sh BUILD_DIR [ROUNDS] [BASELINE]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: window-appears.sh BUILD_DIR [ROUNDS]}" && pwd)
rounds=${2:-5}
baseline=${3:+$(cd "$3" && pwd)}
program=$build/app/porumeka
timer=$build/bench/map-timer
bench=$build/bench/porumeka_bench
for tool in "$program" "$timer" "$bench" djpeg; do
  command -v "$tool" >/dev/null || { echo "window-appears: $tool is missing" >&2; exit 1; }
done

if [ -z "${WINDOW_APPEARS_INNER:-}" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/porumeka-window-appears.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  echo "Making the pictures ..."
  "$bench" --make-pictures "$work"
  WINDOW_APPEARS_INNER=$work bash "$here/../tests/e2e/with-xvfb.sh" ${WM:+--wm="$WM"} -- \
    bash "$0" "$build" "$rounds" ${baseline:+"$baseline"}
  exit
fi

# On the virtual display from here on.
work=$WINDOW_APPEARS_INNER
jpeg=$work/colour-24MP.jpg
sample=$here/../samples/sample.jpg
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Milliseconds from start to exit of a command.
elapsed() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo "$(( (end - start) / 100000 ))" | awk '{ print $1 / 10 }'
}

: >"$work/mapped"
: >"$work/small"
: >"$work/decode"
: >"$work/decode-bmp"
: >"$work/baseline"
cp "$sample" "$work/sample.jpg"
: >"$work/box"
# seen FILE: the window's first pixels on the screen, from map-timer's
# lines in FILE.
seen() { awk '$1 == "seen" { print $2 }' "$1"; }
# Started at a quarter to the hour, the window comes from the left, where
# its first step already shows its edge: the program's clock is moved
# there with libfaketime (its timers keep the real clock).
faked=()
for library in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  [ -e "$library" ] && faked=(env "LD_PRELOAD=$library" "FAKETIME=@2026-01-01 10:45:00" FAKETIME_DONT_FAKE_MONOTONIC=1 TZ=UTC) && break
done
[ "${#faked[@]}" -gt 0 ] || { echo "window-appears: libfaketime is missing" >&2; exit 1; }
for ((i = 0; i < rounds; i++)); do
  # The program saves its snapshot beside the picture only at the end of
  # the slide, long after the window is first seen and the timer has ended
  # it.
  "$timer" 'ポルメカ！' "${faked[@]}" "$program" "$jpeg" >"$work/run"
  seen "$work/run" >>"$work/mapped"
  elapsed djpeg -dct float -outfile /dev/null "$jpeg" >>"$work/decode"
  rm -f "$work"/ポルメカ*
  "$timer" --box 'ポルメカ' 'ポルメカ！' "${faked[@]}" "$program" "$work/sample.jpg" >"$work/run"
  seen "$work/run" >>"$work/small"
  awk '$1 == "box-mapped" { m = $2 } $1 == "box-seen" { print $2 - m }' "$work/run" >>"$work/box"
  elapsed djpeg -dct float -bmp -outfile /dev/null "$jpeg" >>"$work/decode-bmp"
  if [ -n "$baseline" ]; then
    "$timer" 'ポルメカ！' "${faked[@]}" "$baseline/app/porumeka" "$jpeg" >"$work/run"
    seen "$work/run" >>"$work/baseline"
  fi
done
for f in mapped decode small box decode-bmp ${baseline:+baseline}; do
  echo "  $f (ms): $(tr '\n' ' ' <"$work/$f")"
done
mapped=$(median <"$work/mapped")
decode=$(median <"$work/decode")
small=$(median <"$work/small")
bmp=$(median <"$work/decode-bmp")
box=$(median <"$work/box")
awk -v m="$mapped" -v d="$decode" -v s="$small" -v b="$bmp" -v x="$box" 'BEGIN {
  printf "window  24 MP colour JPEG: on the screen %.0f ms after start; djpeg decode %.0f ms; difference %+.0f ms (goal <= +100 ms: %s)\n", m, d, m - d, (m - d <= 100) ? "met" : "MISSED"
  printf "window  start-up alone (the small sample): on the screen %.0f ms after start\n", s
  printf "window  the saved-message: on the screen %.0f ms after its map\n", x
  printf "window  djpeg -bmp, holding the whole picture: %.0f ms\n", b }'
if [ -n "$baseline" ]; then
  base=$(median <"$work/baseline")
  awk -v m="$mapped" -v b="$base" 'BEGIN {
    printf "window  24 MP colour JPEG against the baseline build: on the screen %.0f ms against %.0f ms, ratio %.2f (goal <= 0.60: %s)\n", m, b, m / b, (m / b <= 0.6) ? "met" : "MISSED" }'
fi
