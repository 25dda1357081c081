# shellcheck shell=bash
# Shared helpers of the window tests: sourced by each test script, which
# runs under with-xvfb.sh (DISPLAY, HOME, E2E_SCRATCH are set).
#
# From CTest the scripts get:
#   PORUMEKA      the program under test
#   X11PROBE      tests/e2e/x11probe
#   MAKE_SAMPLE   tools/make-sample, to make pictures
#   PICTURE_DUMP  tools/picture-dump, the loading path alone
#   EDITION       toned or colour, the edition under test
#   INFO_BASE     the information site's base address the program was built with
#
# Every process a test starts is recorded and ended by its id when the test
# ends, however it ends.

set -uo pipefail

: "${PORUMEKA:?PORUMEKA must name the program}"
: "${X11PROBE:?X11PROBE must name x11probe}"
: "${E2E_SCRATCH:?run the test under with-xvfb.sh}"

test_name=$(basename "$0" .sh)
work="$E2E_SCRATCH/work"
mkdir -p "$work"
chmod 755 "$work"

# Captions as the program shows them.
readonly MAIN_CAPTION='ポルメカ！'
readonly APP_TITLE='ポルメカ'
readonly CONFIRM_CAPTION='確認'

# How long a test waits for one thing before it gives up. Generous: the
# machine may be busy with a build or other tests, and a test that passes
# never waits this long.
readonly WAIT_LIMIT=${E2E_WAIT_LIMIT:-30}

started_pids=()
cleanup_test() {
  local pid
  for pid in "${started_pids[@]}"; do
    kill "$pid" 2>/dev/null
  done
  for pid in "${started_pids[@]}"; do
    for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
}
trap cleanup_test EXIT
# fail inside a command substitution ends the whole test through this.
trap 'exit 1' TERM

log() { echo "[$test_name] $*"; }

fail() {
  echo "[$test_name] FAIL: $*" >&2
  if [ -s "$work/program.log" ]; then
    echo "[$test_name] the program said:" >&2
    sed 's/^/    /' "$work/program.log" >&2
  fi
  if [ -n "$program_pid" ]; then
    if kill -0 "$program_pid" 2>/dev/null; then
      echo "[$test_name] the program (pid $program_pid) is still running, in $(cat "/proc/$program_pid/wchan" 2>/dev/null)" >&2
      if [ -n "${E2E_DEBUG:-}" ]; then
        local p
        for p in $program_pid $(pgrep -P "$program_pid"); do
          gdb -p "$p" -batch -ex 'thread apply all bt' 2>/dev/null | grep -E '^(#|Thread)' | head -40 >&2
        done
      fi
    else
      echo "[$test_name] the program (pid $program_pid) has ended" >&2
    fi
  fi
  if [ -n "${E2E_WM_PID:-}" ]; then
    echo "[$test_name] the window manager (pid $E2E_WM_PID) is in $(cat "/proc/$E2E_WM_PID/wchan" 2>/dev/null || echo "(gone)")" >&2
    [ -n "${E2E_DEBUG:-}" ] && gdb -p "$E2E_WM_PID" -batch -ex bt 2>/dev/null | grep '^#' | head -20 >&2
  fi
  echo "[$test_name] windows on the display:" >&2
  xwininfo -root -tree 2>/dev/null | grep -E '^ +0x[0-9a-f]+ "' | sed 's/^ */    /' | head -20 >&2
  artifact "failure-$$"
  # In a command substitution this is a subshell: end the test itself too.
  [ "$BASHPID" != "$$" ] && kill -TERM "$$"
  exit 1
}

# The whole screen as PNG, for a person to look at. (ImageMagick's import:
# xwd leaves the message boxes black.)
screenshot() {
  import -silent -window root "$1"
}

# With E2E_ARTIFACTS set, keeps a screenshot under that folder for a person
# to look at.
artifact() {
  [ -n "${E2E_ARTIFACTS:-}" ] || return 0
  mkdir -p "$E2E_ARTIFACTS"
  screenshot "$E2E_ARTIFACTS/$test_name-$1.png" 2>/dev/null || true
}

# Runs the program in the background with the given arguments; the
# variables in PROGRAM_ENV (an array of NAME=VALUE) are added to its
# environment and PROGRAM_PREFIX (an array) runs in front of it
# (faketime, setpriv). Sets program_pid.
PROGRAM_ENV=()
PROGRAM_PREFIX=()
CLOCK_ENV=()
program_pid=

