#!/bin/sh
# Installs what Velmora needs on Debian 12 (run as root), then configures and builds it in build/.
#   setup-debian.sh run   what the panel needs to build and run
#   setup-debian.sh test  that, plus what the test suite drives: an X server, a desktop, the Windows toolchain
set -eu
cd "$(dirname "$0")/.."

packages="cmake g++ make qt6-base-dev libxcb1-dev fonts-noto-cjk"
packages="$packages libxcb-xfixes0-dev" # the panel follows a compositing manager that comes and goes
if [ "${1:-run}" = test ]; then
    # One line per kind of thing the suites drive.
    packages="$packages xvfb xauth openbox xcompmgr trayer xdotool x11-utils imagemagick"
    packages="$packages g++-mingw-w64-x86-64 wine64"
    packages="$packages libxcb-randr0-dev" # the screen suite shrinks the X screen
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y $packages

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
if [ "${1:-run}" = test ]; then
    cmake --build build -j"$(nproc)"
else
    cmake --build build -j"$(nproc)" --target velmora # the tests and benchmarks are not needed to run it
fi
