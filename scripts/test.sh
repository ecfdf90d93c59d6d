#!/bin/sh
# Sets up a Debian 12 machine (as root), builds Velmora, its Debian package and its two Windows downloads, and runs
# every suite: the Linux build's (tst_package checks the package in dist/, tst_windows the Windows installer and the
# installed program under wine) and then the Windows build's own, under wine. Qt and libical for Windows are built
# from Debian's sources on the first run only (about 35 minutes on 2 cores), into a cache outside the checkout.
set -eu
cd "$(dirname "$0")/.."
scripts/setup-debian.sh test
scripts/package.sh
# Every set of suites runs whatever the one before gave, so one run shows every failure; any failure fails it.
status=0
scripts/package-windows.sh || status=1
ctest --test-dir build --output-on-failure --timeout 600 -j2 || status=1
ctest --test-dir build-win64 --output-on-failure --timeout 600 -j2 || status=1
if [ $status -ne 0 ]; then
    # The GUI suites keep what a failed row saw (screenshots, the panel's output, the window lists).
    echo "test: screenshots and logs of the GUI suites are kept in:"
    find "$PWD/build" "$PWD/build-win64" -type d -name artifacts -prune 2>/dev/null | sed 's/^/  /'
fi
exit $status
