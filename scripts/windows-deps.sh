#!/bin/sh
# Cross-builds Qt and libical for 64-bit Windows from Debian's own source packages, with mingw-w64, into a
# prefix in the user's cache, and prints that prefix on standard output (its progress goes to standard error).
# A prefix whose stamp records the same versions and options is reused as it is, so only the first run pays for
# the Qt build (15 to 40 minutes on 2 cores).
#   windows-deps.sh            build or reuse
#   VELMORA_WIN_DEPS=DIR       keep the prefix and its scratch build elsewhere
# Needs: g++-mingw-w64-x86-64-posix, qt6-base-dev (its tools run on this machine during the cross build),
# dpkg-dev, cmake, ninja-build, perl, and a reachable Debian archive.
set -eu
exec 3>&1 1>&2 # only the prefix goes to standard output
repo=$(cd "$(dirname "$0")/.." && pwd)

qt_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev) # the same Qt as the host tools
ical_version=$(dpkg-query -W -f='${source:Version}' libical3) # the libical the Linux build uses
jobs=${JOBS:-2}

root=${VELMORA_WIN_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora/win64}
prefix=$root/prefix
work=$root/work

# Only what Velmora uses: Core, Gui, Widgets, Network and Test, the windows platform plugin, the vista style and
# Schannel for TLS. GDI fonts, because Debian's 6.4.2 cannot link the platform plugin with Direct2D off but
# DirectWrite on; its source has no wintab, so no tablet events.
qt_options="-release -shared -nomake tests -nomake examples -no-opengl -no-dbus -no-icu -no-openssl -schannel
 -no-feature-sql -no-feature-printsupport -no-feature-concurrent -no-feature-xml
 -no-feature-direct2d -no-feature-directwrite -no-feature-tabletevent -no-feature-vulkan -no-freetype
 -no-feature-gif -no-feature-ico -no-feature-jpeg -no-feature-zstd
 -qt-zlib -qt-libpng -qt-pcre -qt-harfbuzz -qt-doubleconversion"
ical_options="-DICAL_GLIB=OFF -DGOBJECT_INTROSPECTION=OFF -DICAL_BUILD_DOCS=OFF -DLIBICAL_BUILD_TESTING=OFF
 -DWITH_CXX_BINDINGS=OFF -DUSE_BUILTIN_TZDATA=ON -DSHARED_ONLY=ON -DENABLE_GTK_DOC=OFF
 -DCMAKE_DISABLE_FIND_PACKAGE_ICU=ON -DCMAKE_DISABLE_FIND_PACKAGE_BDB=ON"
stamp_text="qt6-base $qt_version
libical $ical_version
mingw-w64 g++ posix $(x86_64-w64-mingw32-g++-posix -dumpversion)
qt $(echo $qt_options)
libical $(echo $ical_options)"

if [ -f "$prefix/velmora-deps.stamp" ] && [ "$(cat "$prefix/velmora-deps.stamp")" = "$stamp_text" ]; then
    echo "windows-deps: reusing $prefix"
    echo "$prefix" >&3
    exit 0
fi

# One line per stage, with how long it took.
stage_start=0
stage() {
    stage_name=$1
    stage_start=$(date +%s)
    echo "windows-deps: $stage_name ..."
}
stage_done() {
    echo "windows-deps: $stage_name done in $(( $(date +%s) - stage_start )) s"
}
# Runs a command with its output in a log; the log's tail is shown only when the command fails.
logged() {
    log=$1
    shift
    if ! "$@" > "$log" 2>&1; then
        tail -n 40 "$log"
        echo "windows-deps: failed, see $log" >&2
        exit 1
    fi
}

rm -rf "$prefix"
mkdir -p "$work" "$prefix"

