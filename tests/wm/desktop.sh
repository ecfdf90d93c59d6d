#!/bin/sh
# Starts a private X server with one window manager (and a compositing manager where the window manager does not
# composite by itself), prints the display number once the window manager has claimed the screen, and keeps
# everything running until it is terminated.
#   desktop.sh openbox|xfwm4|kwin|mutter
# When the desktop does not come up, or a part of it ends while it runs, it says why on standard error, with the
# logs of what it started, and exits 1.
set -eu

work=$(mktemp -d)
pids=""
names=""
cleanup() {
    [ -z "$pids" ] || kill $pids 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# start <name> <command>...: runs a part of the desktop in the background, its output in $work/<name>.log.
start() {
    name=$1
    shift
    "$@" >"$work/$name.log" 2>&1 &
    pids="$pids $!"
    names="$names $name"
}

# Says why the desktop is not there, with every log, and ends it.
fail() {
    echo "desktop: $1" >&2
    for log in "$work"/*.log; do
        [ -s "$log" ] || continue
        echo "--- $(basename "$log")" >&2
        tail -n 40 "$log" >&2
    done
    exit 1
}

# True when a part has ended; $gone then names it.
ended() {
    set -- $names
    for pid in $pids; do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid" && status=0 || status=$?
            gone="$1 ended (exit status $status)"
            return 0
        fi
        shift
    done
    return 1
}

# The whole start has one time limit, by the clock: on a busy machine every step is slower, and whoever waits for
# this script should hear why it gave up rather than give up first.
limit=90
deadline=$(($(date +%s) + limit))
# Waits for a step; the step is given as a command that succeeds once it is done.
await() {
    what=$1
    shift
    until "$@"; do
        ! ended || fail "$gone while waiting for $what"
        [ "$(date +%s)" -lt "$deadline" ] || fail "gave up waiting for $what after $limit s"
        sleep 0.1
    done
}

# -noreset: by default the server resets whenever its last client leaves, and drops whoever is connecting at that
# moment; here the readiness checks' clients come and go while the desktop's own parts connect.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
pids=$!
names=Xvfb
await "the X display" test -s "$work/display"
DISPLAY=:$(cat "$work/display")
export DISPLAY
# The window managers keep settings, records of failed starts, caches and sockets in these: each desktop has its
# own, so nothing carries over from run to run or passes between desktops running side by side.
mkdir -m 700 "$work/runtime"
XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime
export XDG_CONFIG_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR

# xfwm4, KWin and Mutter need a session bus (xfwm4 reads its settings through Xfconf on it): a private one, ended
# with the rest (dbus-run-session would leave its bus behind when it is terminated).
session_bus() {
    start dbus dbus-daemon --session --nofork --print-address=3 3>"$work/bus"
    await "the session bus" test -s "$work/bus"
    DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
    export DBUS_SESSION_BUS_ADDRESS
}

case "$1" in
openbox)
    start openbox openbox
    start xcompmgr xcompmgr
    ;;
xfwm4)
    session_bus
    start xfwm4 xfwm4 --compositor=on
    ;;
kwin)
    session_bus
    start kwin kwin_x11
    ;;
mutter)
    session_bus
    start mutter mutter --x11 --replace
    ;;
*)
    echo "desktop: unknown window manager $1" >&2
    exit 2
    ;;
esac

# Ready when the window manager has announced itself.
wm_announced() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}
await "$1 to take the screen" wm_announced
cat "$work/display"

# Whoever uses the desktop learns at once when a part of it goes away.
until ended; do
    sleep 0.5
done
fail "$gone while the desktop was in use"