# Starts the program's clock at $1 ("@YYYY-MM-DD HH:MM:SS"), through
# libfaketime itself: the faketime wrapper keeps a named semaphore that a
# killed run leaves behind for the next process of the same id. It is
# loaded after PROGRAM_PREFIX, into the program alone.
fake_clock() {
  local library
  for library in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
    [ -e "$library" ] && break
  done
  [ -e "$library" ] || fail "libfaketime is not installed"
  CLOCK_ENV=("LD_PRELOAD=$library" "FAKETIME=$1")
}
start_program() {
  local program=${PROGRAM_OVERRIDE:-$PORUMEKA}
  # env would take a program name holding "=" for a variable: the shell's
  # exec starts it whatever its name.
  env "${PROGRAM_ENV[@]}" "${PROGRAM_PREFIX[@]}" env "${CLOCK_ENV[@]}" /bin/sh -c 'exec "$0" "$@"' "$program" "$@" \
    >"$work/program.log" 2>&1 </dev/null &
  program_pid=$!
  started_pids+=("$program_pid")
}

# The program's exit status once it has ended; fails the test when it is
# still running after $1 seconds (default WAIT_LIMIT).
program_status=
wait_program_exit() {
  local limit=${1:-$WAIT_LIMIT}
  local deadline=$((SECONDS + limit))
  while ((SECONDS < deadline)); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$program_pid" 2>/dev/null; then
    fail "the program is still running after ${limit}s"
  fi
  wait "$program_pid"
  program_status=$?
}

program_running() { kill -0 "$program_pid" 2>/dev/null; }

# Window ids of shown top-level windows whose name is exactly $1.
windows_named() {
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null
}

# Waits up to $2 seconds (default WAIT_LIMIT) for a shown window named
# exactly $1 and prints its id.
wait_window() {
  local name=$1 limit=${2:-$WAIT_LIMIT} id
  local deadline=$((SECONDS + limit))
  while ((SECONDS < deadline)); do
    id=$(windows_named "$name" | head -n1)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    program_running || fail "the program ended before a window \"$name\" appeared"
    sleep 0.05
  done
  fail "no window \"$name\" within ${limit}s"
}

# Waits up to $2 seconds (default WAIT_LIMIT) until no shown window is
# named $1.
wait_no_window() {
  local name=$1 limit=${2:-$WAIT_LIMIT}
  local deadline=$((SECONDS + limit))
  while ((SECONDS < deadline)); do
    [ -z "$(windows_named "$name")" ] && return 0
    sleep 0.05
  done
  fail "the window \"$name\" is still shown after ${limit}s"
}

# Presses a key in a window as the keyboard does: the window gets the input
# focus and the key goes through XTEST to whatever has it. (A key sent to
# the window itself loses its release when the press closes the window, and
# Qt then takes the next press of that key for a repeat and ignores it.)
press() {
  local window=$1 key=$2 focus
  local deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    focus=$(xdotool getwindowfocus 2>/dev/null)
    [ "$focus" = "$window" ] && break
    xdotool windowfocus "$window" 2>/dev/null
    sleep 0.05
  done
  [ "$focus" = "$window" ] || fail "window $window does not take the input focus (it is on $focus)"
  xdotool key "$key" || fail "xdotool could not press $key"
}

# Answers the confirmation box: answer_confirmation WINDOW ANSWER, the
# answer one of yes or yes-browser (Return: Yes is the default button), no (the
# access key of いいえ(&N)), escape, close-box.
answer_confirmation() {
  case $2 in
    yes | yes-browser) press "$1" Return ;;
    no) press "$1" n ;;
    escape) press "$1" Escape ;;
    close-box) close_box "$1" ;;
    *) fail "unknown answer $2" ;;
  esac
}

# What the window's close box does: under a window manager, ask it to close
# the window (it sends WM_DELETE_WINDOW); without one, send that ourselves.
close_box() {
  if wmctrl -m >/dev/null 2>&1; then
    wmctrl -i -c "$1" || fail "wmctrl could not close window $1"
  else
    "$X11PROBE" close "$1" || fail "could not close window $1"
  fi
}

# Outer geometry of a window: prints "LEFT TOP WIDTH HEIGHT" (the client
# window's absolute position and size).
geometry() {
  xwininfo -id "$1" 2>/dev/null | awk '
    /Absolute upper-left X:/ {x=$NF} /Absolute upper-left Y:/ {y=$NF}
    /^  Width:/ {w=$NF} /^  Height:/ {h=$NF}
    END { if (w != "") print x, y, w, h }'
}

