#!/bin/sh
# Sets up a Debian 12 machine (as root), builds Velmora and runs the whole test suite.
set -eu
cd "$(dirname "$0")/.."
scripts/setup-debian.sh test
ctest --test-dir build --output-on-failure --timeout 600 -j2
