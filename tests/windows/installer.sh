#!/usr/bin/env bash
# The Windows installer under Wine, as a user gets it: installed silently
# (msiexec /i … /qn) for the user alone; its files, its Start-menu entry, its
# desktop and Send to shortcuts and its right-click verb on every picture
# type in place, and nothing else changed (no file association, no default
# program); three pictures sent to the Send to entry, and three given to the
# verb, framed one after the other through porumeka-each.exe, each
# saved-message closed by the first Return (no window manager); the same
# with the second set of entries, which frame the whole picture (the
# desktop's and Send to's ポルメカ（全体）, the verb ポルメカで額装（全体）,
# porumeka-each.exe --whole), each framed picture the size of the whole
# picture in its frame; the
# uninstall through the Apps entry's own command, after which the prefix's
# files and registry are as they were before the install.
#
#   installer.sh
#
# From tools/run-windows-tests.sh, besides lib.sh's: PORUMEKA_MSI, the
# edition's installer, and PORUMEKA_STAGE, the folder it was made from;
# with PORUMEKA_OTHER_MSI and PORUMEKA_OTHER_EXE (the other edition's
# installer and program), that installer is run over the first before the
# uninstall, which it must replace.
# shellcheck source=tests/windows/lib.sh
source "$(dirname "$0")/lib.sh"

: "${PORUMEKA_MSI:?PORUMEKA_MSI must name the installer}"
: "${PORUMEKA_STAGE:?PORUMEKA_STAGE must name the folder the installer was made from}"

prefix="$PORUMEKA_WINE_DIR/prefix"
home="$PORUMEKA_WINE_DIR/home"
user_dir="$prefix/drive_c/users/$(id -un)"
install_dir="$user_dir/AppData/Local/Programs/Porumeka"
install_win='C:\users\'"$(id -un)"'\AppData\Local\Programs\Porumeka'
start_menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/ポルメカ.lnk"
send_to="$user_dir/AppData/Roaming/Microsoft/Windows/SendTo/ポルメカ.lnk"
desktop="$home/Desktop/ポルメカ.lnk"
send_to_whole="$user_dir/AppData/Roaming/Microsoft/Windows/SendTo/ポルメカ（全体）.lnk"
desktop_whole="$home/Desktop/ポルメカ（全体）.lnk"
shelltool_exe=$(dirname "$boxtext_exe")/shelltool.exe
shelltool() { bash "$wine_run" "$shelltool_exe" "$@" 2>/dev/null | tr -d '\r'; }
# shelltool drop or verb: the programs it starts keep what it writes to
# open, so it writes to a file ($work/started), never to a pipe.
shelltool_start() { bash "$wine_run" "$shelltool_exe" "$@" >"$work/started" 2>&1 </dev/null || fail "shelltool $1: $(cat "$work/started")"; }

# What the prefix holds, in files and registry, once its Wine server has
# written the registry and gone: $1.files (type, size and path of every
# file, folder and link) and $1.reg (a line per key and per value, "HIVE
# <tab> key" and "HIVE <tab> key <tab> value"). Left out: what Wine itself
# rewrites at every start (the devices it finds, the time stamps) and the
# cached installer packages, which have names of their own each time.
snapshot() {
  bash "$wine_run" --wait "$PORUMEKA_WINE_DIR"
  (cd "$PORUMEKA_WINE_DIR" && find prefix/drive_c home -printf '%y %s %p\n' | grep -v '^[^ ]* [^ ]* prefix/drive_c/windows/Installer/[^/]*\.msi$' | sort) >"$1.files"
  local r
  for r in system user userdef; do
    awk -v hive="$r" '
      /^\[/ { key = $0; sub(/^\[/, "", key); sub(/\] [0-9]+$/, "", key); sub(/\]$/, "", key); print hive "\t" key; next }
      /^#/ || /^$/ || /^WINE REGISTRY/ { next }
      { print hive "\t" key "\t" $0 }' "$prefix/$r.reg"
  done | grep -Ev '	(System\\\\CurrentControlSet\\\\(Control\\\\(Class|Video|DeviceClasses)|Enum|Services\\\\(Tcpip|NetBT))|Hardware|HARDWARE|Software\\\\Wine\\\\Temporary|Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\NetworkCards)(\\\\|	|$)' |
    LC_ALL=C sort >"$1.reg"
}

