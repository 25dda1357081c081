#!/usr/bin/env bash
# porumeka.exe (the colour edition) under Wine on a screen of more than 96
# dots per inch, no window manager: the window laid out for the scale as
# the window font's height gives it (LogPixels 144: 18 / 12, 150 %; 192:
# 24 / 12, 200 %), and sharp: the picture in the picture area is the
# picture's own pixels one to one, the frame's olive line is whole
# pixels of its own colour (the artwork scaled by nearest neighbour, not
# blurred), and the saved file is the client area as the screen shows it
# (libjpeg's encoding of the grabbed client area), at the client area's
# size in the screen's pixels. A screenshot is kept in DPI_SCREENSHOTS
# when that is set.
#
#   dpi.sh --dpi 144|192     (run under with-xvfb.sh --screen 1920x1440)
# shellcheck source=tests/windows/lib.sh
source "$(dirname "$0")/lib.sh"

dpi=
while [ $# -gt 0 ]; do
  case $1 in
    --dpi) dpi=$2; shift 2 ;;
    *) fail "unknown argument $1" ;;
  esac
done
[ -n "$dpi" ] || fail "usage: dpi.sh --dpi N"
[ "$EDITION" = colour ] || fail "dpi.sh compares the screen with the picture's own colours: run it on the colour edition"

# The scale: the design's 12-pixel font at this resolution, over 12.
font=$(((12 * dpi + 48) / 96))
of() { echo $(((2 * $1 * font + 12) / 24)); }
client=$(of 600)
area_left=$(of 24) area_top=$(of 24)
area_w=$(($(of 578) - area_left)) area_h=$(($(of 577) - area_top))
log "$dpi dpi: font $font px, a ${client}x${client} client area, the picture area ${area_w}x${area_h} at ($area_left, $area_top)"

# The resolution Windows programs are told, as the display settings give it;
# the shared prefix gets back its own afterwards.
set_dpi() {
  bash "$wine_run" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  bash "$wine_run" reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
    /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  bash "$wine_run" --wait "$PORUMEKA_WINE_DIR"
}
restore_dpi() {
  cleanup_test
  set_dpi 96
  bash "$wine_run" --stop "$PORUMEKA_WINE_DIR"
}
trap restore_dpi EXIT
set_dpi "$dpi"

# A lossless picture larger than the window, so that the client area stays
# at its scaled design size and the picture area shows the picture's
# centre at the picture's own size.
folder="$work/pictures"
mkdir -p "$folder"
picture="$folder/large.bmp"
make_picture "$picture" 1500x1300
fake_clock "@2026-01-01 10:45:00"
PROGRAM_ENV+=(FAKETIME_DONT_FAKE_MONOTONIC=1 TZ=UTC)
start_windows_program "$(windows_path "$picture")"
main=$(wait_window "$MAIN_CAPTION")
box=$(app_box)
sleep 0.3
read -r left top w h < <(geometry "$main")
border=$(((w - client) / 2))
caption=$((h - client - border))
((w == client + 2 * border && caption > 0)) ||
  fail "the window is ${w}x${h}, not a ${client}x${client} client area in a frame"
log "the window: ${w}x${h} at ($left, $top), ${border}-pixel borders, a ${caption}-pixel caption"

if [ -n "${DPI_SCREENSHOTS:-}" ]; then
  mkdir -p "$DPI_SCREENSHOTS"
  screenshot "$DPI_SCREENSHOTS/dpi-$dpi-$EDITION.png" || fail "no screenshot"
  log "screenshot: $DPI_SCREENSHOTS/dpi-$dpi-$EDITION.png"
fi
"$X11PROBE" grab "$main" "$work/window.ppm" || fail "could not grab the window"
# The saved-message box stands over the middle of the window: the picture
# area is compared outside it.
read -r bl bt bw bh < <(geometry "$box")
box_in_area="$((bl - left - border - area_left)) $((bt - top - caption - area_top)) $bw $bh"
"$X11PROBE" crop "$work/window.ppm" "$border" "$caption" "$client" "$client" "$work/client.ppm" ||
  fail "could not cut out the client area"

