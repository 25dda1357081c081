#!/usr/bin/env bash
# Words that Qt takes for its own options, given to the real program from
# its folder: they are joined into the source path like any other words.
# The window slides in on the test's display, and the file is saved beside
# the picture the words name, or, when they name none, under the joined
# words with an empty picture.
#
#   qt-words.sh WORD...
#
# Words ending in .jpg name a picture made for the run in the current
# folder.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

[ $# -gt 0 ] || fail "usage: qt-words.sh WORD..."
joined="$*"
folder="$work/here"
mkdir -p "$folder"
cd "$folder" || fail "no folder $folder"
case $joined in
  *.jpg)
    make_picture "$folder/$joined" 640x480
    output="ポルメカ ～ $joined"
    side=480
    ;;
  *)
    output="ポルメカ ～ $joined .jpg"
    side=600
    ;;
esac

run_until_box "$@"
log "frame window $main, saved-message $box"
[ "$(bell_count)" = 1 ] || fail "expected the beep of the save, heard $(bell_count)"
read -r _ _ cw ch < <(geometry "$main")
[ "$cw $ch" = "$side $side" ] || fail "client area ${cw}x${ch}, expected ${side}x${side}"
[ -f "$output" ] || fail "no file \"$output\"; the folder holds: $(ls -A)"
[ "$(jpeg_size "$output")" = "$side $side" ] || fail "\"$output\" is $(jpeg_size "$output")"
press "$box" Return
wait_program_exit
[ "$program_status" = 0 ] || fail "exit status $program_status, expected 0"
log "saved \"$output\"; passed"
