#!/usr/bin/env bash
# Installs a build into a private prefix and starts the installed desktop
# entry with pictures the ways a file manager does:
#
# - a JPEG, in a folder whose name has blanks and Japanese letters, dropped
#   on the icon: `gio launch ENTRY PICTURE`;
# - a BMP opened with Porumeka: the user chooses Porumeka among the other
#   applications for the file's type and keeps it (`gio mime TYPE ENTRY`),
#   then `gio open PICTURE`, which finds the entry by that choice;
# - three pictures dropped together, one with blanks in its name and one
#   that cannot be read: porumeka-each frames them one after another;
# - two pictures dropped on the second entry, ポルメカ（全体）: each run is
#   told to frame the whole picture, and the framed files take the
#   pictures' shapes.
#
#   with-xvfb.sh -- desktop-launch.sh BUILD_DIR
#
# Checks that `cmake --install` puts exactly the programs, the entry, the
# file managers' actions, the icons, the manual pages and the copyright and
# changelog under the prefix; that the entry passes desktop-file-validate and
# that installing it made Porumeka no handler of either file type; that each
# start runs the installed program, from porumeka-each, with one picture's
# path as its one argument and one run at a time; and that the framed file
# appears beside each picture. A saved-message is answered with Return and
# that run must end; the error box of the unreadable picture is answered with
# Return, and Escape then closes the window that stays.
# shellcheck source=../../tests/e2e/lib.sh
source "$(dirname "$0")/../../tests/e2e/lib.sh"

build=${1:?usage: desktop-launch.sh BUILD_DIR}
for tool in gio desktop-file-validate update-desktop-database cmake; do
  if ! command -v "$tool" >/dev/null; then
    echo "desktop-launch: $tool is not installed (tools/setup-debian.sh installs it)" >&2
    [ -n "${CI:-}" ] && exit 1
    exit 77
  fi
done

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$work/install.log")"

# Exactly these, and nothing else.
case $(sed -n 's/^PORUMEKA_EDITION:[A-Z]*=//p' "$build/CMakeCache.txt") in
  colour) package=porumeka-colour ;;
  *) package=porumeka ;;
esac
(cd "$prefix" && find . ! -type d | sort) >"$work/installed"
{
  echo ./bin/porumeka
  echo ./bin/porumeka-each
  echo ./share/applications/porumeka.desktop
  echo ./share/applications/porumeka-whole.desktop
  echo ./share/kio/servicemenus/porumeka.desktop
  echo ./share/nemo/actions/porumeka.nemo_action
  echo ./share/nemo/actions/porumeka-whole.nemo_action
  echo ./share/file-manager/actions/porumeka.desktop
  echo ./share/file-manager/actions/porumeka-whole.desktop
  for size in 16 22 24 32 48 64 128 256; do
    echo "./share/icons/hicolor/${size}x${size}/apps/porumeka.png"
  done
  echo ./share/man/man1/porumeka.1.gz
  echo ./share/man/man1/porumeka-each.1.gz
  echo "./share/doc/$package/copyright"
  echo "./share/doc/$package/changelog.gz"
} | sort >"$work/installed.expected"
diff -u "$work/installed.expected" "$work/installed" >"$work/installed.diff" ||
  fail "cmake --install put other files than expected: $(cat "$work/installed.diff")"
[ -x "$prefix/bin/porumeka" ] || fail "the installed program is not executable"
[ -x "$prefix/bin/porumeka-each" ] || fail "the installed porumeka-each is not executable"
log "cmake --install: the programs, the entry, the actions, 8 icons, the manual pages, copyright and changelog"

entry="$prefix/share/applications/porumeka.desktop"
whole_entry="$prefix/share/applications/porumeka-whole.desktop"
for e in "$entry" "$whole_entry"; do
  if ! validate=$(desktop-file-validate "$e" 2>&1) || [ -n "$validate" ]; then
    fail "desktop-file-validate $(basename "$e"): $validate"
  fi
done
log "desktop-file-validate: no errors, no warnings"

# The MIME cache that desktop-file-utils' dpkg trigger keeps for
# /usr/share/applications, and the README asks for after installing by
# hand: GLib's file managers offer a program for a file type from it.
update-desktop-database "$prefix/share/applications" ||
  fail "update-desktop-database failed on $prefix/share/applications"

# The desktop as a user's session sees it with the prefix installed: its
# programs and its data first.
export PATH="$prefix/bin:$PATH"
export XDG_DATA_DIRS="$prefix/share:/usr/share"
export XDG_DATA_HOME="$HOME/.local/share"

