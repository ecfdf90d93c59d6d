#!/bin/bash
# What a live countdown on the desktop costs: Velmora beside the floor (bench_floor, the least a Qt panel can
# do) and Conky, each showing the same countdown (title "Launch", one day ahead, refreshed every 100 ms) on
# the same private desktop (Xvfb, openbox, xcompmgr, trayer). Prints one table; keeps the logs and the first
# countdown frames in the output directory.
#
#   bench/compare.sh [-d seconds] [-r runs] [-s start-up runs] [-b build dir] [-o output dir]
#
# Defaults: 60 s per run, 3 runs per program, 7 start-up runs per program: about twelve minutes in all.
# For a quick try: bench/compare.sh -d 10 -r 1 -s 3
#
# CPU: user + system time (children included) from /proc/<pid>/stat of the program, of the X server and of
# the compositing manager. Each program runs for the whole duration; the first few seconds (start-up) are
# reported apart, the rest is scaled to one minute (steady state, the cost of a panel left running all day).
# Memory: VmHWM (peak RSS) from /proc/<pid>/status and Pss from /proc/<pid>/smaps_rollup at the end of a run;
# VmHWM also from shorter runs in a Chinese session.
# First countdown frame: bench_firstframe starts the program and reads the panel's screen rectangle once per
# millisecond until it shows two lines of text (title and time left); see firstframe.cpp.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
duration=60
runs=3
startups=7
build=$repo/build-bench
output=
while getopts d:r:s:b:o: option; do
    case $option in
    d) duration=$OPTARG ;;
    r) runs=$OPTARG ;;
    s) startups=$OPTARG ;;
    b) build=$OPTARG ;;
    o) output=$OPTARG ;;
    *) sed -n '8,12p' "$0" >&2; exit 2 ;;
    esac
done
output=${output:-$build/bench-results}
warmup=$((duration >= 20 ? 5 : duration / 4))
ticks=$(getconf CLK_TCK)
mkdir -p "$output"

# --- Build --------------------------------------------------------------------------------------------------
if ! command -v conky >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y conky-std
fi
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target velmora bench_floor bench_firstframe bench_allocount >/dev/null
targets=$(cmake --build "$build" --target help)
for target in bench_tick bench_resize; do
    if grep -qw "$target" <<<"$targets"; then
        cmake --build "$build" -j"$(nproc)" --target "$target" >/dev/null 2>&1 || true
    fi
done
velmora=$build/src/velmora
floor=$build/bench/bench_floor
firstframe=$build/bench/bench_firstframe
allocount=$build/bench/libbench_allocount.so

# --- Desktop ------------------------------------------------------------------------------------------------
work=$(mktemp -d)
desktop_pids=()
cleanup() {
    for pid in "${desktop_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# -noreset: the server would otherwise reset whenever its last client leaves, dropping whoever connects then.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xserver=$!
desktop_pids+=("$xserver")
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
export DISPLAY=:$(cat "$work/display")
openbox >"$work/openbox.log" 2>&1 &
desktop_pids+=($!)
xcompmgr >"$work/xcompmgr.log" 2>&1 &
compositor=$!
desktop_pids+=("$compositor")
trayer --edge top --align right --widthtype request --height 32 --SetDockType true --transparent false \
    >"$work/trayer.log" 2>&1 &
desktop_pids+=($!)
for _ in $(seq 100); do
    if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' \
        && xdotool search --classname trayer >/dev/null 2>&1; then
        break
    fi
    sleep 0.1
done
sleep 1

# --- Programs -----------------------------------------------------------------------------------------------
# prepare <program> <dir> [past events]: fills the program's working directory and sets "command" to run it
# there. The event lies one day ahead, on a whole second, so all three show the same time left; Velmora's
# schedule can start with past events (one a minute, two days back).
prepare() {
    local event=$(($(date +%s) + 86400))
    case $1 in
    floor)
        command=("$floor" "${event}000" Launch)
        ;;
    velmora)
        printf '[time]\nonline=false\n[window]\nx=100\ny=100\nw=200\nh=150\npin=true\n' >"$2/velmora-config.ini"
        awk -v past="${3:-0}" -v event="$event" 'BEGIN {
            printf "["
            for (i = 0; i < past; i++) printf "{\"time\": %d000, \"type\": \"sec\", \"title\": \"Past %d\"},\n", event - 3 * 86400 + 60 * i, i
            printf "{\"time\": %d000, \"type\": \"sec\", \"title\": \"Launch\"}]\n", event
        }' >"$2/time.json"
        command=("$velmora")
        ;;
    conky)
        command=(env BENCH_EVENT="$event" BENCH_TITLE=Launch conky -c "$repo/bench/conky/conky.conf")
        ;;
    esac
}

