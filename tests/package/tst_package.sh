#!/bin/sh
# Checks the Debian package that scripts/package.sh leaves in dist/, the way a user meets it: lintian, its files,
# its desktop and AppStream data, installing it with apt-get, the installed launcher on a private desktop, and
# purging it. Needs root. Fails, rather than skips, when there is no package.
#   tst_package.sh SOURCE_DIR VERSION WITH_ICS (1 when the calendar converter is built)
set -eu
source_dir=$1
version=$2
with_ics=$3
here=$(dirname "$(readlink -f "$0")")

fail() { echo "tst_package: FAIL: $*" >&2; exit 1; }

set -- "$source_dir"/dist/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected exactly one package in $source_dir/dist (run scripts/package.sh), found: $*"
deb=$1
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "velmora_${version}_${arch}.deb" ] \
    || fail "$(basename "$deb") is not velmora_${version}_${arch}.deb: debian/changelog and the CMake project disagree"

work=$(mktemp -d)
apt="apt-get -o DPkg::Lock::Timeout=600 -y -q"
installed=""
# A check that fails after the install still leaves the machine without the package.
cleanup() {
    [ -z "$installed" ] || DEBIAN_FRONTEND=noninteractive $apt purge velmora >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

echo "== lintian"
# Warnings fail as errors do; an override in the package must carry its reason on the comment line above it.
lintian --fail-on error,warning --display-info "$deb" 2>"$work/lintian.err" || fail "lintian: see above"
grep -v 'running with root privileges' "$work/lintian.err" >&2 || true
dpkg-deb -x "$deb" "$work/root"
overrides="$work/root/usr/share/lintian/overrides/velmora"
if [ -f "$overrides" ]; then
    awk '!/^#/ && NF && prev !~ /^#/ { print "override without a reason: " $0; bad = 1 } { prev = $0 } END { exit bad }' \
        "$overrides" || fail "lintian overrides need a one-line reason each"
fi

echo "== file list"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | sort > "$work/files"
{
    for command in velmora velmora-launch velmora-sample; do
        echo "/usr/bin/$command"
        echo "/usr/share/man/man1/$command.1.gz"
    done
    if [ "$with_ics" = 1 ]; then
        echo /usr/bin/velmora-ics
        echo /usr/share/man/man1/velmora-ics.1.gz
    fi
    for size in 16 22 24 32 48 64 128 256 512; do
        echo "/usr/share/icons/hicolor/${size}x${size}/apps/velmora.png"
    done
    echo /usr/share/applications/velmora.desktop
    echo /usr/share/velmora/velmora-autostart.desktop
    echo /usr/share/metainfo/invalid.velmora.Velmora.metainfo.xml
    echo /usr/share/doc/velmora/copyright
    echo /usr/share/doc/velmora/changelog.gz
    # The guide as the source tree holds it, uncompressed so that its links work.
    echo /usr/share/doc/velmora/README.md
    for page in "$source_dir"/docs/*.md "$source_dir"/docs/*.png; do
        echo "/usr/share/doc/velmora/docs/$(basename "$page")"
    done
} | sort > "$work/expected"
diff -u "$work/expected" "$work/files" || fail "the package's files differ from the list above (- expected, + packaged)"
for size in 16 22 24 32 48 64 128 256 512; do
    actual=$(identify -format '%wx%h' "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/velmora.png")
    [ "$actual" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $actual"
done

echo "== desktop entries and AppStream data"
desktop-file-validate "$work/root/usr/share/applications/velmora.desktop" \
    "$work/root/usr/share/velmora/velmora-autostart.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/invalid.velmora.Velmora.metainfo.xml" \
    || fail "appstreamcli validate"

echo "== apt-get install"
installed=yes
DEBIAN_FRONTEND=noninteractive $apt install "$deb" || fail "apt-get install $deb"
answer=$(env -u DISPLAY -u WAYLAND_DISPLAY velmora --version) || fail "velmora --version"
[ "$answer" = "velmora $version" ] || fail "velmora --version said '$answer'"
[ "$(command -v velmora-launch)" = /usr/bin/velmora-launch ] || fail "velmora-launch is not on the PATH"

echo "== the installed launcher on a private desktop"
"$source_dir/tests/with-display.sh" "$here/launch.sh" || fail "the installed launcher (see above)"

echo "== apt-get purge"
DEBIAN_FRONTEND=noninteractive $apt purge velmora || fail "apt-get purge velmora"
installed=""
left=$(while read -r file; do [ ! -e "$file" ] && [ ! -L "$file" ] || echo "$file"; done < "$work/files")
[ -z "$left" ] || fail "left after purge: $left"
! dpkg-query -W velmora 2>/dev/null | grep -q . || fail "dpkg still knows velmora"
echo "tst_package: PASS"