# Pictures where a user keeps them.
folder="$work/夏の 写真"
mkdir -p "$folder" "$work/pictures"
jpeg="$folder/海 辺.jpg"
bmp="$work/pictures/cat.bmp"
png="$work/pictures/screenshot.png"
webp="$work/pictures/from the web.webp"
make_picture "$jpeg" 800x600
make_picture "$bmp" 640x480
make_picture "$png" 320x200
make_picture "$webp" 320x200

# Installing made Porumeka no handler of these files' types: GLib neither
# offers it for them nor takes it for their default, so a double click
# opens what it opened before.
for picture in "$jpeg" "$bmp" "$png" "$webp"; do
  type=$(gio info -a standard::content-type "$picture" | sed -n 's/^ *standard::content-type: *//p')
  [ -n "$type" ] || fail "gio finds no content type for $picture"
  gio mime "$type" >"$work/mime.txt" 2>&1
  grep -q porumeka "$work/mime.txt" && fail "installing made Porumeka a handler of $type: $(cat "$work/mime.txt")"
  log "$(basename "$picture") is $type, for which Porumeka is no handler"
done

# The program opens paths, not addresses, and each picture in a run of its
# own: the entry asks for local file names (GLib hands local files over as
# paths either way; other launchers give file: addresses for %u and %U)
# and hands them to porumeka-each.
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ "$exec_line" = "porumeka-each %F" ] ||
  fail "the entry's Exec is \"$exec_line\"; it must pass the file names to porumeka-each (%F)"

# Started by the desktop, the program is no child of ours: it is found by
# its window and followed by its process id.
launched_pid=
last_pid=
each_pid=
# Waits for the frame window of a new run (main_window) and checks that the
# installed program runs it, started by porumeka-each with PICTURE as its one
# argument, and that no other run of Porumeka is going on.
started() { # HOW PICTURE
  local how=$1 picture=$2 main exe args parent runs
  main_window=
  launched_pid=
  for _ in $(seq 200); do
    main=$(windows_named "$MAIN_CAPTION" | head -n1)
    [ -n "$main" ] && launched_pid=$(xdotool getwindowpid "$main" 2>/dev/null)
    [ -n "$launched_pid" ] && [ "$launched_pid" != "$last_pid" ] && break
    launched_pid=
    sleep 0.05
  done
  [ -n "$launched_pid" ] || fail "no new window \"$MAIN_CAPTION\" within 10 s of the $how"
  last_pid=$launched_pid
  started_pids+=("$launched_pid")
  program_pid=$launched_pid

  exe=$(readlink "/proc/$launched_pid/exe")
  [ "$exe" = "$prefix/bin/porumeka" ] || fail "the $how started $exe, not the installed $prefix/bin/porumeka"
  # %F hands each path over whole, blanks and all, and porumeka-each gives
  # the program one of them.
  mapfile -d '' args <"/proc/$launched_pid/cmdline"
  [ "${#args[@]}" = 2 ] && [ "${args[1]}" = "$picture" ] ||
    fail "the $how gave the program the arguments: $(printf '[%s] ' "${args[@]:1}"), expected [$picture]"
  parent=$(awk '{ print $4 }' "/proc/$launched_pid/stat")
  tr '\0' ' ' <"/proc/$parent/cmdline" | grep -q "$prefix/bin/porumeka-each " ||
    fail "the program's parent is not the installed porumeka-each: $(tr '\0' ' ' <"/proc/$parent/cmdline")"
  each_pid=$parent
  runs=$(pgrep -x -P "$parent" porumeka | wc -l)
  [ "$runs" = 1 ] || fail "$runs runs of Porumeka at once"
  log "the $how started $exe from porumeka-each with [$picture]"
  main_window=$main
}

# Answers the saved-message of the running program, which must then end.
answered() { # PICTURE WIDTH [HEIGHT, the width unless given]
  local picture=$1 side="$2 ${3:-$2}" box output
  output="$(dirname "$picture")/ポルメカ ～ $(basename "${picture%.*}").jpg"
  box=$(app_box 20)
  [ -f "$output" ] || fail "no framed file $output; the folder has: $(ls "$(dirname "$picture")")"
  [ "$(jpeg_size "$output")" = "$side" ] ||
    fail "the framed file is $(jpeg_size "$output"), expected $side"
  log "framed beside the picture: $output"
  press "$box" Return
  ended
}