# What a desktop session hands a program, minus anything that would reach outside the private display. The
# session's language decides the fonts: in a Latin one only Velmora's status word needs the CJK font.
mkdir -m 700 "$work/runtime"
clean_env=(env -u DBUS_SESSION_BUS_ADDRESS -u WAYLAND_DISPLAY -u QT_LOGGING_RULES -u LC_ALL -u LC_CTYPE
    QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/runtime" LANG=C.UTF-8)

cpu() { # user + system seconds of a process and its reaped children
    sed 's/.*) //' "/proc/$1/stat" | awk -v hz="$ticks" '{ printf "%.2f", ($12 + $13 + $14 + $15) / hz }'
}
status_kb() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }
pss_kb() { awk '$1 == "Pss:" { print $2 }' "/proc/$1/smaps_rollup"; }
record() { echo "$1 $2 $3" >>"$work/figures"; }

# One run of <program> for the whole duration; records its CPU, the X server's and the compositor's, and memory.
measure() {
    local name=$1 dir
    dir=$(mktemp -d -p "$work")
    prepare "$name" "$dir"
    local x0 p1 x1 c1 p2 x2 c2 pid
    x0=$(cpu "$xserver")
    (cd "$dir" && exec "${clean_env[@]}" "${command[@]}") >"$dir/output.log" 2>&1 &
    pid=$!
    sleep "$warmup"
    p1=$(cpu "$pid") x1=$(cpu "$xserver") c1=$(cpu "$compositor")
    sleep $((duration - warmup))
    p2=$(cpu "$pid") x2=$(cpu "$xserver") c2=$(cpu "$compositor")
    record "$name" hwm "$(status_kb "$pid" VmHWM)"
    record "$name" pss "$(pss_kb "$pid")"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    local scale
    scale=$(awk -v d="$duration" -v w="$warmup" 'BEGIN { print 60 / (d - w) }')
    record "$name" cpu_program "$(awk -v a="$p1" -v b="$p2" -v s="$scale" 'BEGIN { print (b - a) * s }')"
    record "$name" cpu_x "$(awk -v a="$x1" -v b="$x2" -v s="$scale" 'BEGIN { print (b - a) * s }')"
    record "$name" cpu_compositor "$(awk -v a="$c1" -v b="$c2" -v s="$scale" 'BEGIN { print (b - a) * s }')"
    record "$name" cpu_start "$(awk -v p="$p1" -v a="$x0" -v b="$x1" 'BEGIN { print p + b - a }')"
    record "$name" log_bytes "$(stat -c %s "$dir/output.log")"
    cp "$dir/output.log" "$output/$name.log"
    sleep 1
}

# Peak memory of <program> in a Chinese session, where every program's text (Latin digits too) comes from the
# CJK font, after 10 s (the peak is reached with the first ticks).
peak_memory_chinese() {
    local name=$1 dir pid
    dir=$(mktemp -d -p "$work")
    prepare "$name" "$dir"
    (cd "$dir" && exec "${clean_env[@]}" LANG=zh_CN.UTF-8 "${command[@]}") >/dev/null 2>&1 &
    pid=$!
    sleep 10
    record "$name" hwm_zh "$(status_kb "$pid" VmHWM)"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    sleep 1
}

# One start of <program> under bench_firstframe; records the milliseconds to its first countdown frame
# unless told "uncounted" (the first start, which fills the file cache).
first_frame() {
    local name=$1 dir ms
    dir=$(mktemp -d -p "$work")
    prepare "$name" "$dir"
    ms=$(cd "$dir" && "${clean_env[@]}" "$firstframe" 100 100 200 150 "$output/first-frame-$name.ppm" \
        "${command[@]}" 2>/dev/null) || true
    [ "$ms" = timeout ] || [ "${2:-}" = uncounted ] || record "$name" first_ms "$ms"
    sleep 1
}

