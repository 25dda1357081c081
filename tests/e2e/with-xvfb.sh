#!/usr/bin/env bash
# Runs a command on a private virtual X server, optionally with a window
# manager, and tears both down afterwards, whatever the command's outcome.
#
#   with-xvfb.sh [--screen WxH] [--wm[=MANAGER]] [--] COMMAND [ARG]...
#
# MANAGER is openbox (what --wm alone runs), xfwm4 (its compositor off),
# xfwm4-composited, mutter, kwin, metacity, marco, icewm or fluxbox; the
# command gets its name in E2E_WM. Managers that want a session bus get one
# of their own, which the command does not see.
#
# Each run takes a free display of its own, so any number of these can run
# side by side. The command gets DISPLAY, a private HOME and
# XDG_RUNTIME_DIR under a fresh scratch folder (also E2E_SCRATCH), and no
# session bus. The exit status is the command's, or 1 when the server or
# the window manager can't be started, or 77 (skipped) when a tool is
# missing outside CI; under CI (CI set) a missing tool is a failure.
set -uo pipefail

screen=1024x768
wm=
while [ $# -gt 0 ]; do
  case $1 in
    --screen) screen=$2; shift 2 ;;
    --wm) wm=openbox; shift ;;
    --wm=*) wm=${1#--wm=}; shift ;;
    --) shift; break ;;
    -*) echo "with-xvfb: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: with-xvfb.sh [--screen WxH] [--wm[=MANAGER]] [--] COMMAND [ARG]..." >&2
  exit 2
fi

# How each manager is started, and whether it wants a session bus.
wm_command=()
wm_bus=0
case $wm in
  '') ;;
  openbox) wm_command=(openbox --sm-disable) ;;
  xfwm4) wm_command=(xfwm4 --compositor=off --sm-client-disable) wm_bus=1 ;;
  xfwm4-composited) wm_command=(xfwm4 --compositor=on --sm-client-disable) wm_bus=1 ;;
  mutter) wm_command=(mutter --x11 --replace --sm-disable) wm_bus=1 ;;
  kwin) wm_command=(kwin_x11 --replace) wm_bus=1 ;;
  metacity) wm_command=(metacity --replace --sm-disable) wm_bus=1 ;;
  marco) wm_command=(marco --replace --sm-disable) wm_bus=1 ;;
  icewm) wm_command=(icewm) ;;
  fluxbox) wm_command=(fluxbox) ;;
  *) echo "with-xvfb: unknown window manager $wm" >&2; exit 2 ;;
esac

tools=(Xvfb xdotool xwininfo xprop xdpyinfo djpeg faketime)
[ -n "$wm" ] && tools+=("${wm_command[0]}" wmctrl)
[ "$wm_bus" = 1 ] && tools+=(dbus-daemon)
for tool in "${tools[@]}"; do
  if ! command -v "$tool" >/dev/null; then
    echo "with-xvfb: $tool is not installed (tools/setup-debian.sh installs it)" >&2
    [ -n "${CI:-}" ] && exit 1
    exit 77
  fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/porumeka-e2e.XXXXXX") || exit 1
chmod 755 "$scratch"
mkdir -p "$scratch/home" "$scratch/run"
chmod 700 "$scratch/run"

xvfb_pid=
wm_pid=
bus_pid=
child_pid=
cleanup() {
  local pid
  for pid in $child_pid $wm_pid $bus_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null
  done
  for pid in $child_pid $wm_pid $bus_pid $xvfb_pid; do
    # A process that ignores TERM gets KILL after two seconds.
    for _ in $(seq 20); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  if [ -z "${E2E_KEEP:-}" ]; then
    rm -rf "$scratch"
  else
    echo "with-xvfb: kept $scratch" >&2
  fi
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# The display is chosen here, at random among high numbers, rather than by
# Xvfb's own search from :0 up: that keeps clear of desktops and of tools
# that use a fixed low display, and runs started together rarely meet. A
# display that is taken after all makes Xvfb stop at once, leaving the other
# server alone, and the next is tried.
display=
for _ in $(seq 30); do
  n=$((100 + RANDOM % 900))
  if [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; then
    continue
  fi
  : >"$scratch/display"
  Xvfb ":$n" -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset \
    3>"$scratch/display" >>"$scratch/xvfb.log" 2>&1 </dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -s "$scratch/display" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    display=$(head -n1 "$scratch/display")
    break
  fi
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
done
if [ -z "$display" ]; then
  echo "with-xvfb: Xvfb did not start:" >&2
  cat "$scratch/xvfb.log" >&2
  exit 1
fi

export DISPLAY=":$display"
export HOME="$scratch/home"
export XDG_RUNTIME_DIR="$scratch/run"
export XDG_CONFIG_HOME="$scratch/home/.config"
export XDG_CACHE_HOME="$scratch/home/.cache"
export E2E_SCRATCH="$scratch"
# Nothing may start or reach a session bus: a test owns its whole desktop.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/run/no-bus"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY XDG_SESSION_TYPE XDG_CURRENT_DESKTOP DESKTOP_SESSION \
  SESSION_MANAGER BROWSER DEFAULT_BROWSER

if [ -n "$wm" ]; then
  wm_env=()
  if [ "$wm_bus" = 1 ]; then
    # The manager's own bus, in the scratch folder, ended with the rest.
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$scratch/run/wm-bus" \
      >"$scratch/dbus.log" 2>&1 </dev/null &
    bus_pid=$!
    for _ in $(seq 100); do
      [ -S "$scratch/run/wm-bus" ] && break
      kill -0 "$bus_pid" 2>/dev/null || break
      sleep 0.1
    done
    wm_env=(DBUS_SESSION_BUS_ADDRESS="unix:path=$scratch/run/wm-bus")
  fi
  env "${wm_env[@]}" "${wm_command[@]}" >"$scratch/wm.log" 2>&1 </dev/null &
  wm_pid=$!
  export E2E_WM_PID=$wm_pid E2E_WM=$wm
  # A manager announces itself before it is done starting, and a window
  # mapped in between can stay unmapped for good; x11probe (X11PROBE) waits
  # until it really frames windows. Without it, the announcement and a
  # second's grace have to do.
  ready=0
  for _ in $(seq 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then ready=1; break; fi
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ "$ready" = 1 ]; then
    if [ -n "${X11PROBE:-}" ] && [ -x "$X11PROBE" ]; then
      "$X11PROBE" wm-ready 30 || ready=0
    else
      sleep 1
    fi
  fi
  if [ "$ready" != 1 ]; then
    echo "with-xvfb: $wm did not start:" >&2
    cat "$scratch/wm.log" >&2
    exit 1
  fi
fi

"$@" &
child_pid=$!
wait "$child_pid"
status=$?
child_pid=
exit "$status"
