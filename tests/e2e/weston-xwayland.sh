#!/usr/bin/env bash
# A run under Weston's own desktop with XWayland, as Debian 12's Weston 10
# gives it: the window slides in over XWayland, is saved, and the
# saved-message stands over it; answered, the program ends with status 0,
# and Weston is still running (its desktop shell used to crash as the box
# was mapped, taking Weston down). Weston runs on its headless back end in
# a runtime folder of its own; its screen is grabbed with its screenshooter
# (which --debug allows) and kept with the artifacts. The headless back end
# has no input, so the box is answered with a key event sent to it.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

for tool in weston weston-screenshooter Xwayland xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "weston-xwayland: $tool is not installed (tools/setup-debian.sh installs it)" >&2
    [ -n "${CI:-}" ] && exit 1
    exit 77
  fi
done

folder="$work/pictures"
mkdir -p "$folder"
chmod 755 "$folder"
picture="$folder/640x480.jpg"
make_picture "$picture" 640x480
output="$folder/ポルメカ ～ 640x480.jpg"

runtime="$work/wayland-run"
mkdir -p "$runtime"
chmod 700 "$runtime"
socket=porumeka-weston
env -u DISPLAY XDG_RUNTIME_DIR="$runtime" weston --backend=headless-backend.so --use-pixman --debug --xwayland \
  --socket="$socket" --width=1280 --height=800 --idle-time=0 >"$work/weston.log" 2>&1 </dev/null &
weston_pid=$!
started_pids+=("$weston_pid")
display=
for _ in $(seq 150); do
  display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log" | head -n1)
  [ -n "$display" ] && break
  kill -0 "$weston_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$display" ] || fail "weston did not start XWayland: $(tail -n 20 "$work/weston.log")"
on_x() { env DISPLAY="$display" XDG_RUNTIME_DIR="$runtime" "$@"; }

fake_clock "@2026-01-01 10:45:00"
PROGRAM_ENV+=(DISPLAY="$display" XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=$socket FAKETIME_DONT_FAKE_MONOTONIC=1 TZ=UTC)
start_program "$picture"

box=
deadline=$((SECONDS + WAIT_LIMIT))
while ((SECONDS < deadline)); do
  box=$(on_x xdotool search --onlyvisible --name "^$APP_TITLE\$" 2>/dev/null | head -n1)
  [ -n "$box" ] && break
  program_running || fail "the program ended before the saved-message: status $(wait "$program_pid"; echo $?)"
  kill -0 "$weston_pid" 2>/dev/null || fail "weston ended before the saved-message: $(tail -n 20 "$work/weston.log")"
  sleep 0.1
done
[ -n "$box" ] || fail "no saved-message within ${WAIT_LIMIT}s"
# The shell crashed within a moment of the box's map.
sleep 2
kill -0 "$weston_pid" 2>/dev/null || fail "weston ended once the saved-message was mapped: $(tail -n 20 "$work/weston.log")"
log "weston runs on with the saved-message up"
mkdir -p "$work/shots"
(cd "$work/shots" && env XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=$socket weston-screenshooter >"$work/screenshooter.log" 2>&1)
shot=$(ls "$work/shots"/*.png 2>/dev/null | head -n1)
if [ -n "$shot" ] && [ -n "${E2E_ARTIFACTS:-}" ]; then
  mkdir -p "$E2E_ARTIFACTS"
  cp "$shot" "$E2E_ARTIFACTS/$test_name.png"
fi
main=$(on_x xdotool search --onlyvisible --name "^$MAIN_CAPTION\$" | head -n1)
[ -n "$main" ] || fail "the frame window is not shown"
[ "$(on_x "$X11PROBE" stacking "$box" "$main")" = above ] || fail "the saved-message is below the frame window"
[ -f "$output" ] || fail "nothing was saved: the folder holds $(ls -A "$folder")"

# xdotool reports the error of its last request, made after the box went.
on_x xdotool key --window "$box" Return >"$work/xdotool.log" 2>&1
wait_program_exit
[ "$program_status" = 0 ] || fail "exit status $program_status, expected 0"
kill -0 "$weston_pid" 2>/dev/null || fail "weston ended as the program did: $(tail -n 20 "$work/weston.log")"
log "passed"