# The registry lines in $2 and not in $1 ("+ line") and in $1 and not in $2
# ("- line"). A key is written out only while it has values or no subkeys:
# a key without values that got subkeys has not gone.
registry_change() {
  LC_ALL=C comm -13 "$1.reg" "$2.reg" | sed 's/^/+ /'
  LC_ALL=C comm -23 "$1.reg" "$2.reg" | awk -F '\t' -v after="$2.reg" '
    BEGIN {
      while ((getline line < after) > 0) {
        split(line, f, "\t")
        key = f[2]
        while ((i = match(key, /\\\\[^\\]*$/)) > 0) { key = substr(key, 1, i - 1); parents[f[1] "\t" key] = 1 }
      }
    }
    NF == 2 && ($1 "\t" $2) in parents { next }
    { print "- " $0 }'
}

# The keys Windows Installer keeps for itself once any package has been
# installed (Windows has them from the start; a fresh Wine prefix makes
# them at the first install): left behind empty.
installer_own='^\+ (system|user)	Software\\\\Microsoft\\\\(Windows\\\\CurrentVersion\\\\Installer\\\\(UpgradeCodes|UserData\\\\[^\\	]*\\\\(Components|Products))|Installer\\\\(Features|Products|UpgradeCodes))$'

# Frames the pictures the started runs are given, one after the other:
# answers each saved-message with one Return as the keyboard gives it (no
# window manager, nothing focused by hand) and checks that only one frame
# window is ever shown and that each run saves one more framed picture.
# frame_in_turn FOLDER COUNT
frame_in_turn() {
  local folder=$1 count=$2 n box framed
  for n in $(seq "$count"); do
    box=
    local deadline=$((SECONDS + WAIT_LIMIT))
    while ((SECONDS < deadline)); do
      [ "$(windows_named "$MAIN_CAPTION" | wc -l)" -le 1 ] || fail "two frame windows at once"
      box=$(windows_named "$APP_TITLE" | head -n1)
      [ -n "$box" ] && break
      sleep 0.05
    done
    [ -n "$box" ] || fail "no saved-message for picture $n within ${WAIT_LIMIT}s"
    framed=$(find "$folder" -name 'ポルメカ ～ *.jpg' | wc -l)
    [ "$framed" = "$n" ] || fail "picture $n's saved-message came with $framed framed pictures"
    [ "$(windows_named "$MAIN_CAPTION" | wc -l)" = 1 ] || fail "picture $n's saved-message came without its one frame window"
    xdotool key Return
    wait_no_window "$APP_TITLE" 10
    log "picture $n of $count framed, its saved-message closed by the first Return"
  done
}

snapshot "$work/before"
log "installing $(basename "$PORUMEKA_MSI") silently"
bash "$wine_run" msiexec /i "$(windows_path "$PORUMEKA_MSI")" /qn >"$work/msiexec.log" 2>&1 ||
  fail "msiexec /i failed: $(cat "$work/msiexec.log")"
snapshot "$work/installed"

# The files, the same as the installer was made from.
for f in porumeka.exe porumeka-each.exe; do
  cmp -s "$install_dir/$f" "$PORUMEKA_STAGE/$EDITION/$f" || fail "$install_dir/$f is not the edition's $f"
done
for f in README.txt THIRD-PARTY-NOTICES.txt; do
  cmp -s "$install_dir/$f" "$PORUMEKA_STAGE/$f" || fail "no $f in $install_dir"
done
[ "$(ls -A "$install_dir" | wc -l)" = 4 ] || fail "$install_dir holds: $(ls -A "$install_dir")"

# The shortcuts: the Start menu's starts porumeka.exe (no picture: it tells
# what to do), the desktop's and Send to's porumeka-each.exe, the whole
# picture's with --whole.
check_link() { # LINK PROGRAM [ARGUMENTS]
  [ -f "$1" ] || fail "no shortcut $1"
  local got expected
  got=$(shelltool link "$(windows_path "$1")")
  expected=$(printf '%s\n%s\n%s\n' "$install_win\\$2" "${3:-}" "$install_win\\")
  [ "$(sed -n 1,3p <<<"$got")" = "$expected" ] || fail "$1 holds: $got"
}
check_link "$start_menu" porumeka.exe
check_link "$desktop" porumeka-each.exe
check_link "$send_to" porumeka-each.exe
check_link "$desktop_whole" porumeka-each.exe --whole
check_link "$send_to_whole" porumeka-each.exe --whole
log "the files and the five shortcuts are in place"

# The verb on every picture type, and nothing else of the registry changed
# but the keys of the verb, the installer's own record of what it installed
# and the Apps entry.
for ext in .bmp .jpg .jpeg .png .webp .heic .heif .avif; do
  got=$(shelltool verbs "$ext" Porumeka)
  expected=$(printf '%s\n%s' "ポルメカで額装" "\"$install_win\\porumeka-each.exe\" \"%1\"")
  [ "$got" = "$expected" ] || fail "the verb on $ext is: $got"
  got=$(shelltool verbs "$ext" PorumekaWhole)
  expected=$(printf '%s\n%s' "ポルメカで額装（全体）" "\"$install_win\\porumeka-each.exe\" --whole \"%1\"")
  [ "$got" = "$expected" ] || fail "the whole picture's verb on $ext is: $got"
