#!/bin/sh
# Sets up a Debian 12 machine (as root), builds Velmora and starts the panel.
set -eu
cd "$(dirname "$0")/.."
scripts/setup-debian.sh run

if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "velmora: no display; start it from a desktop session (DISPLAY or WAYLAND_DISPLAY must be set)." >&2
    exit 1
fi
exec build/src/velmora
