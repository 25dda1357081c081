#!/usr/bin/env bash
# A run on a picture: the window slides in from the edge the minute picks,
# comes to rest by the centre, is saved beside the picture, beeps, shows the
# saved-message and, once that is answered, the program ends with status 0.
# While the saved-message is up the window is at rest: its client area is
# checked on the screen (the olive line around the picture area, a white
# area when nothing was loaded) and against the saved file. Every position
# the window is seen at on its way is checked, with or without a window
# manager: from the first that shows on the screen, 32 pixels a step along
# one line to its resting place; under a manager the frame comes only at
# rest, around the picture where it is, and the saved-message stands over
# it with the input focus.
#
#   picture-run.sh --minute M --picture NAME [--split] [--close-during-slide]
#                  [--manager-pause S] [--whole]
#
# NAME is WIDTHxHEIGHT.jpg, .bmp, .png or .webp (a picture made for the
# run), WIDTHxHEIGHT-eN.jpg (a JPEG stored turned, with the EXIF
# orientation N that brings it to WIDTH x HEIGHT again) or missing.jpg (a
# path that names no file). --split puts the picture in a
# folder with a blank in its name and passes the path as two arguments.
# --close-during-slide closes the window while it moves: the program must
# end at once without saving. --manager-pause stops the window manager
# from the slide's start until S seconds after the window has come to rest:
# a manager too busy to take the window into its care as it settles, while
# every check stays as strict. --whole runs the program with
# PORUMEKA_FRAMING=whole: the window takes the shape of the whole picture
# scaled down to fit, and its picture area is checked against a scaling of
# the picture in linear light by ImageMagick.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

minute=
wanted=
split=0
close_during_slide=0
manager_pause=
whole=0
while [ $# -gt 0 ]; do
  case $1 in
    --minute) minute=$2; shift 2 ;;
    --picture) wanted=$2; shift 2 ;;
    --split) split=1; shift ;;
    --close-during-slide) close_during_slide=1; shift ;;
    --manager-pause) manager_pause=$2; shift 2 ;;
    --whole) whole=1; shift ;;
    *) fail "unknown argument $1" ;;
  esac
done
[ -n "$minute" ] && [ -n "$wanted" ] || fail "usage: picture-run.sh --minute M --picture NAME"

# Where the picture lives and what the run must make of it.
folder="$work/pictures"
[ "$split" = 1 ] && folder="$work/my pictures"
mkdir -p "$folder"
chmod 755 "$folder"
picture="$folder/$wanted"
case $wanted in
  missing.*)
    side=600 # nothing is loaded: the design size stays
    loaded=0
    ;;
  *x*-e[5-8].jpg)
    # Stored with the sides swapped; the orientation turns it back.
    size=${wanted%%-*}
    pw=${size%x*}
    ph=${size#*x}
    make_picture "$picture" "${ph}x${pw}"
    with_orientation "$picture" "${wanted: -5:1}"
    side=$((pw < ph ? pw : ph))
    ((side > 600)) && side=600
    loaded=1
    ;;
  *x*.*)
    size=${wanted%%.*}
    pw=${size%x*}
    ph=${size#*x}
    make_picture "$picture" "$size"
    side=$((pw < ph ? pw : ph))
    ((side > 600)) && side=600
    loaded=1
    ;;
  *) fail "unknown picture $wanted" ;;
esac
output="$folder/ポルメカ ～ ${wanted%.*}.jpg"
# The client area the run must come to: a square of `side`, or framing
# the whole picture the picture scaled to fit 554 x 553 (each side to the
# nearest pixel, halves up) with the frame around it.
cwant=$side chwant=$side
if [ "$whole" = 1 ]; then
  PROGRAM_ENV+=(PORUMEKA_FRAMING=whole)
  if [ "$loaded" = 1 ]; then
    if ((pw <= 554 && ph <= 553)); then
      awant=$pw ahwant=$ph
    elif ((pw * 553 >= ph * 554)); then
      awant=554 ahwant=$(((2 * ph * 554 + pw) / (2 * pw)))
    else
      awant=$(((2 * pw * 553 + ph) / (2 * ph))) ahwant=553
    fi
    ((awant < 1)) && awant=1
    ((ahwant < 1)) && ahwant=1
    cwant=$((awant + 46)) chwant=$((ahwant + 47))
  fi
