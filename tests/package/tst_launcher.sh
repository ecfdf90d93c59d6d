#!/bin/sh
# The launcher from the build tree, beside the panel just built, for users with fresh homes: an administrator's
# read-only default settings file in a temporary XDG_CONFIG_DIRS is copied, writable, for a user who has none
# (and the panel then downloads from the address it names), a user's own settings are left alone, and without a
# default file (relative entries do not count) the first start gets the sample. Runs on Qt's offscreen platform; a local HTTP server sees what the panel fetches.
# Usage: tst_launcher.sh <directory of velmora and velmora-launch>
set -eu
fail() { echo "tst_launcher: FAIL: $*" >&2; exit 1; }

bin=$1
work=$(mktemp -d)
pid=""
server=""
others="" # named panels the launcher started, each a process of its own
cleanup() {
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    for other in $others; do kill "$other" 2>/dev/null || true; done
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkdir -p "$work/www" "$work/etc-first" "$work/etc-org/velmora"
mkdir -m 700 "$work/runtime"
printf '[{"time": %s000, "title": "Exams"}]\n' $(( $(date +%s) + 86400 )) > "$work/www/org.json"
cp "$work/www/org.json" "$work/www/own.json"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/www" > "$work/server.out" 2> "$work/server.log" &
server=$!
for _ in $(seq 50); do
    port=$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$work/server.out")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || fail "the HTTP server did not start"
# What an administrator puts in /etc/xdg/velmora/, read-only as configuration managers install it; the first
# directory of XDG_CONFIG_DIRS holds none.
printf '[time]\nonline=true\nurl=http://127.0.0.1:%s/org.json\n' "$port" > "$work/etc-org/velmora/velmora-config.ini"
chmod 444 "$work/etc-org/velmora/velmora-config.ini"

# A login session's environment for a user with this home, and nothing of the caller's.
start() {
    home=$1
    shift
    env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "$@" "$bin/velmora-launch" \
        2>> "$work/stderr" &
    pid=$!
}
stop() {
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=""
}
fetched() {
    for _ in $(seq 100); do
        grep -q "GET $1 " "$work/server.log" && return 0
        sleep 0.1
    done
    return 1
}

# A user with no settings gets the administrator's, and the panel downloads from the address they name.
mkdir "$work/new"
start "$work/new" XDG_CONFIG_DIRS="$work/etc-first:$work/etc-org"
fetched /org.json || fail "the panel did not fetch the administrator's address; stderr: $(cat "$work/stderr")"
panel_dir="$work/new/.local/share/velmora"
cmp -s "$work/etc-org/velmora/velmora-config.ini" "$panel_dir/velmora-config.ini" \
    || fail "the user's settings are not the administrator's file"
[ -n "$(find "$panel_dir/velmora-config.ini" -perm -u+w)" ] \
    || fail "the user's copy of the settings is not writable: $(ls -l "$panel_dir/velmora-config.ini")"
for _ in $(seq 50); do cmp -s "$work/www/org.json" "$panel_dir/time.json" && break; sleep 0.1; done
cmp -s "$work/www/org.json" "$panel_dir/time.json" || fail "the schedule is not the administrator's (no sample)"
stop

# A user with settings of their own keeps them.
mkdir -p "$work/own/.local/share/velmora"
printf '[time]\nonline=true\nurl=http://127.0.0.1:%s/own.json\n' "$port" > "$work/own/.local/share/velmora/velmora-config.ini"
: > "$work/server.log"
start "$work/own" XDG_CONFIG_DIRS="$work/etc-org"
fetched /own.json || fail "the panel did not fetch the user's own address"
stop
! grep -q "GET /org.json" "$work/server.log" || fail "the user's own settings were replaced"

# Without a default file (XDG_CONFIG_DIRS unset means /etc/xdg, so point it at an empty one) the sample comes.
# A relative entry counts for nothing, though one from the data directory would find a file.
mkdir -p "$work/plain/.local/share/velmora/etc-relative"
cp -r "$work/etc-org/velmora" "$work/plain/.local/share/velmora/etc-relative/"
start "$work/plain" XDG_CONFIG_DIRS="etc-relative:$work/etc-first"
for _ in $(seq 50); do [ -s "$work/plain/.local/share/velmora/time.json" ] && break; sleep 0.1; done
stop
grep -q 'online=false' "$work/plain/.local/share/velmora/velmora-config.ini" || fail "no sample settings"
grep -q 'Sample' "$work/plain/.local/share/velmora/time.json" || fail "no sample schedule"

# Without arguments the launcher starts the default panel and every named panel, each as its own process; started
# again, it leaves the running ones alone.
data="$work/many/.local/share/velmora"
mkdir -p "$data/panels/exams" "$data/panels/考试"
lock_pid() {
    for _ in $(seq 200); do
        [ -s "$1/velmora.lock" ] && head -n 1 "$1/velmora.lock" && return 0
        sleep 0.1
    done
    return 1
}
start "$work/many" XDG_CONFIG_DIRS="$work/etc-first"
default_pid=$(lock_pid "$data") || fail "the default panel did not start; stderr: $(cat "$work/stderr")"
exams_pid=$(lock_pid "$data/panels/exams") || fail "the panel 'exams' did not start; stderr: $(cat "$work/stderr")"
others=$exams_pid
chinese_pid=$(lock_pid "$data/panels/考试") || fail "the panel '考试' did not start; stderr: $(cat "$work/stderr")"
others="$exams_pid $chinese_pid"
[ "$default_pid" = "$pid" ] || fail "the default panel is not the launcher's own process"
[ "$exams_pid" != "$chinese_pid" ] && [ "$exams_pid" != "$pid" ] || fail "the panels do not run as processes of their own"
grep -q 'Sample' "$data/panels/考试/time.json" || fail "a new named panel got no sample"
first=$pid
start "$work/many" XDG_CONFIG_DIRS="$work/etc-first"
wait "$pid" || true
pid=$first
for running in "$default_pid" "$exams_pid" "$chinese_pid"; do
    kill -0 "$running" 2>/dev/null || fail "a running panel ended when the launcher started again"
done
[ "$(head -n 1 "$data/panels/exams/velmora.lock")" = "$exams_pid" ] || fail "a second 'exams' took over"
stop
for other in $others; do
    kill "$other"
    for _ in $(seq 100); do kill -0 "$other" 2>/dev/null || break; sleep 0.1; done
done
others=""
echo "tst_launcher: the administrator's settings copied for a new user (writable), a user's own kept, the sample" \
    "otherwise (relative entries in XDG_CONFIG_DIRS ignored);"
echo "tst_launcher: every panel started, each a process of its own, and the running ones left alone"
