#!/usr/bin/env bash
# porumeka.exe under Wine without a picture: a beep, the message dialog, the
# confirmation dialog with its own caption, icon and buttons (the message
# dialog closed by the first Return, nothing focused); only Yes hands
# the information page's address, unchanged, to the shell (whose browser is
# Wine's, which runs xdg-open); the run ends with status 0 without showing
# the frame window.
#
#   no-arguments.sh yes|no|escape|close-box
# shellcheck source=tests/windows/lib.sh
source "$(dirname "$0")/lib.sh"

answer=$1
: "${INFO_BASE:?INFO_BASE must give the base address of the information site}"

install_opener
start_bell_watch
start_windows_program

message=$(wait_window "$APP_TITLE")
log "message dialog $message"
[ "$(bell_count)" = 1 ] || fail "expected one beep before the message dialog, heard $(bell_count)"
[ -z "$(windows_named "$MAIN_CAPTION")" ] || fail "the frame window is shown during the prompts"
text=$(box_message "$APP_TITLE")
[ "$text" = "アイコン（実行ファイル）上に画像ファイルをドロップしてください。" ] ||
  fail "the message dialog says: $text"
# The program's first window: the first Return, nothing focused by hand.
first_return "$APP_TITLE"

confirm=$(wait_window "$CONFIRM_CAPTION")
log "confirmation dialog $confirm"
[ -z "$(windows_named "$APP_TITLE")" ] || fail "the message dialog is still shown with the confirmation"
controls=$(box_text "$CONFIRM_CAPTION")
expected=$(printf 'Static\t\nEdit\tインフォメーションを参照しますか？\twhole\nButton\tはい(&Y)\tdefault\nButton\tいいえ(&N)')
[ "$controls" = "$expected" ] || fail "the confirmation holds: $controls"

answer_confirmation "$confirm" "$answer"

wait_program_exit
[ "$program_status" = 0 ] || fail "exit status $program_status, expected 0"
[ -z "$(windows_named "$MAIN_CAPTION")" ] || fail "the frame window was shown"

# The browser is started apart from the program; give it time.
if [ "$answer" = yes ]; then
  wait_opened
else
  sleep 2
fi
calls=$(opened_calls)
if [ "$answer" = yes ]; then
  [ "$calls" = 1 ] || fail "the browser was started $calls times, expected once"
  expected="${INFO_BASE}info.php?pf=w&sn=porumeka"
  actual=$(cat "$work/opened.0")
  [ "$actual" = "$expected" ] || fail "the browser got \"$actual\", expected \"$expected\""
  log "opened $actual"
else
  [ "$calls" = 0 ] || fail "answering $answer still opened: $(cat "$work"/opened.*)"
fi
[ "$(bell_count)" = 1 ] || fail "expected exactly one beep in the run, heard $(bell_count)"
log "passed"