fi

case $((10#$minute)) in
  5[3-9] | [0-7]) entry=top ;;
  [8-9] | 1[0-9] | 2[0-2]) entry=right ;;
  2[3-9] | 3[0-7]) entry=bottom ;;
  *) entry=left ;;
esac
log "minute $minute: from the $entry, $wanted gives a ${cwant}x${chwant} client area"

read -r sw sh < <(screen_size)
# The slide, under a window manager exactly as without one: the window
# slides unframed, its client area where the frame the manager will draw
# (reaching fl, fr, ft and fb beyond it) would hold it, and its outer size
# is the framed one; it is framed only once it has come to rest, around the
# picture where it is. reckon_slide FL FR FT FB sets, for the client area,
# slide_start, slide_rest and slide_dir along the way, and slide_expected,
# rest_left and rest_top at rest.
reckon_slide() {
  local fl=$1 fr=$2 ft=$3 fb=$4 w h centre distance steps
  w=$((cwant + fl + fr)) h=$((chwant + ft + fb))
  case $entry in
    left) slide_start=$((-w - 20)) centre=$(((sw - w) / 2)) ;;
    right) slide_start=$((w + 620)) centre=$(((sw - w) / 2)) ;;
    top) slide_start=$((-h - 20)) centre=$(((sh - h) / 2)) ;;
    bottom) slide_start=$((h + 620)) centre=$(((sh - h) / 2)) ;;
  esac
  case $entry in
    left | top) distance=$((centre - slide_start)) slide_dir=1 ;;
    *) distance=$((slide_start - centre)) slide_dir=-1 ;;
  esac
  steps=0
  ((distance > 0)) && steps=$(((distance + 31) / 32))
  slide_rest=$((slide_start + slide_dir * 32 * steps))
  case $entry in
    left | right)
      slide_start=$((slide_start + fl)) slide_rest=$((slide_rest + fl))
      slide_expected="$slide_rest $(((sh - h) / 2 + ft))"
      ;;
    *)
      slide_start=$((slide_start + ft)) slide_rest=$((slide_rest + ft))
      slide_expected="$(((sw - w) / 2 + fl)) $slide_rest"
      ;;
  esac
  read -r rest_left rest_top <<<"$slide_expected"
}
# The frame this manager draws around a window of the program's kind.
frame="0 0 0 0"
if wmctrl -m >/dev/null 2>&1; then
  frame=$("$X11PROBE" frame-extents "$cwant" "$chwant") || fail "could not learn the manager's frame"
fi
read -r fl fr ft fb <<<"$frame"
reckon_slide $fl $fr $ft $fb

start_bell_watch
# Everything a person could see of the frame window, event by event.
watch="$work/watch"
start_probe "$watch" watch "$MAIN_CAPTION"
# A point of the frame's moulding at rest, on the corner the last step
# came from (so it was on the window before that step too): from the
# moment the window is there, the desktop must never show through it.
case $entry in
  right) dot_x=$((rest_left + cwant - 4)) dot_y=$((rest_top + 3)) ;;
  bottom) dot_x=$((rest_left + 3)) dot_y=$((rest_top + chwant - 4)) ;;
  *) dot_x=$((rest_left + 3)) dot_y=$((rest_top + 3)) ;;
esac
dot="$work/dot"
if ((dot_x >= 0 && dot_y >= 0 && dot_x < sw && dot_y < sh)); then
  start_probe "$dot" sample "$dot_x" "$dot_y"
fi
fake_clock "@2026-01-01 10:$(printf %02d $((10#$minute))):00"
# The program's timers run on the real monotonic clock; only the wall
# clock, from which it takes the minute, is moved.
PROGRAM_ENV+=(FAKETIME_DONT_FAKE_MONOTONIC=1 TZ=UTC)
if [ "$split" = 1 ]; then
  start_program "${picture%% *}" "${picture#* }"
else
  start_program "$picture"
fi

main=$(wait_window "$MAIN_CAPTION")
log "frame window $main"

