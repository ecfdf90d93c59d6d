#!/bin/sh
# Installs what Velmora needs on Debian 12 (run as root), then configures and builds it in build/.
#   setup-debian.sh run   what the panel needs to build and run
#   setup-debian.sh test  that, plus what the test suite drives: an X server, a desktop, the Windows toolchain
set -eu
cd "$(dirname "$0")/.."

# Qt's platform plugins (X11, offscreen) are only a recommend of its libraries, and recommends are not installed.
packages="cmake g++ make qt6-base-dev qt6-qpa-plugins libxcb1-dev fonts-noto-cjk"
packages="$packages libical-dev" # calendars as schedules
packages="$packages libxcb-xfixes0-dev" # the panel follows a compositing manager that comes and goes
# The panel as a layer surface on sway: Qt's Wayland client and its private headers (those of
# qt6-wayland come from its source package, scripts/qtwayland-headers.sh), and the protocol's code generator.
packages="$packages qt6-wayland qt6-wayland-dev qt6-base-private-dev libwayland-dev libwayland-bin pkgconf dpkg-dev"
if [ "${1:-run}" = test ]; then
    # One line per kind of thing the suites drive.
    packages="$packages xvfb xauth openbox xcompmgr trayer xdotool x11-utils imagemagick"
    packages="$packages g++-mingw-w64-x86-64 wine64"
    packages="$packages g++-mingw-w64-x86-64-posix dpkg-dev ninja-build nsis" # the Windows downloads, built from source
    packages="$packages python3 tzdata" # the Windows downloads' zones, from this machine's tz database
    packages="$packages python3-recurring-ical-events" # the calendar suites' reference expansion
    packages="$packages python3-dateutil" # the reference for the parts of recurrence rules
    packages="$packages lintian desktop-file-utils appstream"
    packages="$packages faketime"
    packages="$packages dbus mutter weston xwayland qt6-wayland python3-dbus python3-gi" # Wayland sessions, D-Bus trays
    packages="$packages nginx-light zlib1g-dev" # the download suites' web server and gzip answers
    packages="$packages xfwm4 kwin-x11 xterm wmctrl" # the window managers users run, and a window to stack against
    packages="$packages libxcb-randr0-dev" # the screen suite shrinks the X screen
    packages="$packages sway grim foot" # a layer-shell desktop, its screenshots, a window to stack against
    packages="$packages kwin-wayland" # KWin's Wayland session: XWayland and the layer shell side by side
    packages="$packages at-spi2-core python3-pyatspi" # the accessibility bus, read as a screen reader reads it
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update
# Packages must not start services (nginx would listen system-wide; the tests start their own): a policy that
# refuses every start, for this install only, unless the machine already has one of its own.
policy=
if [ ! -e /usr/sbin/policy-rc.d ]; then
    policy=/usr/sbin/policy-rc.d
    trap 'rm -f "$policy"' EXIT
    printf '#!/bin/sh\nexit 101\n' > "$policy"
    chmod 755 "$policy"
fi
# Only what is listed: recommends would bring a desktop's worth of packages (Plasma, WebKit) no suite uses.
apt-get install -y --no-install-recommends $packages
if [ -n "$policy" ]; then
    rm -f "$policy"
    trap - EXIT
fi

# Without the headers the build goes on, and the panel runs on XWayland in Wayland sessions.
headers=$(scripts/qtwayland-headers.sh) || headers=
if [ "${1:-run}" = test ]; then
    # The test build also drives the Windows downloads in dist/ under wine (tst_windows).
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELMORA_WINDOWS_SUITE=ON -DVELMORA_QTWAYLAND_PRIVATE="$headers"
    cmake --build build -j"$(nproc)"
else
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVELMORA_QTWAYLAND_PRIVATE="$headers"
    cmake --build build -j"$(nproc)" --target velmora # the tests and benchmarks are not needed to run it
fi
