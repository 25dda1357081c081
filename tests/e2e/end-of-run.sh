#!/usr/bin/env bash
# The end of a run as a person sees it, from grabs of the whole screen
# about every 20 ms (x11probe look): the window comes to rest with its
# frame centred on the screen to the pixel, the picture never leaves its
# place nor blanks out as the manager takes the window, the saved-message's
# own pixels are on the screen as soon as it is mapped, and nothing but
# the framed window and the box shows anywhere (no second copy of the
# picture, no still left over).
#
#   end-of-run.sh --minute M [--picture NAME] [--scale DPR | --dpi DPI]
#                 [--box-limit MS] [--whole]
#
# NAME as for picture-run.sh (default 800x600.jpg). --scale runs the
# program at that device pixel ratio (QT_SCALE_FACTOR), --dpi on a desktop
# of that many dots per inch (Xft.dpi), which Qt scales to DPI / 96. At a
# scale the program places its window in Qt's pixels: the frame is then
# centred within a screen pixel a unit, and rests within the 32 units past
# the centre. --box-limit is the longest the box may take from its map to
# its pixels on the screen (default 50, or E2E_BOX_LIMIT_MS);
# --whole frames the whole picture (PORUMEKA_FRAMING=whole), in a window
# of the picture's shape. E2E_LOOK_REPORT=1 only prints the figures.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

minute=
wanted=800x600.jpg
box_limit=${E2E_BOX_LIMIT_MS:-50}
scale=
dpi=
while [ $# -gt 0 ]; do
  case $1 in
    --dpi) dpi=$2; shift 2 ;;
    --box-limit) box_limit=$2; shift 2 ;;
    --whole) PROGRAM_ENV+=(PORUMEKA_FRAMING=whole); shift ;;
    --minute) minute=$2; shift 2 ;;
    --picture) wanted=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    *) fail "unknown argument $1" ;;
  esac
done
[ -n "$minute" ] || fail "usage: end-of-run.sh --minute M [--picture NAME] [--scale DPR]"
report=${E2E_LOOK_REPORT:-}

folder="$work/pictures"
mkdir -p "$folder"
chmod 755 "$folder"
picture="$folder/$wanted"
case $wanted in
  missing.*) ;;
  *) make_picture "$picture" "${wanted%%.*}" ;;
esac

case $((10#$minute)) in
  5[3-9] | [0-7]) entry=top ;;
  [8-9] | 1[0-9] | 2[0-2]) entry=right ;;
  2[3-9] | 3[0-7]) entry=bottom ;;
  *) entry=left ;;
esac
read -r sw sh < <(screen_size)
log "minute $minute: from the $entry, $wanted on ${sw}x${sh}${E2E_WM:+ under $E2E_WM}${scale:+ at scale $scale}${dpi:+ at $dpi dpi}"
ratio=${scale:-1}
if [ -n "$dpi" ]; then
  echo "Xft.dpi: $dpi" | xrdb -merge || fail "xrdb could not set Xft.dpi"
  ratio=$(awk -v d="$dpi" 'BEGIN { print d / 96 }')
fi

looks="$work/looks"
mkdir -p "$looks"
look="$work/look"
start_probe "$look" look "$MAIN_CAPTION" "$APP_TITLE" "$looks"
look_pid=${started_pids[-1]}
watch="$work/watch"
start_probe "$watch" watch "$MAIN_CAPTION"

fake_clock "@2026-01-01 10:$(printf %02d $((10#$minute))):00"
PROGRAM_ENV+=(FAKETIME_DONT_FAKE_MONOTONIC=1 TZ=UTC)
[ -n "$scale" ] && PROGRAM_ENV+=(QT_SCALE_FACTOR="$scale")
start_program "$picture"
main=$(wait_window "$MAIN_CAPTION")
box=$(app_box)
# Long enough for a box that is late to be on the screen by then: the look
# tells one that never showed from one that did.
sleep "${E2E_LOOK_SETTLE:-1.5}"
kill -USR1 "$look_pid"
for _ in $(seq 600); do
  kill -0 "$look_pid" 2>/dev/null || break
  sleep 0.05
done
kill -0 "$look_pid" 2>/dev/null && fail "x11probe look did not finish: $(cat "$look.err")"
grep -q '^screen ' "$look" || fail "x11probe look told nothing: $(cat "$look.err")"
sed 's/^/    look: /' "$look"
if [ -n "${E2E_ARTIFACTS:-}" ] && [ -s "$looks/last.ppm" ]; then
  mkdir -p "$E2E_ARTIFACTS"
  /usr/bin/convert "$looks/last.ppm" "$E2E_ARTIFACTS/$test_name-${E2E_WM:+$E2E_WM-}$entry.png" 2>/dev/null || true
fi
field() { awk -v k="$1" '$1 == k { $1 = ""; print substr($0, 2) }' "$look"; }
read -r rest_seen breaks first_break < <(field rest)
read -r box_mapped box_seen box_delay < <(field box)
read -r foreign first_foreign fx fy fw fh < <(field foreign)
read -r strays first_stray < <(field strays)
read -r still < <(field still)
read -r grabs gap < <(field grabs)
read -r cx cy cw ch l r t b sl sr st sb < <(field main)

