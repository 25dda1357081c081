#!/usr/bin/env bash
# The right-click entries ポルメカで額装 and ポルメカで額装（全体） in a real
# file manager, chosen as a person chooses them: the installed build, a
# folder of three pictures (a JPEG, a PNG whose name has blanks and
# Japanese, a BMP) all selected, the selection's context menu opened from
# the keyboard, the entry found on the screen by Porumeka's icon beside it
# and clicked; first the one entry, then the other.
#
#   with-xvfb.sh --wm -- file-managers.sh BUILD_DIR MANAGER
#
# MANAGER is pcmanfm, caja (with caja-actions), nemo, thunar or dolphin.
# pcmanfm and Caja read the package's FileManager-Actions file, Nemo its
# Nemo action, Dolphin its service menu; Thunar reads each user's own
# custom actions, so the test writes the one the README's two steps make.
# The manager runs in Japanese (a private ja_JP.UTF-8 locale), on a
# session bus of its own, with a fresh home.
#
# Both entries bear Porumeka's icon: the whole picture's is the one whose
# longer name (（全体）) puts more ink beside its icon. Checks that
# porumeka-each frames the three pictures one after another: each run is
# the installed program with one picture's path, whole, as its one
# argument, framing the whole picture (PORUMEKA_FRAMING=whole in its
# environment) from the second entry only; the framed file appears beside
# each, the picture's middle square from the first entry and the whole
# picture in its frame from the second; answering its saved-message ends the run and the
# next one starts. The screen with each menu open is kept with the
# artifacts. GNOME Files is not among them: its entries are scripts of
# the user's own, which the README gives.
# shellcheck source=../../tests/e2e/lib.sh
source "$(dirname "$0")/../../tests/e2e/lib.sh"

build=${1:?usage: file-managers.sh BUILD_DIR MANAGER}
manager=${2:?usage: file-managers.sh BUILD_DIR MANAGER}
test_name="file-managers.$manager"

submenu=()
menu_key=shift+F10
case $manager in
  pcmanfm) command=(pcmanfm --no-desktop) needs=(pcmanfm /usr/lib/*/libfm/modules/gtk-menu-actions.so) ;;
  # caja-actions puts the actions of every package in a submenu of their
  # own, the last but one item: it is opened from the keyboard.
  caja) command=(caja --no-desktop --browser) submenu=(Up Up Right) needs=(caja /usr/lib/*/caja/extensions-2.0/libcaja-actions-menu.so) ;;
  nemo) command=(nemo) needs=(nemo) ;;
  thunar) command=(thunar) needs=(thunar) ;;
  # Dolphin opens the selection's menu with the Menu key, and keeps the
  # service menus' entries in its Actions submenu.
  dolphin) command=(dolphin --new-window) menu_key=Menu needs=(dolphin) ;;
  *) fail "no such file manager: $manager" ;;
