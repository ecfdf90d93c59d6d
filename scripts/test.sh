#!/bin/sh
# Sets up a Debian 12 machine (as root), builds Velmora, its Debian package and its Windows downloads, and runs the
# whole test suite (tst_package checks the package in dist/), then the Windows build's suites under wine.
set -eu
cd "$(dirname "$0")/.."
scripts/setup-debian.sh test
scripts/package.sh
scripts/package-windows.sh # the suites below try its downloads in dist/ under wine
ctest --test-dir build --output-on-failure --timeout 600 -j2
ctest --test-dir build-win64 --output-on-failure --timeout 600 -j2 # the Windows build's own suites, under wine