# What one tick does once the panel is counting, in two windows of 5 s: heap allocations (counted by the
# preloaded allocation counter, without tracing), then, under strace, the flushes of requests to the X server
# (one or two per repaint), system calls on file names, and writes to stderr (the log).
probe() {
    local name=$1 past=$2 dir pid t0 t1 key="$1_$2"
    dir=$(mktemp -d -p "$work")
    prepare "$name" "$dir" "$past"
    (cd "$dir" && exec "${clean_env[@]}" ALLOCOUNT_FILE="$dir/allocations" LD_PRELOAD="$allocount" \
        "${command[@]}") >"$dir/output.log" 2>&1 &
    pid=$!
    sleep 3
    t0=$(date +%s.%N)
    kill -USR2 "$pid"
    sleep 5
    kill -USR2 "$pid"
    t1=$(date +%s.%N)
    timeout 5 strace -f -qq -yy -e trace=%file,write,writev,sendmsg -o "$dir/strace" -p "$pid" || true
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    record "$key" allocations_per_tick "$(awk -v t0="$t0" -v t1="$t1" 'NR == 1 { a = $1 } NR == 2 { b = $1 }
        END { printf "%.1f", (b - a) / ((t1 - t0) * 10) }' "$dir/allocations")"
    record "$key" x_flushes_per_s "$(awk '/^[0-9]+ +(writev|sendmsg|write)\([0-9]+<UNIX-STREAM:/ { n++ } END { printf "%.1f", n / 5 }' "$dir/strace")"
    record "$key" file_calls_per_s "$(awk '$2 !~ /^(write|writev|sendmsg)\(/ && /^[0-9]+ +[a-z_0-9]+\(/ { n++ } END { printf "%.1f", n / 5 }' "$dir/strace")"
    record "$key" log_writes_per_s "$(awk '/^[0-9]+ +write\(2</ { n++ } END { printf "%.1f", n / 5 }' "$dir/strace")"
    cp "$dir/strace" "$output/strace-$key.txt"
}

programs=(floor velmora conky)
printf 'Desktop alone for %s s...\n' "$((duration / 4))" >&2
x0=$(cpu "$xserver") c0=$(cpu "$compositor")
sleep $((duration / 4))
idle_x=$(awk -v a="$x0" -v b="$(cpu "$xserver")" -v d="$((duration / 4))" 'BEGIN { printf "%.3f", (b - a) * 60 / d }')
idle_c=$(awk -v a="$c0" -v b="$(cpu "$compositor")" -v d="$((duration / 4))" 'BEGIN { printf "%.3f", (b - a) * 60 / d }')

for name in "${programs[@]}"; do
    printf 'First frames: %s...\n' "$name" >&2
    first_frame "$name" uncounted
    for _ in $(seq "$startups"); do first_frame "$name"; done
done
for run in $(seq "$runs"); do
    for name in "${programs[@]}"; do
        printf 'Run %s of %s: %s for %s s...\n' "$run" "$runs" "$name" "$duration" >&2
        measure "$name"
    done
done
for run in $(seq "$runs"); do
    for name in "${programs[@]}"; do
        printf 'Chinese session, run %s of %s: %s for 10 s...\n' "$run" "$runs" "$name" >&2
        peak_memory_chinese "$name"
    done
done
if command -v strace >/dev/null; then
    printf 'Per tick: floor, Velmora, Velmora with 1,000 past events...\n' >&2
    probe floor 0
    probe velmora 0
    probe velmora 1000
fi
for name in "${programs[@]}"; do
    [ -f "$output/first-frame-$name.ppm" ] && convert "$output/first-frame-$name.ppm" "$output/first-frame-$name.png" \
        && rm "$output/first-frame-$name.ppm"
done
cp "$work/figures" "$output/figures.txt"