if [ -n "$manager_pause" ]; then
  [ -n "${E2E_WM_PID:-}" ] || fail "--manager-pause needs a window manager"
  # The window slides unmanaged: only settling needs the manager.
  kill -STOP "$E2E_WM_PID" || fail "could not stop the window manager"
  trap 'kill -CONT "$E2E_WM_PID" 2>/dev/null; cleanup_test' EXIT
  (
    until awk -v x="$rest_left" -v y="$rest_top" '$2 == "shown" && $3 == x && $4 == y { found = 1 } END { exit !found }' "$watch"; do
      sleep 0.02
    done
    sleep "$manager_pause"
    kill -CONT "$E2E_WM_PID"
  ) &
  started_pids+=($!)
  log "the window manager stopped until ${manager_pause}s after the window has come to rest"
fi

# Outer size and position as the program reckons them: the frame the window
# manager adds (if any) belongs to the window.
frame_extents() {
  local e
  e=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
  [ -n "$e" ] && echo "${e//,/ }" || echo "0 0 0 0"
}
outer_geometry() {
  local x y w h l r t b
  read -r x y w h < <(geometry "$1") || return 1
  read -r l r t b < <(frame_extents "$1")
  echo $((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))
}

# Follow the window until the saved-message shows (or, for a close during
# the slide, until it has been seen moving).
track="$work/track"
: >"$track"
box=
closed=0
deadline=$((SECONDS + WAIT_LIMIT))
while ((SECONDS < deadline)); do
  if g=$(outer_geometry "$main") && [ -n "$g" ]; then
    echo "$g" >>"$track"
  fi
  # Closed as soon as the first tick has moved it: the slide has most of its
  # way still ahead then.
  if [ "$close_during_slide" = 1 ] && [ "$(sort -u "$track" | wc -l)" -ge 2 ]; then
    close_box "$main"
    closed=1
    break
  fi
  box=$(windows_named "$APP_TITLE" | head -n1)
  [ -n "$box" ] && break
  program_running || fail "the program ended during the slide"
  sleep 0.01
done

if [ "$closed" = 1 ]; then
  wait_program_exit
  [ "$program_status" = 0 ] || fail "exit status $program_status after closing, expected 0"
  [ ! -e "$output" ] || fail "closing during the slide still saved $output"
  [ "$(bell_count)" = 0 ] || fail "closing during the slide still beeped"
  log "closed during the slide after $(wc -l <"$track") looks: ended without saving"
  log "passed"
  exit 0
fi
[ -n "$box" ] || fail "no saved-message within the time allowed"
log "saved-message $box"

# At rest now.
read -r left top w h < <(outer_geometry "$main")
read -r client_left client_top cw ch < <(geometry "$main")
[ "$cw $ch" = "$cwant $chwant" ] || fail "client area ${cw}x${ch}, expected ${cwant}x${chwant}"
# The frame the window has is the one it slid for.
read -r al ar at ab < <(frame_extents "$main")
if [ "$al $ar $at $ab" != "$fl $fr $ft $fb" ]; then
  log "the manager framed the window with $al $ar $at $ab, a window like it with $fl $fr $ft $fb"
  reckon_slide $al $ar $at $ab
fi

[ "$client_left $client_top" = "$slide_expected" ] ||
  fail "the picture rests at ($client_left, $client_top), expected ($slide_expected) for a ${cw}x${ch} client area from the $entry"