stage "fetching qt6-base $qt_version and libical $ical_version from Debian's sources"
. "$repo/scripts/private-apt.sh"
private_apt_state "$work/apt"
logged "$work/apt-update.log" apt_private update
src=$work/src
rm -rf "$src"
mkdir -p "$src"
chmod a+rwx "$src"
(cd "$src" && logged "$work/apt-source-qt.log" apt_private source --download-only "qt6-base=$qt_version")
# libical's Debian packaging tarball is missing from the archive; its .dsc and upstream tarball arrive, and the
# upstream tarball is all this build needs.
(cd "$src" && apt_private source --download-only "libical3=$ical_version" > "$work/apt-source-ical.log" 2>&1 || true)
ical_orig=$(ls "$src"/libical3_*.orig.tar.* 2>/dev/null | head -n 1)
if [ -z "$ical_orig" ]; then
    tail -n 20 "$work/apt-source-ical.log"
    echo "windows-deps: libical's source did not arrive" >&2
    exit 1
fi
(cd "$src" && logged "$work/dpkg-source-qt.log" dpkg-source -x qt6-base_*.dsc qt6-base)
mkdir "$src/libical"
tar -xf "$ical_orig" -C "$src/libical" --strip-components=1
stage_done

# The cross Qt records its toolchain file's path for everything built against it later: keep a copy in the prefix.
mkdir -p "$prefix/share/velmora"
cp "$repo/cmake/mingw-w64-x86_64.cmake" "$prefix/share/velmora/mingw-w64-x86_64.cmake"
toolchain=$prefix/share/velmora/mingw-w64-x86_64.cmake

stage "configuring Qt"
qt_build=$work/qt-build
rm -rf "$qt_build"
mkdir -p "$qt_build"
# shellcheck disable=SC2086 # the options are words
(cd "$qt_build" && logged "$work/qt-configure.log" "$src/qt6-base/configure" -prefix "$prefix" \
    -xplatform win32-g++ -qt-host-path /usr $qt_options \
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
stage_done

stage "building Qt"
# Ninja's "[done/total]" lines go to the log; a line every 30 s shows that the build moves.
(
    while sleep 30; do
        line=$(grep -o '^\[[0-9]*/[0-9]*\]' "$work/qt-build.log" 2>/dev/null | tail -n 1 || true)
        [ -n "$line" ] && echo "windows-deps: Qt build step ${line#[}" | sed 's/]$//'
    done
) 3>&- &
progress=$!
trap 'kill $progress 2>/dev/null || true' EXIT
status=0
cmake --build "$qt_build" --parallel "$jobs" > "$work/qt-build.log" 2>&1 || status=$?
kill $progress
trap - EXIT
if [ $status -ne 0 ]; then
    grep -B2 -A20 'FAILED' "$work/qt-build.log" | head -n 60
    echo "windows-deps: Qt build failed, see $work/qt-build.log" >&2
    exit 1
fi
stage_done

stage "installing Qt"
logged "$work/qt-install.log" cmake --install "$qt_build"
stage_done

stage "building libical"
ical_build=$work/ical-build
rm -rf "$ical_build"
# libical compiles its install prefix in as the place of its zone files, and Velmora tells it where they are at
# start anyway: configure for a neutral "/libical" and install into the prefix, so no path of this machine ends
# up in the DLL (nor in its assertion messages, hence the prefix map).
# shellcheck disable=SC2086
logged "$work/ical-configure.log" cmake -S "$src/libical" -B "$ical_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX=/libical -DCMAKE_C_FLAGS="-ffile-prefix-map=$work=." \
    $ical_options
logged "$work/ical-build.log" cmake --build "$ical_build" --parallel "$jobs"
logged "$work/ical-install.log" cmake --install "$ical_build" --prefix "$prefix"
if grep -l -F "$work" "$prefix"/bin/libical*.dll; then
    echo "windows-deps: a build path stayed in the DLL above" >&2
    exit 1
fi
stage_done

printf '%s\n' "$stamp_text" > "$prefix/velmora-deps.stamp"
rm -rf "$work" # the build trees are several GB; the prefix is all that is kept
echo "windows-deps: ready in $prefix"
echo "$prefix" >&3
