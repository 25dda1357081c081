#!/usr/bin/env bash
# Installs a build into a private prefix and starts the installed desktop
# entry with a picture the two ways a file manager does:
#
# - a JPEG, in a folder whose name has blanks and Japanese letters, dropped
#   on the icon: `gio launch ENTRY PICTURE`;
# - a BMP opened with Porumeka: Porumeka chosen for the file's type
#   (`gio mime`), then `gio open PICTURE`, which finds the entry by type.
#
#   with-xvfb.sh -- desktop-launch.sh BUILD_DIR
#
# Checks that `cmake --install` puts exactly the program, the entry, the
# icons and the manual page under the prefix; that the entry passes
# desktop-file-validate and is among the programs offered for both files'
# types; that each start runs the installed program with the picture's path
# as its one argument; and that the framed file appears beside the picture.
# The saved-message is answered with Return and the program must end.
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
(cd "$prefix" && find . ! -type d | sort) >"$work/installed"
{
  echo ./bin/porumeka
  echo ./share/applications/porumeka.desktop
  for size in 16 22 24 32 48 64 128 256; do
    echo "./share/icons/hicolor/${size}x${size}/apps/porumeka.png"
  done
  echo ./share/man/man1/porumeka.1.gz
} | sort >"$work/installed.expected"
diff -u "$work/installed.expected" "$work/installed" >"$work/installed.diff" ||
  fail "cmake --install put other files than expected: $(cat "$work/installed.diff")"
[ -x "$prefix/bin/porumeka" ] || fail "the installed program is not executable"
log "cmake --install: the program, the entry, 8 icons and the manual page"

entry="$prefix/share/applications/porumeka.desktop"
if ! validate=$(desktop-file-validate "$entry" 2>&1) || [ -n "$validate" ]; then
  fail "desktop-file-validate: $validate"
fi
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
make_picture "$jpeg" 800x600
make_picture "$bmp" 640x480

# What a file manager offers for these files: their content type, as GLib
# finds it, must be one the entry handles.
for picture in "$jpeg" "$bmp"; do
  type=$(gio info -a standard::content-type "$picture" | sed -n 's/^ *standard::content-type: *//p')
  [ -n "$type" ] || fail "gio finds no content type for $picture"
  gio mime "$type" >"$work/mime.txt" 2>&1
  sed -n '/^Registered applications:/,/^Recommended applications:/p' "$work/mime.txt" | grep -qx '[[:space:]]*porumeka.desktop' ||
    fail "Porumeka is not among the applications for $type: $(cat "$work/mime.txt")"
  log "$(basename "$picture") is $type, which Porumeka opens"
done

# The program opens paths, not addresses: the entry must ask for local
# file names (GLib hands local files over as paths either way; other
# launchers give file: addresses for %u and %U).
exec_line=$(sed -n 's/^Exec=//p' "$entry")
case $exec_line in
  "porumeka %F" | "porumeka %f") ;;
  *) fail "the entry's Exec is \"$exec_line\"; it must pass file names (%F)" ;;
esac

# Started by the desktop, the program is no child of ours: it is found by
# its window and followed by its process id.
launched_pid=
launch() { # HOW PICTURE SIDE
  local how=$1 picture=$2 side=$3 main box exe output args
  output="$(dirname "$picture")/ポルメカ ～ $(basename "${picture%.*}").jpg"
  case $how in
    drop)
      # A picture dropped on the icon: the launcher starts the entry with it.
      gio launch "$entry" "$picture" >>"$work/program.log" 2>&1 ||
        fail "gio launch failed: $(cat "$work/program.log")"
      ;;
    open)
      # "Open With Porumeka", kept as the type's choice, then a double
      # click: the desktop finds the entry by the file's type.
      gio mime "$(gio info -a standard::content-type "$picture" | sed -n 's/^ *standard::content-type: *//p')" \
        porumeka.desktop >>"$work/program.log" 2>&1 || fail "gio mime could not choose Porumeka"
      gio open "$picture" >>"$work/program.log" 2>&1 ||
        fail "gio open failed: $(cat "$work/program.log")"
      ;;
  esac

  main=
  for _ in $(seq 200); do
    main=$(windows_named "$MAIN_CAPTION" | head -n1)
    [ -n "$main" ] && break
    sleep 0.05
  done
  [ -n "$main" ] || fail "no window \"$MAIN_CAPTION\" within 10 s of the $how"
  launched_pid=$(xdotool getwindowpid "$main" 2>/dev/null)
  [ -n "$launched_pid" ] || fail "the frame window names no process"
  started_pids+=("$launched_pid")
  program_pid=$launched_pid

  exe=$(readlink "/proc/$launched_pid/exe")
  [ "$exe" = "$prefix/bin/porumeka" ] || fail "the $how started $exe, not the installed $prefix/bin/porumeka"
  # The entry's %F hands the path over whole, blanks and all, as one
  # argument.
  mapfile -d '' args <"/proc/$launched_pid/cmdline"
  [ "${#args[@]}" = 2 ] && [ "${args[1]}" = "$picture" ] ||
    fail "the $how gave the program the arguments: $(printf '[%s] ' "${args[@]:1}"), expected [$picture]"
  log "the $how started $exe with [$picture]"

  box=$(app_box 20)
  [ -f "$output" ] || fail "no framed file $output; the folder has: $(ls "$(dirname "$picture")")"
  [ "$(jpeg_size "$output")" = "$side $side" ] ||
    fail "the framed file is $(jpeg_size "$output"), expected $side $side"
  log "framed beside the picture: $output"

  press "$box" Return
  for _ in $(seq 100); do
    kill -0 "$launched_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$launched_pid" 2>/dev/null && fail "the program is still running after its saved-message was answered"
  return 0
}

launch drop "$jpeg" 600
launch open "$bmp" 480
log "passed"
