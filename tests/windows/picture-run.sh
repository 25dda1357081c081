#!/usr/bin/env bash
# porumeka.exe under Wine on a picture, from the side the minute chooses:
# the window parked off the screen, then at its start, 32-pixel steps
# toward the centre and at rest there; the saved-message; the saved file,
# byte for byte the Linux edition's saved file of the same picture on a
# screen of the same size.
#
#   picture-run.sh --minute M --picture WxH.jpg|WxH.bmp [--folder NAME] [--split]
#
# The picture lies in a folder called NAME (default: pictures), which may
# hold blanks and Japanese. With --split its path is given as two
# arguments, split at its first blank, as Explorer passes an unquoted path
# ("C:\My" and "Pictures\cat.jpg"): the program joins them again.
# shellcheck source=tests/windows/lib.sh
source "$(dirname "$0")/lib.sh"

minute=
wanted=
folder_name=pictures
split=0
while [ $# -gt 0 ]; do
  case $1 in
    --split) split=1; shift ;;
    --minute) minute=$2; shift 2 ;;
    --picture) wanted=$2; shift 2 ;;
    --folder) folder_name=$2; shift 2 ;;
    *) fail "unknown argument $1" ;;
  esac
done
[ -n "$minute" ] && [ -n "$wanted" ] || fail "usage: picture-run.sh --minute M --picture NAME"

folder="$work/$folder_name"
mkdir -p "$folder"
picture="$folder/$wanted"
size=${wanted%%.*}
pw=${size%x*}
ph=${size#*x}
make_picture "$picture" "$size"
side=$((pw < ph ? pw : ph))
((side > 600)) && side=600
output="$folder/ポルメカ ～ ${wanted%.*}.jpg"

case $((10#$minute)) in
  5[3-9] | [0-7]) entry=top ;;
  [8-9] | 1[0-9] | 2[0-2]) entry=right ;;
  2[3-9] | 3[0-7]) entry=bottom ;;
  *) entry=left ;;
esac
log "minute $minute: from the $entry, $wanted gives a ${side}x${side} client area"

start_bell_watch
clock="@2026-01-01 10:$(printf %02d $((10#$minute))):00"
fake_clock "$clock"
PROGRAM_ENV+=(FAKETIME_DONT_FAKE_MONOTONIC=1 TZ=UTC)
windows_picture=$(windows_path "$picture")
if [ "$split" = 1 ]; then
  [[ "$windows_picture" == *" "* ]] || fail "--split needs a path with a blank: $windows_picture"
  start_windows_program "${windows_picture%% *}" "${windows_picture#* }"
else
  start_windows_program "$windows_picture"
fi

main=$(wait_window "$MAIN_CAPTION")
log "frame window $main"
read -r sw sh < <(screen_size)

# Every position the window takes until the saved-message comes. Without a
# window manager Wine draws the frame itself, so the X window is the whole
# window, caption and border included: its geometry is GetWindowRect's.
track="$work/track"
: >"$track"
box=
deadline=$((SECONDS + WAIT_LIMIT))
while ((SECONDS < deadline)); do
  g=$(geometry "$main") && [ -n "$g" ] && echo "$g" >>"$track"
  box=$(windows_named "$APP_TITLE" | head -n1)
  [ -n "$box" ] && break
  program_running || fail "the program ended during the slide"
  sleep 0.005
done
[ -n "$box" ] || fail "no saved-message within the time allowed"
log "saved-message $box"

read -r left top w h < <(geometry "$main")
cx=$(((sw - w) / 2))
cy=$(((sh - h) / 2))
slide_course "$entry" "$w" "$h" "$cx" "$cy"
# Where the window waits, at the design size, before the first tick.
case $entry in
  top) parked="$(((sw - 600) / 2)) -620" ;;
  right) parked="$((sw + 620)) $(((sh - 600) / 2))" ;;
  bottom) parked="$(((sw - 600) / 2)) $((sh + 620))" ;;
  left) parked="-620 $(((sh - 600) / 2))" ;;
esac
[ "$left $top" = "$expected" ] ||
  fail "the window rests at ($left, $top), expected ($expected) for a ${w}x${h} window from the $entry"