cp "$watch" "$work/watch.at-rest"
awk -v sw="$sw" -v sh="$sh" -v cw="$cw" -v ch="$ch" -v entry="$entry" -v start="$slide_start" \
  -v rest="$slide_rest" -v dir="$slide_dir" -v restx="$client_left" -v resty="$client_top" '
  # "MS shown|hidden X Y W H L R T B": seen when mapped and some of the
  # client area, inside its frame, lies on the screen (more than a pixel:
  # a manager may hold a window it is adopting in a one-pixel frame).
  {
    x = $3; y = $4; fx = x - $7; fy = y - $9; fw = $5 + $7 + $8; fh = $6 + $9 + $10
    x0 = x > fx ? x : fx; y0 = y > fy ? y : fy
    x1 = x + $5 < fx + fw ? x + $5 : fx + fw; y1 = y + $6 < fy + fh ? y + $6 : fy + fh
    if (x0 < 0) x0 = 0; if (y0 < 0) y0 = 0; if (x1 > sw) x1 = sw; if (y1 > sh) y1 = sh
    if ($2 != "shown" || x1 - x0 < 2 || y1 - y0 < 2) next
    along = (entry == "left" || entry == "right") ? x : y
    across = (entry == "left" || entry == "right") ? y : x
    wantAcross = (entry == "left" || entry == "right") ? resty : restx
    if ($5 != cw || $6 != ch) { print "seen at " $5 "x" $6 ", not " cw "x" ch ": " $0; bad = 1; next }
    if (across != wantAcross) { print "seen off the line of the slide: " $0; bad = 1; next }
    if ((along - start) % 32 != 0 || (along - start) * dir < 0 || (along - rest) * dir > 0) {
      print "seen off the 32-pixel way from " start " to " rest ": " $0; bad = 1; next
    }
    if (!seen) {
      first = along; firstT = $1
      # The grid position before the first one seen must not show.
      if (along != start) {
        before = along - dir * 32
        bx0 = (entry == "left" || entry == "right") ? before : x
        by0 = (entry == "left" || entry == "right") ? y : before
        if (bx0 < sw && by0 < sh && bx0 + cw > 0 && by0 + ch > 0) { print "first seen at " along ", past " before " which shows too"; bad = 1 }
      }
    } else if (along != last && along != last + dir * 32) {
      print "jumped from " last " to " along ": " $0; bad = 1
    }
    if (seen && along != last) { gap = $1 - lastT; if (gap > longest) longest = gap; steps++ }
    if (!seen || along != last) lastT = $1
    last = along; seen = 1
    if ($9 > 0) framed = 1
  }
  END {
    if (!seen) { print "the window was never seen"; exit 1 }
    if (last != rest) { print "last seen at " last ", expected " rest; bad = 1 }
    printf "first seen at %d, %d steps of 32 to %d, longest between two %d ms, %s\n", first, steps, last, longest, framed ? "framed at rest" : "never framed"
    exit bad
  }' "$work/watch.at-rest" >"$work/watch.check" || fail "the slide as seen went wrong: $(cat "$work/watch.check")"
