#!/bin/sh
# Starts a private X server with one window manager (and a compositing manager where the window manager does not
# composite by itself), prints the display number once the window manager has claimed the screen, and keeps
# everything running until it is terminated.
#   desktop.sh openbox|xfwm4|kwin|mutter
set -eu

work=$(mktemp -d)
pids=""
cleanup() {
    [ -z "$pids" ] || kill $pids 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids=$!
for _ in $(seq 300); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "desktop: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
DISPLAY=:$(cat "$work/display")
export DISPLAY
# The window managers keep settings, records of failed starts, caches and sockets in these: each desktop has its
# own, so nothing carries over from run to run or passes between desktops running side by side.
mkdir -m 700 "$work/runtime"
XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime
export XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR

# KWin and Mutter expect a session bus: a private one, ended with the rest (dbus-run-session would leave its
# bus behind when it is terminated).
session_bus() {
    dbus-daemon --session --nofork --print-address=3 3>"$work/bus" >/dev/null 2>&1 &
    pids="$! $pids"
    for _ in $(seq 50); do
        [ -s "$work/bus" ] && break
        sleep 0.1
    done
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
    export DBUS_SESSION_BUS_ADDRESS
}

case "$1" in
openbox)
    openbox >"$work/wm.log" 2>&1 &
    pids="$! $pids"
    xcompmgr >"$work/xcompmgr.log" 2>&1 &
    pids="$! $pids"
    ;;
xfwm4)
    xfwm4 --compositor=on >"$work/wm.log" 2>&1 &
    pids="$! $pids"
    ;;
kwin)
    session_bus
    kwin_x11 >"$work/wm.log" 2>&1 &
    pids="$! $pids"
    ;;
mutter)
    session_bus
    mutter --x11 --replace >"$work/wm.log" 2>&1 &
    pids="$! $pids"
    ;;
*)
    echo "desktop: unknown window manager $1" >&2
    exit 2
    ;;
esac

# Ready when the window manager has announced itself; on a busy machine that can take a while.
ready=no
for _ in $(seq 600); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
        ready=yes
        break
    fi
    sleep 0.1
done
if [ $ready = no ]; then
    echo "desktop: $1 did not take the screen" >&2
    cat "$work/wm.log" >&2
    exit 1
fi
cat "$work/display"
wait