done
registry_change "$work/before" "$work/installed" >"$work/installed.change"
grep -Ev '^\+ user	Software\\\\Classes\\\\SystemFileAssociations(\\\\\.(bmp|jpg|jpeg|png|webp|heic|heif|avif)(\\\\shell(\\\\Porumeka(Whole)?(\\\\command)?)?)?)?(	|$)' "$work/installed.change" |
  grep -Ev '^\+ user	Software\\\\Porumeka(\\\\Installer)?(	|$)' |
  grep -Ev '^\+ (system|user)	Software\\\\Microsoft\\\\(Windows\\\\CurrentVersion\\\\(Installer|Uninstall)|Installer)\\\\' |
  grep -Ev "$installer_own" >"$work/installed.other" || true
[ ! -s "$work/installed.other" ] || fail "the install changed more of the registry: $(head -n 20 "$work/installed.other")"
grep -q '^+ system	Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\{[-0-9A-F]*}	"DisplayName"=' "$work/installed.change" ||
  fail "no Apps entry: $(grep Uninstall "$work/installed.change" | head)"
log "the two verbs are on .bmp .jpg .jpeg .png .webp .heic .heif .avif; no association and no default changed; an Apps entry"

# Send to, with three pictures: one with a blank in its name, one with a
# Japanese name, in a folder with a blank.
pictures="$work/my pictures"
mkdir -p "$pictures"
make_picture "$pictures/a.jpg" 480x360
make_picture "$pictures/b c.png" 300x400
make_picture "$pictures/写真.webp" 320x320
start_bell_watch
shelltool_start drop "$(windows_path "$send_to")" "$(windows_path "$pictures/a.jpg")" \
  "$(windows_path "$pictures/b c.png")" "$(windows_path "$pictures/写真.webp")"
frame_in_turn "$pictures" 3
for name in a "b c" 写真; do
  [ -f "$pictures/ポルメカ ～ $name.jpg" ] || fail "no framed picture of $name: $(ls "$pictures")"
done
[ "$(jpeg_size "$pictures/ポルメカ ～ b c.jpg")" = "300 300" ] || fail "b c.png was framed at $(jpeg_size "$pictures/ポルメカ ～ b c.jpg")"
log "Send to framed the three pictures in turn"

# The verb on three pictures at once, as Explorer starts it for a selection:
# three launchers, which take turns.
chosen="$work/chosen"
mkdir -p "$chosen"
make_picture "$chosen/one.bmp" 200x200
make_picture "$chosen/two.jpeg" 260x200
make_picture "$chosen/three.heic" 200x240
shelltool_start verb Porumeka "$(windows_path "$chosen/one.bmp")" "$(windows_path "$chosen/two.jpeg")" \
  "$(windows_path "$chosen/three.heic")"
[ "$(tr -d '\r' <"$work/started" | grep -c '^[0-9]*$')" = 3 ] || fail "the verb started: $(cat "$work/started")"
frame_in_turn "$chosen" 3
[ "$(jpeg_size "$chosen/ポルメカ ～ three.jpg")" = "200 200" ] || fail "three.heic was framed at $(jpeg_size "$chosen/ポルメカ ～ three.jpg")"
log "the verb framed the three pictures in turn, a HEIC among them"
bash "$wine_run" --wait "$PORUMEKA_WINE_DIR"

