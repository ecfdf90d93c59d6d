#!/bin/sh
# Runs under with-display.sh: starts the installed launcher as the desktop entry does, for a user with a fresh
# home, and checks that the panel appears and that standard error (the session's journal) stays quiet.
set -eu
fail() { echo "launch: FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
pid=""
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT INT TERM
mkdir -m 700 "$work/home" "$work/runtime"

# A login session's environment, with nothing of the caller's Qt or XDG settings.
start() {
    env -i PATH=/usr/bin:/bin HOME="$work/home" USER=velmora-test XDG_RUNTIME_DIR="$work/runtime" \
        DISPLAY="$DISPLAY" LANG=C.UTF-8 QT_QPA_PLATFORM=xcb "$@" velmora-launch 2>"$work/stderr" &
    pid=$!
}
stop() {
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
}
panel() {
    for _ in $(seq 100); do
        xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

start
panel || fail "no panel window within 10 s; standard error: $(cat "$work/stderr")"
[ -s "$work/home/.local/share/velmora/time.json" ] || fail "the launcher wrote no sample schedule in the fresh home"
sleep 5
kill -0 "$pid" || fail "the panel exited; standard error: $(cat "$work/stderr")"
[ ! -s "$work/stderr" ] || fail "standard error was not quiet for 5 s: $(head -c 2000 "$work/stderr")"
stop

# Whoever sets QT_LOGGING_RULES gets the trace: one line per examined event, ten times a second.
start QT_LOGGING_RULES=default.debug=true
panel || fail "no panel window with the trace on"
sleep 2
stop
[ "$(wc -l < "$work/stderr")" -ge 10 ] || fail "QT_LOGGING_RULES set by the user did not bring the trace back"
echo "launch: the panel appeared; standard error stayed quiet; the trace is there when asked for"
