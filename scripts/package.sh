#!/bin/sh
# Builds the Debian package (as root, on Debian 12): installs what the build needs, builds it with
# dpkg-buildpackage in a scratch copy of the checkout and leaves exactly one package, dist/velmora_<version>_<arch>.deb.
# Install it with: apt-get install ./dist/velmora_*.deb
set -eu
cd "$(dirname "$0")/.."

export DEBIAN_FRONTEND=noninteractive
apt="apt-get -o DPkg::Lock::Timeout=600"
$apt update
# What the build needs and nothing it merely recommends (a signing tool, a build-time root).
$apt install -y --no-install-recommends build-essential dpkg-dev git
$apt build-dep -y --no-install-recommends .

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
# The scratch copy holds what git would commit, edits included; dpkg-buildpackage writes its build tree into the
# copy and its results beside it, so the checkout and the directory above it stay as they were.
mkdir "$work/velmora"
git ls-files -z --cached --others --exclude-standard \
    | tar --null --files-from=- --ignore-failed-read -cf - | tar -xf - -C "$work/velmora"

# qt6-wayland's private headers for the layer-shell plugin; without them the package is built without it.
VELMORA_QTWAYLAND_PRIVATE=$(scripts/qtwayland-headers.sh) || VELMORA_QTWAYLAND_PRIVATE=
export VELMORA_QTWAYLAND_PRIVATE

# The suites run from scripts/test.sh, and a detached debug-symbols package would be a second file.
export DEB_BUILD_OPTIONS="nocheck noautodbgsym ${DEB_BUILD_OPTIONS:-}"
(cd "$work/velmora" && dpkg-buildpackage -b --no-sign)

# Only an older package goes: the Windows downloads (scripts/package-windows.sh) share dist/.
mkdir -p dist
rm -f dist/*.deb
mv "$work"/velmora_*.deb dist/
echo "package.sh: built $(ls dist/*.deb)"
