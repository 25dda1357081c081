#!/usr/bin/env bash
# Builds the toned edition and frames the bundled sample picture with it.
#
#   bash tools/run-sample.sh
#
# The picture is copied to out/sample/ first, and the framed file lands
# beside that copy. With a display the program runs on it as a user would
# see it: answer its message box yourself. Without one it runs on a private
# virtual X server, the message box is answered for you and a screenshot of
# the moment is kept in out/sample/screen.png. Either way the script prints
# where the framed file went, and fails when there is none.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

if [ "${1:-}" = --on-virtual-display ]; then
  # Second half of a run without a display, under with-xvfb.sh. Searches
  # and focus requests fail while the windows are not there yet: every
  # outcome is looked at here.
  set +e
  program=$2 picture=$3 output=$4 screenshot=$5
  "$program" "$picture" </dev/null &
  pid=$!
  box=
  for _ in $(seq 600); do
    box=$(xdotool search --onlyvisible --name '^ポルメカ$' 2>/dev/null | head -n1 || true)
    [ -n "$box" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ -z "$box" ]; then
    echo "run-sample: no message from the program within 30 s" >&2
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    exit 1
  fi
  # The framed window is at rest while its message is up; the box gets a
  # moment to draw itself.
  sleep 0.5
  if command -v import >/dev/null; then
    import -silent -window root "$screenshot" 2>/dev/null
  fi
  # Answer it as the keyboard would: give it the focus, press Return.
  for _ in $(seq 40); do
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$box" ] && break
    xdotool windowfocus "$box" 2>/dev/null
    sleep 0.05
  done
  xdotool key Return || true
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    # The box was an error box: the program stays until its window closes.
    echo "run-sample: the program did not end after its message; stopping it" >&2
    kill "$pid"
    wait "$pid" 2>/dev/null
    exit 1
  fi
  wait "$pid"
  exit
fi

bash tools/setup-debian.sh

echo "== building the toned edition in build/toned"
cmake --preset toned
cmake --build --preset toned --target porumeka -j"$(nproc)"
program="$root/build/toned/app/porumeka"
[ -x "$program" ] || { echo "run-sample: no program at $program" >&2; exit 1; }

work="$root/out/sample"
mkdir -p "$work"
picture="$work/sample.jpg"
output="$work/ポルメカ ～ sample.jpg"
cp samples/sample.jpg "$picture"
rm -f "$output" "$work/screen.png"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  echo "== running Porumeka on your display; answer its message to finish"
  "$program" "$picture"
else
  echo "== no display: running Porumeka on a private virtual X server"
  bash tests/e2e/with-xvfb.sh -- \
    bash "$root/tools/run-sample.sh" --on-virtual-display "$program" "$picture" "$output" "$work/screen.png"
fi

if [ ! -f "$output" ]; then
  echo "run-sample: the program wrote no framed file ($output)" >&2
  exit 1
fi
echo "run-sample: the framed picture is $output"
[ -f "$work/screen.png" ] && echo "run-sample: a screenshot of the window at rest is $work/screen.png"
exit 0