screen_size() {
  xdpyinfo | awk '/dimensions:/ { split($2, s, "x"); print s[1], s[2]; exit }'
}

# Counts bells from now on: bell_count prints how many rang since.
bell_file=
start_bell_watch() {
  bell_file="$work/bells"
  "$X11PROBE" bells >"$bell_file" 2>"$work/bells.err" &
  started_pids+=("$!")
  local deadline=$((SECONDS + WAIT_LIMIT))
  while ((SECONDS < deadline)); do
    grep -q '^ready$' "$bell_file" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "the bell watcher did not start: $(cat "$work/bells.err")"
}
# Starts "x11probe COMMAND [ARG]..." in the background, its output in
# FILE, and waits until it says it is ready: start_probe FILE COMMAND ...
start_probe() {
  local out=$1
  shift
  "$X11PROBE" "$@" >"$out" 2>"$out.err" &
  started_pids+=("$!")
  local deadline=$((SECONDS + WAIT_LIMIT))
  until grep -q '^ready$' "$out" 2>/dev/null; do
    ((SECONDS < deadline)) || fail "x11probe $1 did not start: $(cat "$out.err")"
    sleep 0.05
  done
}
bell_count() {
  # Give the server a moment to pass on a bell that was just rung.
  sleep 0.2
  grep -c '^bell$' "$bell_file"
}

# A stand-in for the desktop's opener, first on PATH: records each call's
# arguments byte for byte, each ended by a NUL, in $work/opened.N. With
# --browser it stands in for the web browser instead (BROWSER), on a PATH
# that has no xdg-open at all (the commands start_program needs are linked
# into it).
install_opener() {
  local name=xdg-open tool
  [ "${1:-}" = --browser ] && name=browser
  mkdir -p "$work/opener"
  cat >"$work/opener/$name" <<EOF
#!/bin/sh
n=0
while [ -e "$work/opened.\$n" ]; do n=\$((n + 1)); done
printf '%s\\0' "\$@" > "$work/opened.\$n"
EOF
  chmod 755 "$work/opener/$name"
  if [ "$name" = browser ]; then
    for tool in env setpriv; do
      ln -sf "$(command -v "$tool")" "$work/opener/$tool"
    done
    PROGRAM_ENV+=("PATH=$work/opener" "BROWSER=$work/opener/browser")
  else
    PROGRAM_ENV+=("PATH=$work/opener:$PATH")
  fi
}
opened_calls() { ls "$work"/opened.* 2>/dev/null | wc -l; }
# The opener is started apart from the program: waits until its first call
# has left its record, WAIT_LIMIT seconds at most.
wait_opened() {
  local deadline=$((SECONDS + WAIT_LIMIT))
  while ((SECONDS < deadline)); do [ -s "$work/opened.0" ] && break; sleep 0.1; done
}

# A picture from make-sample: make_picture PATH WIDTHxHEIGHT. A JPEG past
# what make-sample draws (a side over 20000) is a pattern that cjpeg
# encodes as it comes, never held whole. A .png is made from its BMP with
# netpbm, a .webp from that with cwebp (lossless, with an alpha channel
# that is opaque everywhere), a .heic or .avif from it with heif-enc (x265
# or aom, lossy).
make_picture() {
  local w=${2%x*} h=${2#*x}
  if [ "$w" -gt 20000 ] || [ "$h" -gt 20000 ]; then
    case $1 in *.jpg) ;; *) fail "only a JPEG can be larger than 20000 pixels: $1" ;; esac
    "$X11PROBE" pattern "$w" "$h" | cjpeg -quality 85 >"$1" || fail "could not make $1"
    return
  fi
  : "${MAKE_SAMPLE:?MAKE_SAMPLE must name make-sample}"
  case $1 in
    *.png | *.webp | *.heic | *.avif)
      "$MAKE_SAMPLE" "$1.bmp" "$2" || fail "make-sample could not make $1.bmp"
      bmptopnm "$1.bmp" 2>/dev/null | pnmtopng >"$1.png" 2>/dev/null || fail "netpbm could not make $1.png"
      rm -f "$1.bmp"
      case $1 in
        *.png) mv "$1.png" "$1" ;;
        *.heic | *.avif)
          heif-enc -q 85 "$1.png" -o "$1" >/dev/null || fail "heif-enc could not make $1"
          rm -f "$1.png" ;;
        *) cwebp -quiet -lossless "$1.png" -o "$1" || fail "cwebp could not make $1"; rm -f "$1.png" ;;
      esac
      ;;
    *) "$MAKE_SAMPLE" "$1" "$2" || fail "make-sample could not make $1" ;;
  esac
}