# The outer window: the client area and the frame the manager drew.
w=$((cw + l + r)) h=$((ch + t + b)) left=$((cx - l)) top=$((cy - t))
slide_course "$entry" "$w" "$h" $(((sw - w) / 2)) $(((sh - h) / 2))
log "grabs: $grabs, at most $gap ms apart"
log "the box: mapped at $box_mapped, its pixels on the screen at $box_seen ($box_delay ms later)"
log "the picture at rest from $rest_seen on; $breaks grabs then showed it elsewhere or not at all${first_break:+ (first at $first_break)}"
log "something else on the screen in $foreign grabs from then on (first at $first_foreign, within ${fw}x${fh} at ($fx, $fy))"
log "something off the window's way on the screen in $strays grabs (first at $first_stray)"
log "the longest stand-still of the slide: $still ms"
log "the outer window at ($left, $top), ${w}x${h}: frame $l $r $t $b (on the screen $sl $sr $st $sb); centred at ($expected)"

# The window's own moves, from the X events: the longest time between two
# steps of the slide, and whether the client area, framed at rest, is
# where it slid to (a manager adopting the window may report a passing
# state under the still, which the grabs above judge).
read -r step_gap switch_moved < <(awk '
  $2 != "shown" { next }
  $7 < 0 || $8 < 0 || $9 < 0 || $10 < 0 { next }
  { at = $3 " " $4; framed = $7 != 0 || $8 != 0 || $9 != 0 || $10 != 0 }
  !framed && !done && at != last { if (seen) { gap = $1 - t; if (gap > longest) longest = gap } t = $1; seen = 1; last = at }
  framed { done = 1; rest = at }
  END { print longest + 0, (seen && rest != "" && rest != last) ? 1 : 0 }' "$watch")
log "the longest time between two steps of the slide: $step_gap ms; the picture $([ "$switch_moved" = 1 ] && echo moved || echo "did not move") as the frame came"

press "$box" Return
wait_program_exit
[ "$program_status" = 0 ] || fail "exit status $program_status, expected 0"
[ -n "$report" ] && { log "reported only"; exit 0; }

((gap <= 30)) || log "note: two grabs were $gap ms apart (the machine was busy)"
((box_seen >= 0)) || fail "the saved-message's pixels never reached the screen within ${E2E_LOOK_SETTLE:-1.5}s of its map"
((box_delay <= box_limit)) || fail "the saved-message's pixels reached the screen $box_delay ms after its map (at most $box_limit)"
((rest_seen >= 0)) || fail "the picture never showed where it rests"
((breaks == 0)) || fail "after it came to rest, $breaks grabs showed the picture moved, blank or hidden (first at $first_break; see $looks/break.ppm)"
((switch_moved == 0)) || fail "the client area moved as the manager framed the window: $(grep shown "$watch" | tail -n 5 | tr '\n' ' ')"
((foreign == 0)) || fail "$foreign grabs showed something besides the window and the box, first at $first_foreign within ${fw}x${fh} at ($fx, $fy) (see $looks/foreign.ppm)"
((strays == 0)) || fail "$strays grabs showed something off the window's way, first at $first_stray (see $looks/stray.ppm)"
if [ "$ratio" = 1 ]; then
  [ "$left $top" = "$expected" ] || fail "the outer window rests at ($left, $top), expected ($expected) for ${w}x${h} from the $entry"
else
  awk -v e="$entry" -v l="$left" -v t="$top" -v w="$w" -v h="$h" -v sw="$sw" -v sh="$sh" -v r="$ratio" 'BEGIN {
    cx = (sw - w) / 2; cy = (sh - h) / 2; unit = r > int(r) ? int(r) + 1 : r
    along = (e == "left" || e == "right") ? l - cx : t - cy
    across = (e == "left" || e == "right") ? t - cy : l - cx
    if (across < -unit || across > unit) { print "off the centre across by " across; exit 1 }
    if (e == "left" || e == "top") { if (along < -unit || along > 31 * r + unit) { print "rests " along " past the centre"; exit 1 } }
    else if (along > unit || along < -31 * r - unit) { print "rests " -along " short of the centre"; exit 1 }
  }' >"$work/centred" || fail "the outer window at ($left, $top), ${w}x${h}, is not centred at scale $ratio: $(cat "$work/centred")"
fi
# A decoration may draw a line of one pixel around its frame (Breeze).
awk -v s="$sl $sr $st $sb" -v e="$l $r $t $b" 'BEGIN { split(s, a); split(e, b); for (i = 1; i <= 4; i++) if (a[i] < b[i] || a[i] > b[i] + 1) exit 1 }' ||
  fail "the frame on the screen reaches $sl $sr $st $sb beyond the client area, the manager says $l $r $t $b"
log "passed"