# The whole picture's entries, the same way. Every picture here fits the
# picture area: framed whole it keeps its size, in a frame 46 pixels wider
# and 47 higher (framed by the first entries, b c.png became 300 x 300).
# frame_whole_in_turn FOLDER "NAME:WIDTH HEIGHT"...
frame_whole_in_turn() {
  local folder=$1 entry name size
  shift
  frame_in_turn "$folder" "$#"
  for entry in "$@"; do
    name=${entry%%:*} size=${entry#*:}
    [ -f "$folder/ポルメカ ～ $name.jpg" ] || fail "no framed picture of $name: $(ls "$folder")"
    [ "$(jpeg_size "$folder/ポルメカ ～ $name.jpg")" = "$size" ] ||
      fail "$name was framed at $(jpeg_size "$folder/ポルメカ ～ $name.jpg"), not $size as the whole picture"
  done
}
sent_whole="$work/sent whole"
mkdir -p "$sent_whole"
make_picture "$sent_whole/a.jpg" 480x360
make_picture "$sent_whole/b c.png" 300x400
make_picture "$sent_whole/写真.webp" 320x320
shelltool_start drop "$(windows_path "$send_to_whole")" "$(windows_path "$sent_whole/a.jpg")" \
  "$(windows_path "$sent_whole/b c.png")" "$(windows_path "$sent_whole/写真.webp")"
frame_whole_in_turn "$sent_whole" "a:526 407" "b c:346 447" "写真:366 367"
log "Send to's ポルメカ（全体） framed the three whole pictures in turn"
chosen_whole="$work/chosen whole"
mkdir -p "$chosen_whole"
make_picture "$chosen_whole/one.bmp" 200x200
make_picture "$chosen_whole/two.jpeg" 260x200
make_picture "$chosen_whole/three.png" 200x240
shelltool_start verb PorumekaWhole "$(windows_path "$chosen_whole/one.bmp")" \
  "$(windows_path "$chosen_whole/two.jpeg")" "$(windows_path "$chosen_whole/three.png")"
[ "$(tr -d '\r' <"$work/started" | grep -c '^[0-9]*$')" = 3 ] || fail "the whole picture's verb started: $(cat "$work/started")"
frame_whole_in_turn "$chosen_whole" "one:246 247" "two:306 247" "three:246 287"
log "the verb ポルメカで額装（全体） framed the three whole pictures in turn"
bash "$wine_run" --wait "$PORUMEKA_WINE_DIR"

# The other edition's installer over this one: it takes this one's place,
# one Apps entry, its own programs, the same shortcuts and verb.
last="$work/installed"
if [ -n "${PORUMEKA_OTHER_MSI:-}" ]; then
  log "installing $(basename "$PORUMEKA_OTHER_MSI") over it"
  bash "$wine_run" msiexec /i "$(windows_path "$PORUMEKA_OTHER_MSI")" /qn >"$work/msiexec.log" 2>&1 ||
    fail "msiexec /i of the other edition failed: $(cat "$work/msiexec.log")"
  snapshot "$work/replaced"
  last="$work/replaced"
  entries=$(grep -c '^system	Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\{[-0-9A-F]*}	"DisplayName"=' "$last.reg")
  [ "$entries" = 1 ] || fail "after the other edition's install, Apps lists $entries entries"
  cmp -s "$install_dir/porumeka.exe" "$PORUMEKA_OTHER_EXE" || fail "the other edition's install left $install_dir/porumeka.exe another"
  check_link "$desktop" porumeka-each.exe
  check_link "$desktop_whole" porumeka-each.exe --whole
  [ "$(shelltool verbs .jpg Porumeka | head -n1)" = "ポルメカで額装" ] || fail "the other edition's install lost the verb"
  [ "$(shelltool verbs .jpg PorumekaWhole | head -n1)" = "ポルメカで額装（全体）" ] ||
    fail "the other edition's install lost the whole picture's verb"
  log "the other edition's installer replaced this one: one Apps entry, its programs, the shortcuts and the verbs"
fi

# The uninstall as Apps runs it: the entry's own command, without questions.
uninstall=$(grep -o '^system	Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\{[-0-9A-F]*}	"UninstallString"=.*' "$last.reg" |
  sed 's/.*"UninstallString"=str(2):"//; s/"$//')
[[ "$uninstall" == "MsiExec.exe /X{"*"}" ]] || fail "the Apps entry's uninstall command is: $uninstall"
log "uninstalling: $uninstall /qn"
# shellcheck disable=SC2086 # the command's two words
bash "$wine_run" $uninstall /qn >"$work/msiexec.log" 2>&1 || fail "the uninstall failed: $(cat "$work/msiexec.log")"
snapshot "$work/removed"
# Windows Installer's own folders (for its cached packages and icons)
# are Windows' from the start; a fresh prefix makes them at the first install.
diff "$work/before.files" "$work/removed.files" |
  grep -Ev '^> d [0-9]+ prefix/drive_c/(windows/Installer|users/[^/]*/AppData/Roaming/Microsoft/Installer)$' |
  grep -E '^[<>]' >"$work/files.diff" || true
[ ! -s "$work/files.diff" ] || fail "the uninstall left files behind or took some away: $(head -n 20 "$work/files.diff")"
registry_change "$work/before" "$work/removed" | grep -Ev "$installer_own" >"$work/removed.change" || true
[ ! -s "$work/removed.change" ] ||
  fail "the uninstall left the registry changed: $(head -n 20 "$work/removed.change")"
log "the uninstall left every file as before and nothing of the registry but Windows Installer's own empty keys"
log "passed"