# Gives a JPEG made by make_picture an EXIF block (APP1, big-endian TIFF)
# whose Orientation is N, right after its start-of-image marker:
# with_orientation PATH N.
with_orientation() {
  {
    printf '\xff\xd8\xff\xe1\x00\x22Exif\x00\x00MM\x00\x2a\x00\x00\x00\x08\x00\x01'
    printf '\x01\x12\x00\x03\x00\x00\x00\x01\x00'
    printf "\\x$(printf %02x "$2")"
    printf '\x00\x00\x00\x00\x00\x00'
    tail -c +3 "$1"
  } >"$1.exif" && mv "$1.exif" "$1" || fail "could not give $1 an orientation"
}

# The slide of a w x h window from the `entry` side (left, right, top,
# bottom) toward the screen's centre (cx, cy) as the window's top-left
# corner: sets start, its first position on the moving axis; steps, how
# many 32-pixel steps it takes; rest, its last position there; expected,
# "left top" at rest; and, for a "left top width height" line, axis and
# cross, the fields that move and that stay, and across, the value that
# stays.
slide_course() { # entry w h cx cy
  local entry=$1 w=$2 h=$3 cx=$4 cy=$5 centre distance
  case $entry in
    left) start=$((-w - 20)) centre=$cx ;;
    right) start=$((w + 620)) centre=$cx ;;
    top) start=$((-h - 20)) centre=$cy ;;
    bottom) start=$((h + 620)) centre=$cy ;;
  esac
  case $entry in
    left | top) distance=$((centre - start)) ;;
    *) distance=$((start - centre)) ;;
  esac
  steps=0
  ((distance > 0)) && steps=$(((distance + 31) / 32))
  case $entry in
    left | top) rest=$((start + 32 * steps)) ;;
    *) rest=$((start - 32 * steps)) ;;
  esac
  case $entry in
    left | right) expected="$rest $cy" axis=1 cross=2 across=$cy ;;
    *) expected="$cx $rest" axis=2 cross=1 across=$cx ;;
  esac
}

# Width and height of a JPEG file: "W H".
jpeg_size() {
  djpeg -pnm "$1" 2>/dev/null | head -c 32 | sed -n 2p
}

# The saved-message box, the standard error box and the message dialog all
# carry the application title; this finds the one shown now.
app_box() { wait_window "$APP_TITLE" "${1:-$WAIT_LIMIT}"; }

# Starts a run on the given arguments at a quarter to the hour (the window
# comes from the left), with the bell watched, and waits for the frame
# window and then for the box that ends the run, the saved-message or the
# standard error box: sets main and box.
main=
box=
run_until_box() {
  start_bell_watch
  fake_clock "@2026-01-01 10:45:00"
  # The program's timers run on the real monotonic clock; only the wall
  # clock, from which it takes the minute, is moved.
  PROGRAM_ENV+=(FAKETIME_DONT_FAKE_MONOTONIC=1 TZ=UTC)
  start_program "$@"
  main=$(wait_window "$MAIN_CAPTION")
  box=$(app_box)
}

# As root file modes bind nobody, so a test of them runs the program as the
# unprivileged user nobody (through setpriv, with a home and runtime folder
# of its own) from a copy any user can reach, whatever the path to the
# build folder allows. Run as another user, the program runs as that user.
run_unprivileged() {
  mkdir -p "$work/bin"
  cp "$PORUMEKA" "$work/bin/porumeka"
  chmod 755 "$work/bin" "$work/bin/porumeka"
  PROGRAM_OVERRIDE="$work/bin/porumeka"
  [ "$(id -u)" = 0 ] || return 0
  command -v setpriv >/dev/null || fail "setpriv is missing (util-linux)"
  id nobody >/dev/null 2>&1 || fail "there is no user nobody to run as"
  run_user=nobody
  run_group=$(id -gn nobody)
  mkdir -p "$work/nobody/home" "$work/nobody/run"
  chown -R nobody:"$run_group" "$work/nobody"
  chmod 700 "$work/nobody/run"
  PROGRAM_ENV+=(HOME="$work/nobody/home" XDG_RUNTIME_DIR="$work/nobody/run"
    XDG_CONFIG_HOME="$work/nobody/home/.config" XDG_CACHE_HOME="$work/nobody/home/.cache")
  PROGRAM_PREFIX=(setpriv --reuid=nobody --regid="$run_group" --clear-groups)
  log "running the program as nobody"
}
run_user=$(id -un)
run_group=$(id -gn)
