#!/usr/bin/env bash
# porumeka.exe under Wine where a picture can't be read or the framed
# picture can't be saved: the standard error box (caption, error icon, one
# OK) with the exact message, and nothing lost.
#
#   error-boxes.sh unreadable-jpeg|save-failure|long-path
#
# unreadable-jpeg: a .jpg file that holds no JPEG (libjpeg's error 53, no
# start of image) gives "JPEG エラー #53." as the program starts; the
# picture file stays as it was.
# save-failure: the output's name is taken by a read-only file; the save is
# refused before anything is written, the earlier file stays byte for byte,
# no temporary file is left behind, there is no beep and the window stays
# where it came to rest.
# long-path: save-failure in a folder whose name has no blank and is wider
# than half the screen; the error box still stays within half the screen's
# width and shows the whole message, broken where it must be.
# shellcheck source=tests/windows/lib.sh
source "$(dirname "$0")/lib.sh"

case=$1
folder="$work/写真 フォルダ"
mkdir -p "$folder"

# Clicks the OK button of the system's box $1: centred, near its bottom.
click_ok() {
  local _x _y w h
  read -r _x _y w h < <(geometry "$1")
  xdotool mousemove --window "$1" $((w / 2)) $((h - 22)) click 1
}

# Waits for the error box saying $1 among the boxes of the application's
# title: the error icon, the whole text and one OK. Each box's controls
# come sorted, on one line, set apart by "|".
expect_error_box() {
  local expected deadline=$((SECONDS + WAIT_LIMIT))
  expected=$(printf 'Button\tOK\tdefault|Edit\t%s\twhole|Static\t' "$1")
  app_box >/dev/null
  while ((SECONDS < deadline)); do
    box_text "$APP_TITLE" | awk -v RS= -F '\n' '{ for (i = 1; i <= NF; i++) print NR "\001" $i }' |
      LC_ALL=C sort -t $'\001' -k1,1n -k2 |
      awk -F '\001' '$1 != b { if (b != "") print s; s = $2; b = $1; next } { s = s "|" $2 }
        END { if (b != "") print s }' >"$work/boxes"
    grep -qxF -- "$expected" "$work/boxes" && break
    sleep 0.2
  done
  grep -qxF -- "$expected" "$work/boxes" || fail "no error box saying $1; the boxes hold: $(cat "$work/boxes")"
  log "error box: $1"
}

start_bell_watch
fake_clock "@2026-01-01 10:45:00"
PROGRAM_ENV+=(FAKETIME_DONT_FAKE_MONOTONIC=1 TZ=UTC)

case $case in
  unreadable-jpeg)
    picture="$folder/壊れた.jpg"
    printf 'not a jpeg at all' >"$picture"
    start_windows_program "$(windows_path "$picture")"
    expect_error_box "JPEG エラー #53."
    [ "$(cat "$picture")" = "not a jpeg at all" ] || fail "the picture file changed"
    # As on Linux, the window's timer runs on under the box: the empty
    # frame slides in unseen and is saved under its own name beside the
    # picture, and the saved-message comes up too.
    output="$folder/ポルメカ ～ 壊れた.jpg"
    deadline=$((SECONDS + WAIT_LIMIT))
    while ((SECONDS < deadline)) && [ "$(box_message "$APP_TITLE" | grep -c 保存しました)" = 0 ]; do sleep 0.2; done
    [ "$(box_message "$APP_TITLE" | grep -c '554 x 553 のポルメカ形式で保存しました。')" = 1 ] ||
      fail "no saved-message beside the error box: $(box_message "$APP_TITLE")"
    [ "$(jpeg_size "$output")" = "600 600" ] || fail "the empty frame was not saved as $output"
    [ "$(ls -A "$folder" | wc -l)" = 2 ] || fail "the folder now holds: $(ls -A "$folder")"
    [ "$(bell_count)" = 1 ] || fail "expected the save's one beep, heard $(bell_count)"
    # Both boxes answered, the window stands shown at rest until closed.
    deadline=$((SECONDS + WAIT_LIMIT))
    while ((SECONDS < deadline)) && [ -z "$(windows_named "$MAIN_CAPTION")" ]; do
      box=$(windows_named "$APP_TITLE" | head -n1)
      # Clicked: a box that comes up over another doesn't always take the
      # keyboard under Wine without a window manager.
      [ -n "$box" ] && click_ok "$box"
      sleep 0.3
    done
    main=$(wait_window "$MAIN_CAPTION" 1)
    close_box "$main"
    ;;
  save-failure | long-path)
    if [ "$case" = long-path ]; then
      folder="$folder/$(printf 'とても長いフォルダの名前%.0s' 1 2 3 4 5 6)"
      mkdir -p "$folder"
    fi
    picture="$folder/640x480.jpg"
    make_picture "$picture" 640x480
    output="$folder/ポルメカ ～ 640x480.jpg"
    printf 'an earlier save' >"$output"
    chmod 444 "$output"
    start_windows_program "$(windows_path "$picture")"
    main=$(wait_window "$MAIN_CAPTION")
    expect_error_box "ファイル $(windows_path "$output") を作成できません."
    box=$(app_box)
    if [ "$case" = long-path ]; then
      read -r w h screen_w _ < <(box_text --size "$APP_TITLE")
      ((2 * w <= screen_w)) || fail "the error box is $w wide on a screen $screen_w wide"
      log "the error box is ${w}x${h} on a screen $screen_w wide"
    fi
    [ "$(cat "$output")" = "an earlier save" ] || fail "the earlier file changed"
    [ "$(ls -A "$folder" | wc -l)" = 2 ] || fail "the folder now holds: $(ls -A "$folder")"
    [ "$(bell_count)" = 0 ] || fail "a failed save beeped"
    read -r rest_x rest_y _ _ < <(geometry "$main")
    press "$box" Return
    wait_no_window "$APP_TITLE"
    sleep 1
    program_running || fail "the program ended after the error box"
    read -r x y _ _ < <(geometry "$main")
    [ "$x $y" = "$rest_x $rest_y" ] || fail "the window moved from ($rest_x, $rest_y) to ($x, $y) after the failure"
    [ -z "$(windows_named "$APP_TITLE")" ] || fail "another box came up after the error box"
    log "the window stays at ($x, $y) with the animation stopped"
    close_box "$main"
    [ "$(bell_count)" = 0 ] || fail "the run beeped"
    ;;
  *) fail "unknown case $case" ;;
esac

wait_program_exit
[ "$program_status" = 0 ] || fail "exit status $program_status, expected 0"
log "passed"
