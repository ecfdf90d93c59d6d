#!/bin/sh
# Fetches the private headers of the installed qt6-wayland from Debian's source package (Debian packages none of
# them) into the user's cache, and prints the folder to give CMake as VELMORA_QTWAYLAND_PRIVATE. The panel's
# layer-shell plugin is built against them; a folder for the same version is reused as it is.
#   qtwayland-headers.sh           fetch or reuse
#   VELMORA_QTWAYLAND_HEADERS=DIR  keep them elsewhere
# Needs: dpkg-dev, qt6-wayland-dev and a reachable Debian archive.
set -eu
exec 3>&1 1>&2 # only the folder goes to standard output

version=$(dpkg-query -W -f='${source:Version}' qt6-wayland-dev)
root=${VELMORA_QTWAYLAND_HEADERS:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora/qtwayland}
include=$root/$version/include

if [ -f "$include/velmora-headers.stamp" ]; then
    echo "qtwayland-headers: reusing $include"
    echo "$include" >&3
    exit 0
fi

work=$root/work
rm -rf "$work" "$root/$version"
mkdir -p "$work"

. "$(dirname "$0")/private-apt.sh"
private_apt_state "$work/apt"
if ! apt_private update > "$work/apt-update.log" 2>&1; then
    tail -n 20 "$work/apt-update.log"
    echo "qtwayland-headers: apt-get update failed" >&2
    exit 1
fi

src=$work/src
mkdir -p "$src"
chmod a+rwx "$src"
if ! (cd "$src" && apt_private source --download-only "qt6-wayland=$version") > "$work/apt-source.log" 2>&1; then
    tail -n 20 "$work/apt-source.log"
    echo "qtwayland-headers: qt6-wayland $version's source did not arrive" >&2
    exit 1
fi
orig=$(ls "$src"/qtwayland6_*.orig.tar.* "$src"/qt6-wayland_*.orig.tar.* 2>/dev/null | head -n 1)
if [ -z "$orig" ]; then
    echo "qtwayland-headers: no source tarball in $src" >&2
    exit 1
fi

# The client's private headers, laid out as an installed Qt lays them out:
# QtWaylandClient/<version>/QtWaylandClient/private/*_p.h
qt_version=${version%%[-+]*}
private_dir=$root/$version/include/QtWaylandClient/$qt_version/QtWaylandClient/private
mkdir -p "$private_dir"
tar -xf "$orig" -C "$work" --wildcards '*/src/client/*_p.h'
find "$work" -path '*/src/client/*' -name '*_p.h' -exec cp {} "$private_dir/" \;
touch "$include/velmora-headers.stamp"
rm -rf "$work"
echo "qtwayland-headers: headers of qt6-wayland $version in $include"
echo "$include" >&3
