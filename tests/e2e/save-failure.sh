#!/usr/bin/env bash
# Saving into a folder the program may not write to: the standard error
# box (captioned with the application title) instead of the beep and the
# saved-message, no file; once the box is answered the window stays at rest
# and the program runs on until the window is closed, then ends with 0.
#
# As root the folder's permissions bind nobody, so the program then runs as
# the unprivileged user nobody; the folder and the picture stay readable.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

folder="$work/locked"
mkdir -p "$folder"
picture="$folder/640x480.jpg"
make_picture "$picture" 640x480
chmod 644 "$picture"
chmod 555 "$folder"
output="$folder/ポルメカ ～ 640x480.jpg"

run_unprivileged

run_until_box "$picture"
log "error box $box over the frame window $main"
artifact error-box
[ ! -e "$output" ] || fail "the file was written into the read-only folder"
[ "$(ls -A "$folder")" = "640x480.jpg" ] || fail "the folder now holds: $(ls -A "$folder")"
[ "$(bell_count)" = 0 ] || fail "a failed save beeped"

# The error box is not the saved-message: that one would not come without
# the file. Answer it; the window stays where it stopped.
read -r rest_x rest_y _ _ < <(geometry "$main")
press "$box" Return
wait_no_window "$APP_TITLE"
sleep 1
program_running || fail "the program ended after the error box (status $(wait "$program_pid"; echo $?))"
[ "$(windows_named "$MAIN_CAPTION")" = "$main" ] || fail "the frame window is no longer shown"
read -r x y _ _ < <(geometry "$main")
[ "$x $y" = "$rest_x $rest_y" ] || fail "the window moved from ($rest_x, $rest_y) to ($x, $y) after the failure"
[ -z "$(windows_named "$APP_TITLE")" ] || fail "another box came up after the error box"
[ ! -e "$output" ] || fail "the file appeared after the error box"
log "the window stays at ($x, $y) with the animation stopped"

close_box "$main"
wait_program_exit
[ "$program_status" = 0 ] || fail "exit status $program_status after closing, expected 0"
[ "$(bell_count)" = 0 ] || fail "the run beeped"
log "passed"
