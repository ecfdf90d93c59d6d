#!/bin/sh
# Sets up a Debian 12 machine (as root), builds Velmora and its Debian package and runs the whole test suite
# (tst_package checks the package in dist/).
set -eu
cd "$(dirname "$0")/.."
scripts/setup-debian.sh test
scripts/package.sh
ctest --test-dir build --output-on-failure --timeout 600 -j2
