#!/usr/bin/env bash
# The standard error box with the longest path Linux allows: a picture
# whose path is just short enough to open (PATH_MAX less its NUL), in
# folders of NAME_MAX characters each, so that the output path beside it is
# too long to be created. The box wraps the path at half the screen's width
# and stays on the screen; the whole path can be read in it.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

folder="$work/long"
letters=abcdefghijklmnopqrstuvwxyz
i=0
# Folders of 255 characters, the last one shorter, to 4080 characters in all:
# the picture's path is then 4086 characters long, the output's 4103 bytes.
while [ $((${#folder} + 1 + 255)) -le 4080 ]; do
  c=${letters:$((i % 26)):1}
  folder="$folder/$(printf "%0255d" 0 | tr 0 "$c")"
  i=$((i + 1))
done
rest=$((4080 - ${#folder} - 1))
folder="$folder/$(printf "%0${rest}d" 0 | tr 0 Z)"
[ "${#folder}" = 4080 ] || fail "the folder path is ${#folder} characters long"
mkdir -p "$folder" || fail "could not make the folders"
picture="$folder/x.jpg"
# make-sample writes beside its output, which has no room here.
make_picture "$work/x.jpg" 640x480
mv "$work/x.jpg" "$picture" || fail "could not move the picture into the folders"

run_until_box "$picture"
sleep 0.5
artifact error-box
read -r sw sh < <(screen_size)
read -r x y w h < <(geometry "$box")
log "error box ${w}x${h} at ($x, $y) on a ${sw}x${sh} screen"
((w <= sw / 2)) || fail "the box is ${w} pixels wide, more than half the ${sw}-pixel screen"
((x >= 0 && y >= 0 && x + w <= sw && y + h <= sh)) || fail "the box ${w}x${h} at ($x, $y) is not wholly on the screen"
[ "$(bell_count)" = 0 ] || fail "a failed save beeped"
press "$box" Return
wait_no_window "$APP_TITLE"
close_box "$main"
wait_program_exit
[ "$program_status" = 0 ] || fail "exit status $program_status, expected 0"
log "passed"
