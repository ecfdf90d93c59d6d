#!/bin/sh
# Runs a command in a private headless Wayland session that has XWayland, the way a Wayland desktop runs its
# programs: WAYLAND_DISPLAY, DISPLAY and XAUTHORITY point at the session; QT_QPA_PLATFORM is unset.
#   session.sh mutter|weston|sway|kwin <command>...
# Mutter wants a session bus: run this under dbus-run-session. sway refuses to run as root: it runs as nobody,
# and the command (as root) reaches its socket all the same; it offers the layer shell, and this session has no
# XWayland (DISPLAY stays unset). SWAYSOCK names its IPC socket for swaymsg. KWin offers the layer shell and
# XWayland; KWIN_LOG names its log, where the suite's KWin scripts print what they find. SESSION_LOG names the
# compositor's log, which the suite keeps when a row fails.
set -eu

compositor=$1
shift
work=$(mktemp -d)
pid=""
cleanup() {
    trap - EXIT INT TERM
    [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

unset DISPLAY WAYLAND_DISPLAY XAUTHORITY QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket=velmora-wayland
export WAYLAND_COMPOSITOR="$compositor" # for the suite: what it may expect of the window manager
export SESSION_LOG="$work/log"

case "$compositor" in
mutter)
    mutter --wayland --headless --virtual-monitor 1280x800 --wayland-display "$socket" >"$work/log" 2>&1 &
    pid=$!
    ready='Using public X11 display'
    ;;
weston)
    weston --backend=headless-backend.so --xwayland --socket="$socket" --width=1280 --height=800 \
        --idle-time=0 >"$work/log" 2>&1 &
    pid=$!
    ready='xserver listening on display'
    ;;
sway)
    # A plain background to judge pixels against; the suite's own window ("stacker") floats where it asks.
    cat > "$work/sway.config" <<'CONFIG'
output * resolution 1280x800 bg #204060 solid_color
default_border none
xwayland disable
for_window [app_id="stacker"] floating enable, resize set 400 250, move absolute position 400 250
CONFIG
    chmod 755 "$work"
    chmod 644 "$work/sway.config"
    chown nobody "$XDG_RUNTIME_DIR"
    setpriv --reuid=nobody --regid=nogroup --clear-groups env -i PATH="$PATH" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        sway -c "$work/sway.config" >"$work/log" 2>&1 &
    pid=$!
    for _ in $(seq 300); do
        ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock >/dev/null 2>&1 && break
        sleep 0.1
    done
    socket=$(cd "$XDG_RUNTIME_DIR" && ls wayland-* 2>/dev/null | grep -v lock | head -1)
    SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null | head -1)
    [ -n "$socket" ] && [ -n "$SWAYSOCK" ] || { echo "session: sway did not start" >&2; cat "$work/log" >&2; exit 1; }
    export WAYLAND_DISPLAY="$socket" SWAYSOCK
    "$@"
    exit $?
    ;;
kwin)
    # The installed binary carries a file capability that keeps root from starting it here; a copy has none.
    # KWin hands restricted interfaces (fake input for the suite's pointer, screenshots over D-Bus) only to
    # programs whose desktop entry names them: this throwaway session lets every client have them. Scripts
    # print through the scripting log category.
    cp "$(command -v kwin_wayland)" "$work/kwin_wayland"
    # KWin runs this once XWayland is up, with the session's DISPLAY in its environment.
    printf '#!/bin/sh\nenv > "%s/env.part" && mv "%s/env.part" "%s/env"\n' \
        "$work" "$work" "$work" > "$work/announce"
    chmod 755 "$work/announce"
    KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 \
        QT_LOGGING_RULES='kwin_scripting.debug=true' XDG_CONFIG_HOME="$work/config" \
        "$work/kwin_wayland" --virtual --xwayland --width 1280 --height 800 --socket "$socket" \
        --no-lockscreen --no-global-shortcuts "$work/announce" >"$work/log" 2>&1 &
    pid=$!
    for _ in $(seq 300); do
        [ -e "$work/env" ] && break
        sleep 0.1
    done
    [ -e "$work/env" ] || { echo "session: kwin did not start" >&2; cat "$work/log" >&2; exit 1; }
    DISPLAY=$(sed -n 's/^DISPLAY=//p' "$work/env")
    export WAYLAND_DISPLAY="$socket" DISPLAY KWIN_LOG="$work/log"
    "$@"
    exit $?
    ;;
*)
    echo "session: unknown compositor $compositor" >&2
    exit 2
    ;;
esac

# Both name the X display they serve in their log once XWayland's socket is up.
for _ in $(seq 300); do
    grep -q "$ready" "$work/log" && [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
    sleep 0.1
done
grep -q "$ready" "$work/log" || { echo "session: $compositor did not start" >&2; cat "$work/log" >&2; exit 1; }

export WAYLAND_DISPLAY="$socket"
DISPLAY=$(grep "$ready" "$work/log" | head -1 | sed 's/.*display \(:[0-9]*\).*/\1/')
export DISPLAY
# Mutter lets X clients in with the cookie it writes beside the Wayland socket.
for auth in "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.*; do
    [ -e "$auth" ] && export XAUTHORITY="$auth"
done

"$@"