# --- Table --------------------------------------------------------------------------------------------------
cpu_model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
echo
echo "Velmora beside the floor and Conky: medians of $runs run(s) of $duration s and $startups start(s) each"
echo "Machine: $cpu_model, $(nproc) cores, Linux $(uname -r); Xvfb $(dpkg-query -W -f '${Version}' xvfb 2>/dev/null)" \
    "1920x1080x24 with openbox, xcompmgr, trayer; LANG=C.UTF-8 (Chinese session: zh_CN.UTF-8); Qt $(qtpaths6 --qt-version 2>/dev/null);" \
    "$(conky --version | head -1 | cut -d' ' -f1,2)"
echo "Desktop alone: X server $idle_x, compositor $idle_c CPU s/min"
echo
awk -v programs="${programs[*]}" '
    { values[$1, $2] = values[$1, $2] " " $3 }
    function median(list,    n, a, i, j, t) {
        n = split(list, a, " ")
        if (n == 0) return ""
        for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    function cell(name, key, scale, format,    m, f, text) {
        m = (name, key) in values ? median(values[name, key]) : ""
        if (m == "") return sprintf("%-22s", "n/a")
        text = sprintf(format, m * scale)
        f = median(values["floor", key])
        if (name != "floor" && f + 0 > 0) text = text sprintf(" (%.2fx)", m / f)
        return sprintf("%-22s", text)
    }
    function row(label, key, scale, format,    i, line) {
        line = sprintf("%-38s", label)
        for (i = 1; i <= count; i++) line = line cell(names[i], key, scale, format)
        print line
    }
    END {
        count = split(programs, names, " ")
        for (i = 1; i <= count; i++) {
            values[names[i], "cpu_total"] = ""
            n = split(values[names[i], "cpu_program"], p, " "); split(values[names[i], "cpu_x"], x, " ")
            for (j = 1; j <= n; j++) values[names[i], "cpu_total"] = values[names[i], "cpu_total"] " " p[j] + x[j]
        }
        header = sprintf("%-38s", "")
        for (i = 1; i <= count; i++) header = header sprintf("%-22s", names[i])
        print header
        row("CPU s/min, program + X server", "cpu_total", 1, "%.3f")
        row("CPU s/min, program", "cpu_program", 1, "%.3f")
        row("CPU s/min, X server", "cpu_x", 1, "%.3f")
        row("CPU s/min, compositor (context)", "cpu_compositor", 1, "%.3f")
        row("CPU s, start-up (program + X server)", "cpu_start", 1, "%.2f")
        row("peak RSS (VmHWM), MiB", "hwm", 1 / 1024, "%.1f")
        row("peak RSS, Chinese session, MiB", "hwm_zh", 1 / 1024, "%.1f")
        row("PSS at the end, MiB", "pss", 1 / 1024, "%.1f")
        row("first countdown frame, ms", "first_ms", 1, "%.0f")
        row("log output per run, bytes", "log_bytes", 1, "%.0f")
    }' "$work/figures"
echo "(PSS shares each page among the processes that map it, so it drops while other Qt programs run.)"
echo "(CPU figures move in steps of $(awk -v h="$ticks" -v d="$duration" -v w="$warmup" 'BEGIN { printf "%.3f", 60 / (d - w) / h }')" \
    "s/min: the kernel counts CPU time in 1/$ticks s.)"

if command -v strace >/dev/null; then
    echo
    echo "Per tick while counting (allocations over 5 s without tracing, the rest over 5 s under strace):"
    awk '
        { values[$1, $2] = $3 }
        function row(label, key,    line) {
            line = sprintf("%-38s", label)
            line = line sprintf("%-22s%-22s%-22s", values["floor_0", key], values["velmora_0", key], values["velmora_1000", key])
            print line
        }
        END {
            printf "%-38s%-22s%-22s%-22s\n", "", "floor", "velmora", "velmora, 1,000 past"
            row("heap allocations per tick", "allocations_per_tick")
            row("X request flushes per second", "x_flushes_per_s")
            row("file-name system calls per second", "file_calls_per_s")
            row("writes to stderr per second", "log_writes_per_s")
        }' "$work/figures"
fi

for bench in bench_tick bench_resize; do
    echo
    if [ -x "$build/bench/$bench" ]; then
        echo "$bench:"
        (cd "$work" && "${clean_env[@]}" QT_QPA_PLATFORM=offscreen "$build/bench/$bench") 2>&1 | sed 's/^/  /'
    else
        echo "$bench: not built"
    fi
done
