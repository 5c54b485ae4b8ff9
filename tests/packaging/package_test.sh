#!/usr/bin/env bash
# Checks the contents and dependencies of the Debian package the build_package test made.
set -euo pipefail
build="$1"
fail() { echo "FAIL: $*"; exit 1; }

deb="$(ls "$build"/test-package/cindral_*.deb 2>/dev/null | head -1)"
[ -f "$deb" ] || fail "no package built"
contents="$(dpkg-deb -c "$deb")"
for f in ./usr/bin/cindral ./usr/bin/cindral-cli \
         ./usr/share/cindral/HAND-M.CUR ./usr/share/cindral/drag.ico ./usr/share/cindral/x/o.cjs \
         ./usr/share/applications/example.vexmoor.Cindral.desktop \
         ./usr/share/metainfo/example.vexmoor.Cindral.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/cindral.svg \
         ./usr/share/man/man1/cindral.1.gz ./usr/share/man/man1/cindral-cli.1.gz \
         ./usr/share/doc/cindral/copyright ./usr/share/doc/cindral/changelog.Debian.gz \
         ./usr/share/lintian/overrides/cindral; do
  grep -q " $f\( \|$\)" <<<"$contents" || fail "package lacks $f"
done
grep -q '\./usr/share/cindral/Samples/.' <<<"$contents" || fail "package lacks the sample files"
! grep -q '\./usr/lib/cindral' <<<"$contents" || fail "package still has usr/lib/cindral"
depends="$(dpkg-deb -f "$deb" Depends)"
# fonts-liberation: the window's layout is measured in its metrics.
for dep in libqt6widgets6 libqt6core6 libc6 fonts-liberation; do
  grep -q "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
# No override may hide where the data lives.
overrides="$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/lintian/overrides/cindral)"
! grep -q 'usr/share/cindral\|usr/lib/cindral' <<<"$overrides" || fail "an override names the data: $overrides"

# The newest changelog entry names the version being packaged.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
version="$(dpkg-deb -f "$deb" Version)"
logged="$(zcat "$work/usr/share/doc/cindral/changelog.Debian.gz" | dpkg-parsechangelog -l - -S Version)"
[ "$logged" = "$version" ] || fail "the changelog's newest entry is $logged, the package is $version"
echo "package test passed: $(basename "$deb"), Depends: $depends"
