#!/bin/sh
# The wine prefix the Windows suites run in: made fresh, with wine's "null" graphics driver (real windows and
# messages, no display), served by one persistent wineserver that the cleanup stops.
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
    # The prefix first: a `reg add` into a prefix that is not there yet can fail to load kernel32.
    "$wine" wineboot --init >/dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    "$wineserver" -k 2>/dev/null || true # the desktop starts again with the null driver
    "$wineserver" -w
    # A server started by a suite would inherit that suite's output and keep it open after the suite ends, so
    # ctest would wait for it until its timeout. This one has none of ctest's pipes and outlives every suite.
    "$wineserver" -p </dev/null >/dev/null 2>&1
    "$wine" wineboot >/dev/null 2>&1 </dev/null
    ;;
cleanup)
    "$wineserver" -k 2>/dev/null || true # the server of this prefix only
    ;;
esac