log "at rest at ($left, $top) after $steps steps from $start"

# Parked first (at the design size, before the first tick squares the
# window), then only the slide's own positions, each 32 pixels on from the
# start, never back. Before the slide, Wine may report the parked window
# for a moment a caption's height away while it gives the window its
# style: wholly off the screen, nothing of that shows, and it is let pass.
awk -v w="$w" -v h="$h" -v axis="$axis" -v cross="$cross" -v across="$across" -v parked="$parked" \
  -v start="$start" -v rest="$rest" -v entry="$entry" -v sw="$sw" -v sh="$sh" '
  { key = $1 " " $2 }
  key == parked && !seen { sawParked = 1; next }
  { onWay = $3 == w && $4 == h && $cross == across && ($axis - start) % 32 == 0 }
  !seen && !onWay && ($1 + $3 <= 0 || $1 >= sw || $2 + $4 <= 0 || $2 >= sh) {
    if (!unseen++) firstUnseen = $0
    next
  }
  $3 == w && $4 == h && $cross == across {
    p = $axis
    if ((p - start) % 32 != 0) { print "off the grid: " $0; bad = 1 }
    if (seen && ((entry == "left" || entry == "top") ? p < last : p > last)) { print "moved back: " $0; bad = 1 }
    if (!(p in positions)) { positions[p] = 1; n++ }
    if (!seen) first = p
    last = p; seen = 1; next
  }
  { print "a position off the way: " $0; bad = 1 }
  END {
    if (last != rest) { print "last position " last ", expected " rest; bad = 1 }
    if (n < 2 && start != rest) { print "saw only " n " positions of the slide"; bad = 1 }
    print "positions seen: " n ", the first " first (sawParked ? ", parked at " parked " before" : "") \
      (unseen ? ", " unseen " off the screen elsewhere before, the first " firstUnseen : "")
    exit bad
  }' "$track" >"$work/track.check" || fail "the slide went wrong: $(cat "$work/track.check")"
log "$(tail -n1 "$work/track.check") (of $((steps + 1)) on the way)"
if grep -q "parked at" "$work/track.check"; then :; else
  # The window may leave its parking place before a look catches it; the
  # first look must then find it on the way.
  log "NOTE: the parked window was not caught between two looks"
fi

aw=$((side - 46)) ah=$((side - 47))
text=$(box_message "$APP_TITLE")
[ "$text" = "$aw x $ah のポルメカ形式で保存しました。" ] ||
  fail "the saved-message says: $text"
log "the saved-message names the ${aw}x${ah} picture area"

[ -f "$output" ] || fail "no file $output; the folder has: $(ls "$folder")"
[ "$(jpeg_size "$output")" = "$side $side" ] ||
  fail "the saved file is $(jpeg_size "$output"), expected $side $side"
[ "$(ls -A "$folder" | wc -l)" = 2 ] || fail "the folder holds: $(ls -A "$folder")"
[ "$(bell_count)" = 1 ] || fail "expected one beep with the save, heard $(bell_count)"

# The first Return, nothing focused by hand, closes the saved-message.
first_return "$APP_TITLE"
wait_program_exit
[ "$program_status" = 0 ] || fail "exit status $program_status, expected 0"
[ -z "$(windows_named "$MAIN_CAPTION")" ] || fail "the frame window is still shown"
bash "$wine_run" --stop "$PORUMEKA_WINE_DIR"

# The Linux edition on the same picture and screen saves the same bytes.
linux_folder="$work/linux"
mkdir -p "$linux_folder"
cp "$picture" "$linux_folder/"
start_program "$linux_folder/$wanted"
linux_box=$(app_box)
press "$linux_box" Return
wait_program_exit
[ "$program_status" = 0 ] || fail "the Linux edition's exit status $program_status"
linux_output="$linux_folder/ポルメカ ～ ${wanted%.*}.jpg"
cmp -s "$output" "$linux_output" ||
  fail "the saved file differs from the Linux edition's ($(stat -c %s "$output") and $(stat -c %s "$linux_output") bytes)"
log "the saved file is byte for byte the Linux edition's ($(stat -c %s "$output") bytes)"
log "passed"
