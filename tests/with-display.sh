#!/bin/sh
# Runs a command on a private X server with what a desktop gives the panel: a window manager (openbox),
# a compositing manager (xcompmgr, for real translucency) and a tray host (trayer).
# Each run gets its own display, so suites can run in parallel.
#   with-display.sh [--no-tray-host] command...
# --no-tray-host leaves trayer out, for wine: with an XEmbed tray there it docks a blank icon in about two
# starts of five (any Win32 program's, whatever it draws), while its own tray window draws every one.
set -eu
tray_host=yes
if [ "${1:-}" = --no-tray-host ]; then
    tray_host=no
    shift
fi

work=$(mktemp -d)
pids=""
cleanup() {
    [ -z "$pids" ] || kill $pids 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# -noreset: by default the server resets whenever its last client leaves, and drops whoever is connecting at that
# moment; here the readiness checks' clients come and go while the desktop's own parts connect.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
pids=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "with-display: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
DISPLAY=:$(cat "$work/display")
export DISPLAY

openbox >"$work/openbox.log" 2>&1 &
pids="$! $pids"
xcompmgr >"$work/xcompmgr.log" 2>&1 &
pids="$! $pids"
if [ $tray_host = yes ]; then
    trayer --edge top --align right --widthtype request --height 32 --SetDockType true --transparent false \
        >"$work/trayer.log" 2>&1 &
    pids="$! $pids"
fi

# Wait until the window manager and the tray host have claimed their roles.
for _ in $(seq 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' \
        && { [ $tray_host = no ] || xdotool search --classname trayer >/dev/null 2>&1; }; then
        break
    fi
    sleep 0.1
done

"$@"