ended() {
  for _ in $(seq 100); do
    kill -0 "$launched_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$launched_pid" 2>/dev/null && fail "the program is still running after its run was over"
  return 0
}

content_type() {
  gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: *//p'
}

# A picture dropped on the icon: the launcher starts the entry with it.
gio launch "$entry" "$jpeg" >>"$work/program.log" 2>&1 || fail "gio launch failed: $(cat "$work/program.log")"
started drop "$jpeg"
answered "$jpeg" 600

# "Open With" another application, Porumeka, kept as the type's choice,
# then a double click: the desktop finds the entry by that choice.
gio mime "$(content_type "$bmp")" porumeka.desktop >>"$work/program.log" 2>&1 || fail "gio mime could not choose Porumeka"
gio open "$bmp" >>"$work/program.log" 2>&1 || fail "gio open failed: $(cat "$work/program.log")"
started open "$bmp"
answered "$bmp" 480

# Three pictures dropped together: framed in turn. The one that cannot be
# read shows the error box, over which the run slides, saves and shows its
# saved-message before the window is shown; once both are answered the
# window stays until Escape closes it.
first="$work/pictures/first.jpg"
spaced="$folder/two  blanks .jpg"
broken="$work/pictures/broken.bmp"
make_picture "$first" 320x240
make_picture "$spaced" 400x300
printf 'BM this is no bitmap' >"$broken"
gio launch "$entry" "$first" "$spaced" "$broken" >>"$work/program.log" 2>&1 ||
  fail "gio launch failed: $(cat "$work/program.log")"
started "drop of three" "$first"
answered "$first" 240
started "drop of three" "$spaced"
answered "$spaced" 300
program_pid=
for _ in $(seq 200); do
  box=$(windows_named "$APP_TITLE" | head -n1)
  [ -n "$box" ] && program_pid=$(xdotool getwindowpid "$box" 2>/dev/null)
  [ -n "$program_pid" ] && [ "$program_pid" != "$last_pid" ] && break
  program_pid=
  sleep 0.05
done
[ -n "$program_pid" ] || fail "no box of a new run within 10 s of the last picture"
started_pids+=("$program_pid")
# The saved-message comes over the error box; the last shown is answered
# first (the one below takes no input while it is up).
for _ in $(seq 200); do
  [ "$(windows_named "$APP_TITLE" | wc -l)" -ge 2 ] && break
  sleep 0.05
done
boxes=$(windows_named "$APP_TITLE")
[ "$(wc -l <<<"$boxes")" = 2 ] || fail "expected the error box and the saved-message, found $(wc -l <<<"$boxes") boxes"
press "$(tail -n1 <<<"$boxes")" Return
sleep 0.3
press "$(head -n1 <<<"$boxes")" Return
wait_no_window "$APP_TITLE"
started "drop of three" "$broken"
sleep 0.5
kill -0 "$launched_pid" 2>/dev/null || fail "the program ended after the error box; its window should stay"
[ "$(windows_named "$MAIN_CAPTION")" = "$main_window" ] || fail "the frame window is no longer shown after the error box"
press "$main_window" Escape
ended
log "the unreadable picture's window closed with Escape"
for _ in $(seq 50); do kill -0 "$each_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$each_pid" 2>/dev/null && fail "porumeka-each is still running after the last picture"
[ -z "$(windows_named "$MAIN_CAPTION")" ] || fail "another frame window came up after the last picture"

# Two pictures dropped on ポルメカ（全体）: the same program, told by its
# environment to frame the whole picture, each in a window of its shape.
grep -qx 'Exec=porumeka-each --whole %F' "$whole_entry" ||
  fail "the whole picture's entry runs \"$(sed -n 's/^Exec=//p' "$whole_entry")\", not porumeka-each --whole %F"
phone="$folder/電話 の写真.jpg"
tall="$work/pictures/tall.png"
make_picture "$phone" 4000x3000
make_picture "$tall" 300x900
gio launch "$whole_entry" "$phone" "$tall" >>"$work/program.log" 2>&1 ||
  fail "gio launch failed: $(cat "$work/program.log")"
for picture in "$phone" "$tall"; do
  started "drop on the whole picture's entry" "$picture"
  tr '\0' '\n' <"/proc/$launched_pid/environ" | grep -qx 'PORUMEKA_FRAMING=whole' ||
    fail "the run of $picture was not told to frame the whole picture"
  case $picture in
    "$phone") answered "$picture" 600 463 ;;
    *) answered "$picture" 230 600 ;;
  esac
done
log "the whole picture's entry framed both pictures whole"
log "passed"
