#!/usr/bin/env bash
# Started as from the menu of a Wayland session that has no XWayland
# (WAYLAND_DISPLAY set, DISPLAY not, QT_QPA_PLATFORM not): the user sees a
# box that says Porumeka needs XWayland and names the package, shown by
# the Wayland compositor, and the same in one line on standard error;
# nothing is saved. The compositor is Weston on its headless back end, in a
# runtime folder of its own; what it shows is grabbed with its
# screenshooter (which --debug allows) and kept with the artifacts. The
# headless back end has no input to answer the box with, so the run is
# ended by its process id.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

for tool in weston weston-screenshooter compare; do
  if ! command -v "$tool" >/dev/null; then
    echo "wayland-only: $tool is not installed (tools/setup-debian.sh installs it)" >&2
    [ -n "${CI:-}" ] && exit 1
    exit 77
  fi
done
if [ ! -e "$(qtpaths6 --plugin-dir 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)/platforms/libqwayland-generic.so" ] &&
  ! ls /usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so >/dev/null 2>&1; then
  echo "wayland-only: Qt's Wayland platform is not installed (qt6-wayland; tools/setup-debian.sh installs it)" >&2
  [ -n "${CI:-}" ] && exit 1
  exit 77
fi

folder="$work/pictures"
mkdir -p "$folder"
picture="$folder/640x480.jpg"
make_picture "$picture" 640x480

runtime="$work/wayland-run"
mkdir -p "$runtime"
chmod 700 "$runtime"
socket=porumeka-wayland
wayland=(env -u DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket")
env -u DISPLAY XDG_RUNTIME_DIR="$runtime" weston --backend=headless-backend.so --use-pixman --debug \
  --socket="$socket" --width=1024 --height=768 --idle-time=0 >"$work/weston.log" 2>&1 </dev/null &
started_pids+=($!)
for _ in $(seq 100); do
  [ -S "$runtime/$socket" ] && break
  sleep 0.1
done
[ -S "$runtime/$socket" ] || fail "weston did not start: $(cat "$work/weston.log")"

# The screen as Weston shows it, into OUT.png.
grab() { # OUT
  local shot
  mkdir -p "$work/shots"
  (cd "$work/shots" && rm -f ./*.png && "${wayland[@]}" weston-screenshooter >>"$work/screenshooter.log" 2>&1)
  shot=$(ls "$work/shots"/*.png 2>/dev/null | head -n1)
  [ -n "$shot" ] || fail "weston-screenshooter grabbed nothing: $(cat "$work/screenshooter.log")"
  mv "$shot" "$1"
}

# Weston's own shell takes a moment to draw its panel and background.
sleep 2
grab "$work/desktop.png"

"${wayland[@]}" "$PORUMEKA" "$picture" >"$work/out" 2>"$work/err" </dev/null &
program_pid=$!
started_pids+=("$program_pid")

# The box is up when the screen has changed over a box's area and stays so.
changed=0
for _ in $(seq 60); do
  sleep 0.5
  kill -0 "$program_pid" 2>/dev/null || fail "the program ended without showing anything: $(cat "$work/err")"
  grab "$work/box.png"
  changed=$(compare -metric AE "$work/desktop.png" "$work/box.png" null: 2>&1 | cut -d' ' -f1)
  [ "${changed%.*}" -gt 40000 ] 2>/dev/null && break
done
artifact_file() { [ -n "${E2E_ARTIFACTS:-}" ] && mkdir -p "$E2E_ARTIFACTS" && cp "$1" "$E2E_ARTIFACTS/$test_name-$(basename "$1")"; }
artifact_file "$work/box.png"
[ "${changed%.*}" -gt 40000 ] 2>/dev/null || fail "no box on the Wayland screen ($changed pixels changed)"
log "a box came up on the Wayland screen ($changed pixels changed)"

grep -q 'Porumeka needs an X11 display (or XWayland): .*install xwayland' "$work/err" ||
  fail "standard error does not say what to install: $(cat "$work/err")"

kill "$program_pid"
wait "$program_pid" 2>/dev/null
program_pid=
[ "$(ls -A "$folder")" = 640x480.jpg ] || fail "the folder now holds $(ls -A "$folder")"
log "passed"
