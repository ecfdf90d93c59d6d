#!/bin/sh
# Builds the panel's Win32 window code for Windows with mingw-w64 and runs its test program under wine, headless,
# in a fresh prefix of its own.
#   run-under-wine.sh <src dir> <Qt headers dir>
set -eu
src=$1
qtheaders=$2
here=$(cd "$(dirname "$0")" && pwd)

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# No Mono or Gecko set-up in the prefix: the test needs neither, and asking for them would try to download.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
    "$wineserver" -k 2>/dev/null || true # the server of this prefix only
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

cxx=x86_64-w64-mingw32-g++
flags="-std=c++17 -Wall -Wextra -Wpedantic -Werror"

# The product's Qt side of the Win32 layer: Qt for Windows is not at hand, so check it against these Qt headers
# (whose export attributes are for Linux, hence -Wno-attributes).
$cxx $flags -Wno-attributes -fsyntax-only -I"$src" -I"$qtheaders" -I"$qtheaders/QtCore" -I"$qtheaders/QtGui" \
    -I"$qtheaders/QtWidgets" "$src/platform/windowsystemwin32.cpp" "$src/platform/windowsystem.cpp" \
    "$src/panel/widgetdesktop.cpp"

$cxx $flags -O1 -static -I"$src" -o "$work/tst_win32desktop.exe" "$here/tst_win32desktop.cpp" \
    "$src/platform/win32/desktopwin32.cpp" "$src/platform/hittest.cpp"

# Wine's "null" graphics driver: real windows and messages with no display; it counts from the next start.
"$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
"$wineserver" -w
"$wine" "$work/tst_win32desktop.exe"
