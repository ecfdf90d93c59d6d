#!/bin/sh
# Builds Velmora's two Windows downloads on Debian 12 into dist/:
#   velmora-<version>-win64.zip        a portable folder
#   velmora-<version>-win64-setup.exe  a per-user installer
# Qt and libical for Windows come from scripts/windows-deps.sh (built once, then reused); the cross build of
# Velmora stays in build-win64/, where `ctest --test-dir build-win64` runs its suites under wine.
# Needs what `scripts/setup-debian.sh test` installs.
set -eu
cd "$(dirname "$0")/.."

started=$(date +%s)
prefix=$(scripts/windows-deps.sh)

build=build-win64
stage_start=$(date +%s)
# The cross Qt runs this machine's Qt tools (the same version); the suites run under wine's 64-bit loader.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_PREFIX_PATH="$prefix" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64 -DCMAKE_COMPILE_WARNING_AS_ERROR=ON > /dev/null
cmake --build "$build" --parallel "${JOBS:-2}"
echo "package-windows: Velmora cross-built in $(( $(date +%s) - stage_start )) s"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=velmora-$version-win64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cmake --install "$build" --prefix "$work/$name" --strip > /dev/null
# --strip covers Velmora's own programs only; the DLLs beside them carry their symbols (libstdc++ alone 23 MB).
find "$work/$name" -name '*.dll' -exec x86_64-w64-mingw32-strip --strip-unneeded {} +

# The uninstaller removes exactly what was installed: one Delete per file, then the folders, deepest first.
(
    cd "$work/$name"
    find . -type f | sort | sed 's|^\./||; s|/|\\|g; s|.*|    Delete "$INSTDIR\\&"|'
    find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|    RMDir "$INSTDIR\\&"|'
) > "$work/files.nsh"

# Only this script's own downloads are replaced; the Debian package beside them stays.
dist=$PWD/dist
mkdir -p "$dist"
rm -f "$dist"/velmora-*-win64.zip "$dist"/velmora-*-win64-setup.exe
(cd "$work" && cmake -E tar cf "$dist/$name.zip" --format=zip "$name")
makensis -V2 -DVERSION="$version" -DFILE_VERSION="$(echo "$version.0.0.0" | cut -d. -f1-4)" \
    -DSOURCE="$work/$name" -DFILES="$work/files.nsh" \
    -DICON="$PWD/$build/packaging/windows/velmora.ico" -DOUTFILE="$dist/$name-setup.exe" \
    packaging/windows/velmora.nsi

echo "package-windows: $(du -sk "$work/$name" | cut -f1) KiB unpacked;" \
    "dist/$name.zip $(( $(stat -c %s "dist/$name.zip") / 1024 )) KiB;" \
    "dist/$name-setup.exe $(( $(stat -c %s "dist/$name-setup.exe") / 1024 )) KiB;" \
    "$(( $(date +%s) - started )) s in all"