log "slide as seen: $(tail -n1 "$work/watch.check")"
if [ -s "$dot" ]; then
  # From the window's arrival at rest on, the point shows the window: not
  # the desktop's colour it showed before the program started.
  arrived=$(awk -v x="$rest_left" -v y="$rest_top" '$2 == "shown" && $3 == x && $4 == y { print $1; exit }' "$work/watch.at-rest")
  cp "$dot" "$work/dot.at-rest"
  gaps=$(awk -v t="$arrived" '$1 == "ready" { next } !n++ { desk = $2 " " $3 " " $4; next }
    $1 >= t && $2 " " $3 " " $4 == desk { print $1 }' "$work/dot.at-rest" | wc -l)
  [ "$gaps" = 0 ] || fail "the desktop showed through the window at rest $gaps times (at ($dot_x, $dot_y)): $(tr '\n' ' ' <"$work/dot.at-rest")"
  log "nothing of the desktop showed through the window from its arrival on ($(grep -c . "$work/dot.at-rest") changes seen at ($dot_x, $dot_y))"
fi

if wmctrl -m >/dev/null 2>&1; then
  # Framed at rest, with a caption; the saved-message over the frame, with
  # the input focus.
  grep -q 'framed at rest' "$work/watch.check" || fail "the window at rest has no caption: $(tail -n1 "$work/watch.check")"
  [ "$("$X11PROBE" stacking "$box" "$main")" = above ] || fail "the saved-message is below the frame window"
  deadline=$((SECONDS + WAIT_LIMIT))
  until focus=$("$X11PROBE" focus) && [ "$((focus))" = "$box" ]; do
    ((SECONDS < deadline)) || fail "the saved-message does not get the input focus (it is on $("$X11PROBE" focus))"
    sleep 0.05
  done
  log "the saved-message stands over the framed window and has the focus"
fi
cx=$(((sw - w) / 2))
cy=$(((sh - h) / 2))

if wmctrl -m >/dev/null 2>&1; then
  # The manager framed the window at rest, around the picture where it
  # was: the slide was checked above, by the client area. The framed
  # window rests where the 32-pixel steps of its outer size bring it.
  slide_course "$entry" "$w" "$h" "$cx" "$cy"
  [ "$left $top" = "$expected" ] ||
    fail "the framed window rests at ($left, $top), expected ($expected) for a ${w}x${h} window from the $entry"
  log "at rest framed at ($left, $top), ${w}x${h} with the frame, the picture at ($client_left, $client_top)"
else
  # The resting position follows from the start and the 32-pixel steps.
  slide_course "$entry" "$w" "$h" "$cx" "$cy"
  [ "$left $top" = "$expected" ] ||
    fail "the window rests at ($left, $top), expected ($expected) for a ${w}x${h} window from the $entry"
  log "at rest at ($left, $top) after $steps steps from $start"

  # The slide as seen: once prepared, the window keeps the cross
  # coordinate and moves toward the centre on the 32-pixel grid from its
  # start, never back.
  awk -v w="$w" -v h="$h" -v axis="$axis" -v cross="$cross" -v across="$across" \
    -v start="$start" -v rest="$rest" -v entry="$entry" '
    BEGIN { lo = start < rest ? start : rest; hi = start < rest ? rest : start }
    $3 == w && $4 == h && $cross == across {
      p = $axis
      # The parked window can share the prepared size and cross coordinate
      # (nothing loaded, no frame), and a window manager that frames the
      # window as it starts off shows it for a moment where its frame was
      # not reckoned yet: the slide as seen begins on its grid.
      if (!seen && (p < lo || p > hi || (p - start) % 32 != 0)) next
      if ((p - start) % 32 != 0) { print "off the grid: " $0; bad = 1 }
      if (seen && ((entry == "left" || entry == "top") ? p < last : p > last)) { print "moved back: " $0; bad = 1 }
      if (!(p in positions)) { positions[p] = 1; n++ }
      last = p; seen = 1
    }
    END {
      if (last != rest) { print "last position " last ", expected " rest; bad = 1 }
      if (n < 2 && start != rest) { print "saw only " n " positions of the slide"; bad = 1 }
      print "positions seen: " n
      exit bad
    }' "$track" >"$work/track.check" || fail "the slide went wrong: $(cat "$work/track.check")"
  log "$(tail -n1 "$work/track.check") of the $((steps + 1)) on the way"
fi

# The file is written before the saved-message shows, with the beep.
[ -f "$output" ] || fail "no file $output; the folder has: $(ls "$folder")"
[ "$(jpeg_size "$output")" = "$cwant $chwant" ] ||
  fail "the saved file is $(jpeg_size "$output"), expected $cwant $chwant"
files=$(ls -A "$folder" | wc -l)
[ "$files" = $((loaded + 1)) ] || fail "the folder holds $files files: $(ls -A "$folder")"
[ "$(bell_count)" = 1 ] || fail "expected one beep with the save, heard $(bell_count)"

if [ "$whole" = 1 ]; then
  # The window of a small picture, or of a panorama, can lie wholly under
  # the saved-message: the box goes to the screen's corner first, off the
  # window as far as it can.
  read -r bx by _ _ < <(outer_geometry "$box")
  xdotool windowmove "$box" 0 0 || fail "could not move the saved-message"
  deadline=$((SECONDS + WAIT_LIMIT))
  until read -r nx ny _ _ < <(outer_geometry "$box") && [ "$nx $ny" != "$bx $by" ]; do
    ((SECONDS < deadline)) || fail "the saved-message did not move"
    sleep 0.05
  done
  sleep 0.3
  log "the saved-message moved from ($bx, $by) to ($nx, $ny)"
fi

# The client area on the screen while the saved-message is up. The box may
# cover the middle: everything under it (and its window frame) is left out.
"$X11PROBE" grab "$main" "$work/screen.ppm" || fail "could not grab the window"
read -r bx by bw bh < <(outer_geometry "$box")
read -r mx my _ _ < <(geometry "$main")
margin=32
ex=$((bx - mx - margin)) ey=$((by - my - margin)) ew=$((bw + 2 * margin)) eh=$((bh + 2 * margin))
covered() { # x y: inside the left-out rectangle
  (($1 >= ex && $1 < ex + ew && $2 >= ey && $2 < ey + eh))
}
if [ -n "${E2E_ARTIFACTS:-}" ]; then
  mkdir -p "$E2E_ARTIFACTS"
  /usr/bin/convert "$work/screen.ppm" "$E2E_ARTIFACTS/$test_name-${E2E_WM:+$E2E_WM-}$entry-${wanted%.*}.png" 2>/dev/null || true
fi

# The olive line runs around the picture area, one pixel outside it.
right_col=$((cwant - 22)) bottom_row=$((chwant - 23))
{
  for ((i = 23; i <= bottom_row; i++)); do
    covered 23 $i || echo 23 $i
    covered $right_col $i || echo $right_col $i
  done
  for ((i = 23; i <= right_col; i++)); do
    covered $i 23 || echo $i 23
    covered $i $bottom_row || echo $i $bottom_row
  done
} >"$work/olive.points"
"$X11PROBE" pixels "$work/screen.ppm" <"$work/olive.points" >"$work/olive.pixels" ||
  fail "could not read the screen's pixels"
not_olive=$(awk '!($3 == 128 && $4 == 128 && $5 == 64)' "$work/olive.pixels" | wc -l)
[ "$not_olive" = 0 ] || fail "$not_olive of $(wc -l <"$work/olive.points") pixels of the olive line are not (128,128,64), e.g. $(awk '!($3 == 128 && $4 == 128 && $5 == 64) { print "(" $1 "," $2 ")=" $3 "," $4 "," $5; exit }' "$work/olive.pixels")"
log "olive line at columns 23 and $right_col, rows 23 and $bottom_row"

if [ "$loaded" = 0 ]; then
  # Nothing loaded: the picture area is white all over.
  aw=$((cwant - 46)) ah=$((chwant - 47))
  for ((y = 24; y < 24 + ah; y += 3)); do
    for ((x = 24; x < 24 + aw; x += 3)); do
      covered $x $y || echo $x $y
    done
  done >"$work/area.points"
  "$X11PROBE" pixels "$work/screen.ppm" <"$work/area.points" >"$work/area.pixels" ||
    fail "could not read the screen's pixels"
  not_white=$(awk '!($3 == 255 && $4 == 255 && $5 == 255)' "$work/area.pixels" | wc -l)
  [ "$not_white" = 0 ] || fail "$not_white points of the empty ${aw}x${ah} picture area are not white"
  log "the empty ${aw}x${ah} picture area is white"
fi

if [ "$loaded" = 1 ]; then
  # A loaded picture fills the picture area with its centre, at its own
  # size and as the edition's loading makes it (picture-dump runs the same
  # loading path).
  : "${PICTURE_DUMP:?PICTURE_DUMP must name picture-dump}"
  : "${EDITION:?EDITION must say toned or colour}"
  tone=()
  [ "$EDITION" = toned ] && tone=(--toned)
  aw=$((cwant - 46)) ah=$((chwant - 47))
  px=$(((aw - pw) / 2)) py=$(((ah - ph) / 2))
  "$X11PROBE" crop "$work/screen.ppm" 24 24 "$aw" "$ah" "$work/area.ppm" || fail "could not cut out the picture area"
  # A picture past the whole picture's 1 GiB, which picture-dump refuses
  # whole, is held to what picture-dump --window draws alone; so is the
  # whole picture scaled, below.
  if [ "$whole" = 0 ] && ((pw * ph * 3 <= 1 << 30)); then
    "$PICTURE_DUMP" "${tone[@]}" "$picture" "$work/loaded.ppm" || fail "picture-dump could not load $picture"
    [ "$(head -c 32 "$work/loaded.ppm" | sed -n 2p)" = "$pw $ph" ] ||
      fail "the loaded picture is $(head -c 32 "$work/loaded.ppm" | sed -n 2p), expected $pw $ph"
    "$X11PROBE" crop "$work/loaded.ppm" $((-px)) $((-py)) "$aw" "$ah" "$work/centre.ppm" ||
      fail "could not cut out the picture's centre"
    read -r _ mean _ max _ < <("$X11PROBE" diff "$work/area.ppm" "$work/centre.ppm" $((ex - 24)) $((ey - 24)) $ew $eh) ||
      fail "could not compare the picture area with the loaded picture"
    [ "$max" = 0 ] ||
      fail "the ${aw}x${ah} picture area is not the $EDITION picture's centre from ($((-px)), $((-py))): mean difference $mean, largest $max"
    log "the picture area shows the $EDITION picture from ($((-px)), $((-py))) exactly"
  fi
  # picture-dump --window loads as the window does, only the part it shows,
  # and draws the picture area as the first tick does: the same pixels; and
  # --whole as the window framing the whole picture does.
  way=--window
  [ "$whole" = 1 ] && way=--whole
  "$PICTURE_DUMP" "${tone[@]}" "$way" "$picture" "$work/window.ppm" ||
    fail "picture-dump $way could not load $picture"
  read -r _ mean _ max _ < <("$X11PROBE" diff "$work/area.ppm" "$work/window.ppm" $((ex - 24)) $((ey - 24)) $ew $eh) ||
    fail "could not compare the picture area with picture-dump $way"
  [ "$max" = 0 ] ||
    fail "the ${aw}x${ah} picture area is not what picture-dump $way draws: mean difference $mean, largest $max"
  log "the picture area is what picture-dump $way draws"
  if [ "$whole" = 1 ] && [ "$EDITION" = colour ] && ((pw <= 16000 && ph <= 16000)); then
    # The whole picture, not a part of it, scaled as another scaler scales
    # it in linear light: ImageMagick's box filter, whose box differs a
    # little from an exact area, and which decodes a JPEG at full size
    # where the program lets libjpeg reduce it first. (Debian's
    # ImageMagick takes no side past 16000 pixels.)
    /usr/bin/convert "$picture" -auto-orient -colorspace RGB -filter Box -resize "${aw}x${ah}!" -colorspace sRGB \
      "ppm:$work/reference.ppm" || fail "ImageMagick could not scale $picture"
    read -r _ mean _ max _ < <("$X11PROBE" diff "$work/area.ppm" "$work/reference.ppm" $((ex - 24)) $((ey - 24)) $ew $eh) ||
      fail "could not compare the picture area with ImageMagick's scaling"
    awk -v m="$mean" 'BEGIN { exit !(m < 1) }' ||
      fail "the ${aw}x${ah} picture area differs from the picture scaled by ImageMagick by $mean on average (largest $max)"
    log "the picture area is the whole picture scaled in linear light (mean difference $mean from ImageMagick's)"
  fi
fi

# The saved file is what the window shows, up to the JPEG coding.
djpeg -pnm "$output" >"$work/saved.ppm" || fail "djpeg could not read $output"
read -r _ mean _ max _ < <("$X11PROBE" diff "$work/screen.ppm" "$work/saved.ppm" $ex $ey $ew $eh) ||
  fail "could not compare the screen with the saved file"
if [ "$whole" = 1 ]; then
  # A window of a panorama's shape is nearly all frame, whose grain costs
  # the JPEG coding more than a picture does: the saved file is held to
  # what cjpeg makes of the screen with the program's settings instead.
  cjpeg -quality 80 -baseline -dct float "$work/screen.ppm" | djpeg -pnm >"$work/recoded.ppm" ||
    fail "cjpeg could not code the screen"
  read -r _ mean _ max _ < <("$X11PROBE" diff "$work/recoded.ppm" "$work/saved.ppm" $ex $ey $ew $eh) ||
    fail "could not compare the screen's coding with the saved file"
  awk -v m="$mean" 'BEGIN { exit !(m < 0.5) }' ||
    fail "the saved file differs from cjpeg's coding of the screen by $mean on average (largest $max)"
else
  awk -v m="$mean" 'BEGIN { exit !(m < 4) }' ||
    fail "the saved file differs from the screen by $mean on average (largest $max)"
fi
log "the saved file matches the screen (mean difference $mean)"

press "$box" Return
wait_program_exit
[ "$program_status" = 0 ] || fail "exit status $program_status, expected 0"
[ -z "$(windows_named "$MAIN_CAPTION")" ] || fail "the frame window is still shown"
log "passed"
