#!/usr/bin/env bash
# Runs Windows programs of the cross build under Wine, in a Wine folder of
# their own: its prefix, home, runtime folder and a Japanese UTF-8 locale, so
# that nothing of the user's Wine or desktop is used or changed.
#
#   wine-run.sh --setup DIR   makes DIR afresh: prefix (wineboot -i), locale
#   wine-run.sh --stop DIR    ends the prefix's Wine server
#   wine-run.sh --wait DIR    waits until the prefix's programs have ended
#                             and its Wine server has written the registry
#                             and gone
#   wine-run.sh PROGRAM ARGS  runs PROGRAM in the folder named by
#                             PORUMEKA_WINE_DIR (made by --setup)
#
# Wine's first start in a prefix takes tens of seconds; a test run makes
# the prefix once and every program of the run shares it.
set -euo pipefail

loader=/usr/lib/wine/wine64
[ -x "$loader" ] || loader=$(command -v wine64 || command -v wine || true)
if [ -z "$loader" ]; then
  echo "wine-run: wine64 is not installed (tools/setup-debian.sh installs it)" >&2
  exit 1
fi

# Set for Wine alone: the shell running this has no such locale of its own.
japanese=(LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8)

use_dir() {
  local dir=$1
  export WINEPREFIX="$dir/prefix" HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime"
  export XDG_CONFIG_HOME="$dir/home/.config" XDG_CACHE_HOME="$dir/home/.cache"
  export LOCPATH="$dir/locale"
  export WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
  # No Mono or Gecko installer asks anything, and shortcuts made in the
  # prefix stay in it (no menu entries on the Linux desktop).
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
}

case "${1:-}" in
  --setup)
    dir=$(realpath -m "${2:?wine-run: --setup DIR}")
    if [ -d "$dir/prefix" ]; then
      WINEPREFIX="$dir/prefix" "$(dirname "$loader")/wineserver" -k 2>/dev/null || true
    fi
    rm -rf "$dir"
    # The user's desktop is a folder of its own in the Wine home (Wine links
    # the prefix's Desktop to it), not the home itself.
    mkdir -p "$dir/home/Desktop" "$dir/runtime" "$dir/locale"
    chmod 700 "$dir/runtime"
    localedef -i ja_JP -f UTF-8 "$dir/locale/ja_JP.UTF-8"
    use_dir "$dir"
    # No display while the prefix is made: nothing is to be shown.
    env -u DISPLAY -u WAYLAND_DISPLAY "${japanese[@]}" "$loader" wineboot -i >"$dir/wineboot.log" 2>&1 || {
      cat "$dir/wineboot.log" >&2
      exit 1
    }
    WINEPREFIX="$dir/prefix" "$(dirname "$loader")/wineserver" -w
    # Made: later starts are not to bring the prefix up to date again (a
    # Wine without its 32-bit half never records an update as done).
    echo disable >"$dir/prefix/.update-timestamp"
    ;;
  --stop)
    dir=$(realpath -m "${2:?wine-run: --stop DIR}")
    use_dir "$dir"
    "$(dirname "$loader")/wineserver" -k 2>/dev/null || true
    ;;
  --wait)
    dir=$(realpath -m "${2:?wine-run: --wait DIR}")
    use_dir "$dir"
    "$(dirname "$loader")/wineserver" -w
    ;;
  *)
    dir=${PORUMEKA_WINE_DIR:?wine-run: PORUMEKA_WINE_DIR names no Wine folder (make one with --setup)}
    if [ ! -d "$dir/prefix" ]; then
      echo "wine-run: $dir has no prefix (make one with --setup)" >&2
      exit 1
    fi
    use_dir "$dir"
    exec env "${japanese[@]}" "$loader" "$@"
    ;;
esac
