# shellcheck shell=bash
# Shared helpers of the Windows edition's window tests: the Linux window
# tests' helpers (tests/e2e/lib.sh), with the program started under Wine.
# Each test script runs under tests/e2e/with-xvfb.sh, one at a time: they
# share one Wine prefix, whose server the test ends when it ends.
#
# From tools/run-windows-tests.sh the scripts get, besides what
# tests/e2e/lib.sh needs (PORUMEKA naming the Linux program of the same
# edition, X11PROBE, MAKE_SAMPLE, PICTURE_DUMP, EDITION, INFO_BASE):
#   PORUMEKA_EXE       the Windows program under test
#   PORUMEKA_WINE_DIR  the Wine folder made by tools/wine-run.sh --setup

: "${PORUMEKA_EXE:?PORUMEKA_EXE must name porumeka.exe}"
: "${PORUMEKA_WINE_DIR:?PORUMEKA_WINE_DIR must name the Wine folder}"
# shellcheck source=tests/e2e/lib.sh
source "$(dirname "$0")/../e2e/lib.sh"

wine_run=$(cd "$(dirname "$0")/../../tools" && pwd)/wine-run.sh

# The Wine server of the prefix goes with the test, and with it every
# program of the prefix; the next test starts afresh on its own display.
cleanup_wine() {
  cleanup_test
  bash "$wine_run" --stop "$PORUMEKA_WINE_DIR"
}
trap cleanup_wine EXIT

# The Windows path of a Linux path: Wine's drive Z: is the root folder.
windows_path() {
  local p=$1
  echo "Z:${p//\//\\}"
}

# Runs porumeka.exe under Wine with the given arguments (Windows paths),
# as start_program runs the Linux program: PROGRAM_ENV and the clock of
# fake_clock apply (Wine's clock is its Linux process's). Sets program_pid.
start_windows_program() {
  env "${PROGRAM_ENV[@]}" "${PROGRAM_PREFIX[@]}" env "${CLOCK_ENV[@]}" \
    bash "$wine_run" "${PROGRAM_EXE_OVERRIDE:-$PORUMEKA_EXE}" "$@" >"$work/program.log" 2>&1 </dev/null &
  program_pid=$!
  started_pids+=("$program_pid")
}

# What the shown window captioned $1 says: one line per control, its class
# and text ("Static<TAB>" for an icon, "Edit<TAB>...<TAB>whole" for a text
# shown whole, "Button<TAB>OK<TAB>default"), read from inside Wine by
# tests/windows/boxtext.exe.
boxtext_exe=${BOXTEXT_EXE:-$(dirname "$(dirname "$PORUMEKA_EXE")")/tests/windows/boxtext.exe}
box_text() {
  bash "$wine_run" "$boxtext_exe" "$@" 2>/dev/null | tr -d '\r'
}

# The text the message box captioned $1 shows.
box_message() {
  box_text "$1" | awk -F '\t' '$1 == "Edit" { print $2 }'
}

# Return as a person presses it when the box named $1 has come, with
# nothing focused by hand: without a window manager it reaches the box only
# when the box is the foreground window from its first moment. Fails
# unless the box closes.
first_return() {
  xdotool key Return || fail "xdotool could not press Return"
  local deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    [ -z "$(windows_named "$1")" ] && return 0
    sleep 0.05
  done
  fail "the first Return did not close the box \"$1\""
}