# The picture area: the picture's centre, its own pixels one to one.
bmptopnm "$picture" 2>/dev/null >"$work/picture.ppm" || fail "netpbm could not read $picture"
"$X11PROBE" crop "$work/client.ppm" "$area_left" "$area_top" "$area_w" "$area_h" "$work/area.ppm" ||
  fail "could not cut out the picture area"
"$X11PROBE" crop "$work/picture.ppm" $(((1500 - area_w) / 2)) $(((1300 - area_h) / 2)) "$area_w" "$area_h" \
  "$work/centre.ppm" || fail "could not cut out the picture's centre"
# shellcheck disable=SC2086 # four numbers
same=$("$X11PROBE" diff "$work/area.ppm" "$work/centre.ppm" $box_in_area) || fail "could not compare the picture area"
[[ "$same" == "mean 0.000 max 0 "* ]] || fail "the picture area is not the picture's centre one to one: $same"
log "the picture area is the picture's centre, pixel for pixel"

# The olive line around the picture area: the design's one pixel, as many
# whole pixels as the scale gives, of its own colour; the pixel outside
# it is the frame's darker lip.
olive_from=$(((23 * font + 11) / 12)) # the first scaled column whose source column is 23
y=$((client / 2))
for x in $(seq "$olive_from" $((area_left - 1))); do echo "$x $y"; done >"$work/olive.points"
echo "$((olive_from - 1)) $y" >>"$work/olive.points"
"$X11PROBE" pixels "$work/client.ppm" <"$work/olive.points" >"$work/olive.pixels" || fail "could not read the frame"
awk -v last=$((olive_from - 1)) '
  $1 == last { if ($3 " " $4 " " $5 == "128 128 64") { print "the frame is olive at column " $1; bad = 1 }; next }
  $3 " " $4 " " $5 != "128 128 64" { print "column " $1 " is " $3 " " $4 " " $5 ", not olive"; bad = 1 }
  END { exit bad }' "$work/olive.pixels" >"$work/olive.check" || fail "$(cat "$work/olive.check")"
log "the olive line is $((area_left - olive_from)) whole pixels wide, at columns $olive_from to $((area_left - 1))"

# The saved file: the client area as shown, encoded by libjpeg as the
# program encodes it. The box, shown after the save, covers part of the
# grab: outside it (by a margin of the coding's 16-pixel blocks and one
# more) the two decode to the same pixels.
output="$folder/ポルメカ ～ large.jpg"
[ -f "$output" ] || fail "no file $output"
[ "$(jpeg_size "$output")" = "$client $client" ] || fail "the saved file is $(jpeg_size "$output"), not ${client}x${client}"
cjpeg -quality 80 -dct float -baseline "$work/client.ppm" >"$work/client.jpg" || fail "cjpeg failed"
djpeg -pnm "$output" >"$work/saved.ppm" && djpeg -pnm "$work/client.jpg" >"$work/shown.ppm" || fail "djpeg failed"
bx=$((bl - left - border)) by=$((bt - top - caption))
x0=$((bx / 16 * 16 - 16)) y0=$((by / 16 * 16 - 16))
x1=$(((bx + bw + 15) / 16 * 16 + 16)) y1=$(((by + bh + 15) / 16 * 16 + 16))
same=$("$X11PROBE" diff "$work/saved.ppm" "$work/shown.ppm" "$x0" "$y0" $((x1 - x0)) $((y1 - y0))) ||
  fail "could not compare the saved file"
[[ "$same" == "mean 0.000 max 0 "* ]] || fail "the saved file is not the client area as shown: $same"
log "the saved file is the ${client}x${client} client area as the screen shows it"

text=$(box_message "$APP_TITLE")
[ "$text" = "$area_w x $area_h のポルメカ形式で保存しました。" ] || fail "the saved-message says: $text"
xdotool key Return
wait_program_exit
[ "$program_status" = 0 ] || fail "exit status $program_status, expected 0"
log "passed"