esac
for need in "${needs[@]}" dbus-daemon localedef compare cmake update-desktop-database; do
  if [[ $need == /* ]] && compgen -G "$need" >/dev/null; then continue; fi
  if [[ $need != /* ]] && command -v "$need" >/dev/null; then continue; fi
  echo "file-managers: $need is not installed (tools/setup-debian.sh installs it)" >&2
  [ -n "${CI:-}" ] && exit 1
  exit 77
done

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  fail "cmake --install failed: $(cat "$work/install.log")"
update-desktop-database "$prefix/share/applications"
export PATH="$prefix/bin:$PATH"
export XDG_DATA_DIRS="$prefix/share:/usr/share"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_DIRS=/etc/xdg

# Japanese, as the entry's name is looked for in it.
mkdir -p "$work/locale"
localedef -i ja_JP -f UTF-8 "$work/locale/ja_JP.UTF-8" 2>"$work/localedef.log" ||
  [ -f "$work/locale/ja_JP.UTF-8/LC_CTYPE" ] || fail "localedef failed: $(cat "$work/localedef.log")"
japanese=(LOCPATH="$work/locale" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8)
# GTK 3 draws no icons in menus unless asked to.
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
printf '[Settings]\ngtk-menu-images=true\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"

# The manager's own session bus.
dbus-daemon --session --nofork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/fm-bus" \
  >"$work/dbus.log" 2>&1 </dev/null &
started_pids+=($!)
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/fm-bus" ] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/fm-bus"

# Thunar: the custom action the README's steps make.
if [ "$manager" = thunar ]; then
  mkdir -p "$XDG_CONFIG_HOME/Thunar"
  cat >"$XDG_CONFIG_HOME/Thunar/uca.xml" <<'UCA'
<?xml version="1.0" encoding="UTF-8"?>
<actions>
<action>
	<icon>porumeka</icon>
	<name>ポルメカで額装</name>
	<unique-id>porumeka-frame</unique-id>
	<command>porumeka-each %F</command>
	<description></description>
	<patterns>*.bmp;*.jpg;*.jpeg;*.png;*.webp;*.heic;*.heif;*.avif;*.BMP;*.JPG;*.JPEG;*.PNG;*.WEBP;*.HEIC;*.HEIF;*.AVIF</patterns>
	<image-files/>
</action>
<action>
	<icon>porumeka</icon>
	<name>ポルメカで額装（全体）</name>
	<unique-id>porumeka-frame-whole</unique-id>
	<command>porumeka-each --whole %F</command>
	<description></description>
	<patterns>*.bmp;*.jpg;*.jpeg;*.png;*.webp;*.BMP;*.JPG;*.JPEG;*.PNG;*.WEBP</patterns>
	<image-files/>
</action>
</actions>
UCA
fi

folder="$HOME/夏の 写真"
mkdir -p "$folder"
pictures=("$folder/first.jpg" "$folder/海 辺 の  写真.png" "$folder/third.bmp")
# The framed window each picture gives: a square of its shorter side from
# the first entry (the window takes the picture's size, and the square
# its middle), 46 x 47 more than the picture framing the whole of it (all
# three fit the picture area).
declare -A frame_size=(["${pictures[0]}"]=240x240 ["${pictures[1]}"]=300x300 ["${pictures[2]}"]=200x200)
declare -A whole_size=(["${pictures[0]}"]=366x287 ["${pictures[1]}"]=446x347 ["${pictures[2]}"]=346x247)
make_picture "${pictures[0]}" 320x240
make_picture "${pictures[1]}" 400x300
make_picture "${pictures[2]}" 300x200

env "${japanese[@]}" "${command[@]}" "$folder" >"$work/manager.log" 2>&1 </dev/null &
manager_pid=$!
started_pids+=("$manager_pid")
# Its window carries the folder's name.
view=
for _ in $(seq 300); do
  view=$(xdotool search --onlyvisible --name '夏の 写真' 2>/dev/null | head -n1)
  [ -n "$view" ] && break
  kill -0 "$manager_pid" 2>/dev/null || fail "$manager ended: $(cat "$work/manager.log")"
  sleep 0.1
done
[ -n "$view" ] || fail "no window of $manager for the folder within 30 s: $(cat "$work/manager.log")"
log "$manager shows the folder in window $view"
sleep 2
# The ink of a menu item's name: the pixels unlike the item's own ground
# (its commonest colour, highlighted or not) in the strip to the right of
# the icon at X,Y of SIZE in the menu's picture.
ink_beside() {
  local x=$1 y=$2 size=$3 width
  width=$(identify -format %w "$work/menu-only.png")
  local from=$((x + size + 2))
  ((width - from > 8)) || { echo 0; return; }
  convert "$work/menu-only.png" -crop "$((width - from - 4))x${size}+${from}+${y}" +repage "$work/strip.png"
  local ground
  ground=$(convert "$work/strip.png" -format %c histogram:info:- | sort -rn | head -n1 | grep -o '#[0-9A-Fa-f]\{6\}' | head -n1)
  convert "$work/strip.png" -alpha off -fuzz 20% -transparent "$ground" -format '%[fx:round((1 - mean.a) * w * h)]' info:
}

# Opens the selection's menu and clicks ENTRY (frame or whole), then checks
# the three runs it starts.
frame_from_menu() {
  local entry=$1
  xdotool windowactivate --sync "$view" 2>/dev/null || xdotool windowfocus --sync "$view"
  eval "$(xdotool getwindowgeometry --shell "$view")"
  # A click in the view's lower right, on no file, gives it the focus; then
  # all its files are selected and the selection's menu opened.
  xdotool mousemove $((X + WIDTH - 40)) $((Y + HEIGHT - 60)) click 1
  sleep 0.5
  xdotool key ctrl+a
  sleep 0.5
  mapped >"$work/before"
  xdotool key "$menu_key"
  sleep 1.5
  for key in "${submenu[@]}"; do xdotool key "$key"; sleep 0.5; done

  # The entries, found by the icon beside them: the Porumeka icon laid on
  # the menu's own background, searched for in the menus the key brought
  # up; each found is covered over and the menu searched again for the
  # other.
  screenshot "$work/menu.png" || fail "could not grab the screen"
  [ -n "${E2E_ARTIFACTS:-}" ] && mkdir -p "$E2E_ARTIFACTS" && cp "$work/menu.png" "$E2E_ARTIFACTS/$test_name-$entry-menu.png"
  local found=() menus=0 result= window info mw mh mx my size icon ground score at
  for window in $(mapped | comm -13 "$work/before" -); do
    info=$(xwininfo -id "$window" 2>/dev/null) || continue
    grep -q 'Map State: IsViewable' <<<"$info" || continue
    mw=$(awk '/^ *Width:/ { print $2 }' <<<"$info")
    mh=$(awk '/^ *Height:/ { print $2 }' <<<"$info")
    mx=$(awk '/Absolute upper-left X:/ { print $4 }' <<<"$info")
    my=$(awk '/Absolute upper-left Y:/ { print $4 }' <<<"$info")
    ((mw > 40 && mh > 40)) || continue
    menus=$((menus + 1))
    convert "$work/menu.png" -crop "${mw}x${mh}+${mx}+${my}" +repage "$work/menu-only.png"
    cp "$work/menu-only.png" "$work/menu-searched.png"
    for size in 16 22 24; do
      icon="$prefix/share/icons/hicolor/${size}x${size}/apps/porumeka.png"
      # The icon's ground: the menu's colour at a third of its height, a
      # few pixels in from its left edge, where no item draws.
      ground=$(convert "$work/menu-only.png" -format "%[pixel:p{3,$((mh / 3))}]" info:)
      convert "$icon" -background "$ground" -flatten "$work/needle.png"
      for _ in 1 2; do
        result=$(compare -metric RMSE -subimage-search -dissimilarity-threshold 1 "$work/menu-searched.png" "$work/needle.png" null: 2>&1 | tail -n1)
        score=${result%% *}
        [ -n "$score" ] && awk -v s="$score" 'BEGIN { exit !(s < 4000) }' || break
        at=${result##*@ }
        found+=("${at%,*} ${at#*,} $size $(ink_beside "${at%,*}" "${at#*,}" "$size")")
        convert "$work/menu-searched.png" -fill "$ground" -draw "rectangle ${at%,*},${at#*,} $((${at%,*} + size - 1)),$((${at#*,} + size - 1))" "$work/menu-searched.png"
      done
      ((${#found[@]} > 0)) && break 2
    done
  done
  ((${#found[@]} == 2)) ||
    fail "${#found[@]} Porumeka icons in the $menus menus $manager opened, not 2 (last best: ${result:-none}); see $test_name-$entry-menu.png"
  # The whole picture's entry is the one with more ink beside its icon.
  local first second pick x y ink
  read -r _ _ _ first <<<"${found[0]}"
  read -r _ _ _ second <<<"${found[1]}"
  ((first != second)) || fail "the two entries' names look alike ($first pixels of ink each); see $test_name-$entry-menu.png"
  if { [ "$entry" = whole ] && ((second > first)); } || { [ "$entry" = frame ] && ((second < first)); }; then
    pick=${found[1]}
  else
    pick=${found[0]}
  fi
  read -r x y size ink <<<"$pick"
  x=$((mx + x)) y=$((my + y))
  log "the $entry entry's icon is at $x,$y ($size px, $ink pixels of ink beside it against ${first}/${second})"
  xdotool mousemove $((x + size / 2)) $((y + size / 2))
  sleep 0.4
  xdotool click 1

  # The three runs, one after another, in the order the manager hands over.
  local -A framed=()
  local last_pid= n main program_pid args picture match p parent runs box output framing want got
  for n in 1 2 3; do
    main=
    program_pid=
    for _ in $(seq 300); do
      main=$(windows_named "$MAIN_CAPTION" | head -n1)
      [ -n "$main" ] && program_pid=$(xdotool getwindowpid "$main" 2>/dev/null)
      [ -n "$program_pid" ] && [ "$program_pid" != "$last_pid" ] && break
      program_pid=
      sleep 0.1
    done
    [ -n "$program_pid" ] || fail "no run $n of Porumeka within 30 s of the click on the $entry entry"
    last_pid=$program_pid
    started_pids+=("$program_pid")
    [ "$(readlink "/proc/$program_pid/exe")" = "$prefix/bin/porumeka" ] ||
      fail "run $n is $(readlink "/proc/$program_pid/exe"), not the installed program"
    mapfile -d '' args <"/proc/$program_pid/cmdline"
    [ "${#args[@]}" = 2 ] || fail "run $n got $((${#args[@]} - 1)) arguments: $(printf '[%s] ' "${args[@]:1}")"
    picture=${args[1]}
    match=
    for p in "${pictures[@]}"; do [ "$p" = "$picture" ] && match=$p; done
    [ -n "$match" ] || fail "run $n got [$picture], which is none of the three pictures"
    [ -z "${framed[$picture]:-}" ] || fail "run $n frames [$picture] again"
    framing=$(tr '\0' '\n' <"/proc/$program_pid/environ" | sed -n 's/^PORUMEKA_FRAMING=//p')
    if [ "$entry" = whole ]; then
      [ "$framing" = whole ] || fail "run $n from the whole picture's entry has PORUMEKA_FRAMING=[$framing]"
    else
      [ -z "$framing" ] || fail "run $n from the first entry has PORUMEKA_FRAMING=[$framing]"
    fi
    parent=$(awk '{ print $4 }' "/proc/$program_pid/stat")
    tr '\0' ' ' <"/proc/$parent/cmdline" | grep -q "porumeka-each" ||
      fail "run $n was not started by porumeka-each: $(tr '\0' ' ' <"/proc/$parent/cmdline")"
    runs=$(pgrep -x -P "$parent" porumeka | wc -l)
    [ "$runs" = 1 ] || fail "$runs runs of Porumeka at once"
    box=$(app_box)
    output="$folder/ポルメカ ～ $(basename "${picture%.*}").jpg"
    [ -f "$output" ] || fail "no framed file $output"
    want=${frame_size[$picture]}
    [ "$entry" = whole ] && want=${whole_size[$picture]}
    got=$(identify -format '%wx%h' "$output")
    [ "$got" = "$want" ] || fail "run $n from the $entry entry saved $got, not $want"
    framed[$picture]=1
    log "run $n framed [$picture] into $(basename "$output"), $got"
    press "$box" Return
    for _ in $(seq 100); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$program_pid" 2>/dev/null && fail "run $n is still going after its message was answered"
  done
  sleep 1
  [ -z "$(windows_named "$MAIN_CAPTION")" ] || fail "a fourth run came up"
}

# The windows larger than 40 x 40 that are on the screen: a menu opened
# again may be the window it was in before, mapped once more.
mapped() {
  xwininfo -root -tree |
    awk '$1 ~ /^0x/ { for (i = 2; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) { split($i, g, /[x+]/); if (g[1] > 40 && g[2] > 40) print $1 } }' |
    sort -u | while read -r w; do xwininfo -id "$w" 2>/dev/null | grep -q 'IsViewable' && echo "$w"; done
}
frame_from_menu frame
# The framed files leave the folder, so that selecting all takes the
# three pictures alone again.
mkdir -p "$HOME/framed"
mv "$folder"/ポルメカ\ ～\ * "$HOME/framed/"
sleep 2
frame_from_menu whole
log "passed"
