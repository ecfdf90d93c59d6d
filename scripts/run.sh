#!/bin/sh
# Sets up a Debian 12 machine (as root), builds Velmora and starts the panel the way its desktop entry does:
# in the per-user data directory, with a sample schedule that is renewed whenever it holds no future event.
set -eu
cd "$(dirname "$0")/.."
scripts/setup-debian.sh run

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "velmora: no display; start it from a desktop session (DISPLAY or WAYLAND_DISPLAY must be set)." >&2
    exit 1
fi

data="${XDG_DATA_HOME:-$HOME/.local/share}/velmora"
mkdir -p "$data"
if ! build/src/velmora-sample --check "$data/time.json"; then
    build/src/velmora-sample > "$data/time.json"
    [ -e "$data/velmora-config.ini" ] || printf '[time]\nonline=false\n' > "$data/velmora-config.ini"
fi
exec build/src/velmora-launch
