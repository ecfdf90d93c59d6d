#!/bin/sh
# What several panels cost: one named panel alone, then three at once, each a process of its own, on a private
# desktop (tests/with-display.sh: Xvfb, openbox, xcompmgr, trayer), each counting down to its own event a day ahead
# with the network off. Prints, per panel, its private memory (Private_Dirty of /proc/PID/smaps_rollup) at the end
# and its CPU time (user + system) over the measured seconds, and the three together beside the one alone.
#
#   bench/panels.sh [-d seconds] [-b build dir]      defaults: 60 s, build/
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
duration=60
build=$repo/build
while getopts d:b: option; do
    case $option in
    d) duration=$OPTARG ;;
    b) build=$OPTARG ;;
    *) sed -n '7p' "$0" >&2; exit 2 ;;
    esac
done

if [ -z "${VELMORA_BENCH_DESKTOP:-}" ]; then
    exec env VELMORA_BENCH_DESKTOP=1 "$repo/tests/with-display.sh" "$0" -d "$duration" -b "$build"
fi

velmora=$build/src/velmora
ticks=$(getconf CLK_TCK)
work=$(mktemp -d)
pids=""
cleanup() {
    [ -z "$pids" ] || kill $pids 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

mkdir -m 700 "$work/runtime"
event=$(( $(date +%s) + 86400 ))
place=100
for name in one two three; do
    dir=$work/data/velmora/panels/$name
    mkdir -p "$dir"
    printf '[time]\nonline=false\n[window]\nx=%d\ny=100\nw=200\nh=150\npin=true\n' "$place" > "$dir/velmora-config.ini"
    printf '[{"time": %d000, "type": "sec", "title": "%s"}]\n' "$event" "$name" > "$dir/time.json"
    place=$((place + 250))
done

cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
private_kb() { awk '$1 == "Private_Dirty:" { print $2 }' "/proc/$1/smaps_rollup"; }

# run <panel>...: starts them, lets them settle, and prints "<name> <private KiB> <CPU seconds>" for each.
run() {
    pids=""
    for name in "$@"; do
        env -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" \
            QT_QPA_PLATFORM=xcb QT_LOGGING_RULES=default.debug=false LANG=C.UTF-8 \
            "$velmora" --panel "$name" > "$work/$name.log" 2>&1 &
        pids="$pids $!"
    done
    sleep 5 # start-up, not part of the steady cost
    start=""
    for pid in $pids; do start="$start $(cpu_ticks "$pid")"; done
    sleep "$duration"
    i=0
    for pid in $pids; do
        i=$((i + 1))
        before=$(echo $start | cut -d' ' -f$i)
        name=$(eval echo "\${$i}")
        echo "$name $(private_kb "$pid") $(( $(cpu_ticks "$pid") - before ))"
    done
    kill $pids
    wait $pids 2>/dev/null || true
    pids=""
}

alone=$(run one)
together=$(run one two three)
echo "Private_Dirty and CPU over $duration s (after 5 s of start-up), each panel a process of its own:"
printf '%-22s %14s %12s\n' "" "private, MiB" "CPU, s"
echo "$alone" | awk -v hz="$ticks" '{ printf "%-22s %14.1f %12.2f\n", "one panel alone", $2 / 1024, $3 / hz }'
echo "$together" | awk -v hz="$ticks" '{ printf "%-22s %14.1f %12.2f\n", "three at once: " $1, $2 / 1024, $3 / hz;
    cpu += $3 } END { printf "%-22s %14s %12.2f\n", "three at once together", "", cpu / hz }'
