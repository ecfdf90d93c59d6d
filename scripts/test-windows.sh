#!/bin/sh
# Sets up a Debian 12 machine (as root), builds the Windows downloads (Qt and libical for Windows are built from
# Debian's sources once, into a cache outside the checkout) and runs, under wine, the Windows build's own suites
# and the installed program's suite. Not yet part of scripts/test.sh: the first Qt build takes 20 to 70 minutes.
set -eu
cd "$(dirname "$0")/.."
scripts/setup-debian.sh test
scripts/package-windows.sh
cmake -S . -B build -DVELMORA_WINDOWS_SUITE=ON
cmake --build build -j"$(nproc)" --target tst_windows tst_windows_probe
# Both sets run whatever the first gives; the command fails if either did.
status=0
ctest --test-dir build-win64 --output-on-failure --timeout 600 -j2 || status=1 # the Windows build's own suites
ctest --test-dir build -R '^tst_windows$' --output-on-failure || status=1
exit $status
