#!/usr/bin/env bash
# Started where no X display can be reached: one line on standard error
# saying that Porumeka needs an X11 display, exit status 1, no abort, and
# nothing saved. The test's own server is there, but the program is sent
# past it.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

readonly NEEDS='Porumeka needs an X11 display (or XWayland)'

folder="$work/pictures"
mkdir -p "$folder"
picture="$folder/640x480.jpg"
make_picture "$picture" 640x480

dead=
for n in $(seq 990 -1 900); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { dead=":$n"; break; }
done
[ -n "$dead" ] || fail "no free display number to point the program at"

# Each case: what it is, then the environment for the program (env's
# arguments), then --, then the program's arguments. With "qt" Qt's own
# lines may come first (Qt is started and finds no window system); else
# the one line is all the program says.
cases=(
  "DISPLAY unset|-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -- $picture"
  "DISPLAY unset, no arguments|-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM --"
  "no server at DISPLAY|-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=$dead -- $picture"
  "X11 asked for, DISPLAY unset|-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb -- $picture"
  "qt|Wayland asked for, none there|-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=wayland -- $picture"
  "qt|Wayland only, its compositor gone|-u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY=porumeka-no-compositor -- $picture"
)
for entry in "${cases[@]}"; do
  qt=0
  if [[ $entry == qt\|* ]]; then qt=1; entry=${entry#qt|}; fi
  name=${entry%%|*}
  read -r -a words <<<"${entry#*|}"
  environment=()
  while [ "${words[0]}" != -- ]; do environment+=("${words[0]}"); words=("${words[@]:1}"); done
  arguments=("${words[@]:1}")
  timeout 30 env "${environment[@]}" "$PORUMEKA" "${arguments[@]}" >"$work/out" 2>"$work/err" </dev/null
  status=$?
  [ "$status" = 1 ] || fail "$name: exit status $status, expected 1; it said: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "$name: it wrote on standard output: $(cat "$work/out")"
  last=$(tail -n1 "$work/err")
  [[ $last == "$NEEDS"* ]] || fail "$name: the last line on standard error is \"$last\""
  if [ "$qt" = 0 ]; then
    [ "$(wc -l <"$work/err")" = 1 ] || fail "$name: more than one line on standard error: $(cat "$work/err")"
  fi
  [ "$(ls -A "$folder")" = 640x480.jpg ] || fail "$name: the folder now holds $(ls -A "$folder")"
  log "$name: status 1, \"$last\""
done
log "passed"
