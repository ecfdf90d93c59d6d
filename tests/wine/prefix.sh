#!/bin/sh
# The wine prefix the Windows suites run in: made fresh, with wine's "null" graphics driver (real windows and
# messages, no display), and its server stopped when the suites are done.
#   prefix.sh setup|cleanup <wine64> <prefix>
set -eu
action=$1
wine=$2
export WINEPREFIX="$3" WINEDEBUG=-all
# No Mono or Gecko in the prefix: the suites need neither, and asking for them would try to download.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wineserver=$(dirname "$wine")/wineserver
case $action in
setup)
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
    "$wineserver" -w
    ;;
cleanup)
    "$wineserver" -k 2>/dev/null || true # the server of this prefix only
    ;;
esac
