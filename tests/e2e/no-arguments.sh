#!/usr/bin/env bash
# Started without a picture: a beep, the message dialog, the confirmation
# dialog; only Yes opens the information page, and the run always ends with
# status 0 without showing the frame window. The program runs under LANG=C:
# the boxes' WM_NAME still holds the right Japanese title, and they carry
# the program's icon.
#
#   no-arguments.sh yes|no|escape|close-box|yes-browser [PROGRAM-NAME]
#
# With PROGRAM-NAME the program runs from a copy of that name, which the
# page's address must carry byte for byte, as the opener's one argument.
# yes-browser answers Yes where there is no xdg-open: the web browser named
# in BROWSER gets the page.
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"

answer=$1
program_name=${2:-}
: "${INFO_BASE:?INFO_BASE must give the base address of the information site}"

if [ -n "$program_name" ]; then
  mkdir -p "$work/bin"
  cp "$PORUMEKA" "$work/bin/$program_name"
  PROGRAM_OVERRIDE="$work/bin/$program_name"
  expected_name=${program_name%.*}
else
  expected_name=$(basename "$PORUMEKA")
  expected_name=${expected_name%.*}
fi

if [ "$answer" = yes-browser ]; then
  install_opener --browser
else
  install_opener
fi
start_bell_watch
PROGRAM_ENV+=(LANG=C LC_ALL=C)
start_program

message=$(wait_window "$APP_TITLE")
log "message dialog $message"
wm_name=$(LC_ALL=C.UTF-8 xprop -id "$message" WM_NAME)
[ "$wm_name" = "WM_NAME(UTF8_STRING) = \"$APP_TITLE\"" ] || fail "the message dialog's WM_NAME under LANG=C is $wm_name"
LC_ALL=C.UTF-8 xprop -id "$message" _NET_WM_ICON | grep -q 'Icon (32 x 32)' ||
  fail "the message dialog carries no 32 x 32 icon: $(xprop -id "$message" _NET_WM_ICON | head -c 200)"
[ "$(bell_count)" = 1 ] || fail "expected one beep before the message dialog, heard $(bell_count)"
[ -z "$(windows_named "$MAIN_CAPTION")" ] || fail "the frame window is shown during the prompts"
press "$message" Return

confirm=$(wait_window "$CONFIRM_CAPTION")
log "confirmation dialog $confirm"
[ -z "$(windows_named "$APP_TITLE")" ] || fail "the message dialog is still shown with the confirmation"

answer_confirmation "$confirm" "$answer"

wait_program_exit
[ "$program_status" = 0 ] || fail "exit status $program_status, expected 0"
[ -z "$(windows_named "$MAIN_CAPTION")" ] || fail "the frame window was shown"

# The opener is started detached; give it time to leave its record.
if [[ $answer == yes* ]]; then
  wait_opened
else
  sleep 1
fi

calls=$(opened_calls)
expected="${INFO_BASE}info.php?pf=w&sn=${expected_name}"
actual=$(tr '\0' '\n' <"$work/opened.0" 2>/dev/null)
if [ "$answer" = yes ]; then
  [ "$calls" = 1 ] || fail "the opener ran $calls times, expected once"
  printf '%s\0' "$expected" | cmp -s - "$work/opened.0" ||
    fail "the opener got $(od -c "$work/opened.0" | head -5), expected the one argument \"$expected\""
  log "opened $actual"
elif [ "$answer" = yes-browser ]; then
  # Qt's own way goes by a parsed address, so only its start is the same.
  [ "$calls" = 1 ] || fail "the browser ran $calls times, expected once"
  [[ $actual == "${INFO_BASE}info.php?pf=w&sn="* ]] || fail "the browser got \"$actual\", expected \"$expected\""
  log "the browser got $actual"
else
  [ "$calls" = 0 ] || fail "answering $answer still opened: $(cat "$work"/opened.*)"
fi
[ "$(bell_count)" = 1 ] || fail "expected exactly one beep in the run, heard $(bell_count)"
log "passed"
