#!/usr/bin/env bash
# Builds the Debian package from the install and checks its contents and dependencies.
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$build" && cpack -G DEB -B "$work" >/dev/null)
deb="$(ls "$work"/cindral_*.deb | head -1)"
[ -f "$deb" ] || fail "no package built"
contents="$(dpkg-deb -c "$deb")"
for f in ./usr/bin/cindral ./usr/bin/cindral-cli ./usr/lib/cindral/cindral ./usr/lib/cindral/cindral-cli \
         ./usr/lib/cindral/HAND-M.CUR ./usr/lib/cindral/drag.ico ./usr/lib/cindral/x/o.cjs \
         ./usr/share/applications/cindral.desktop ./usr/share/icons/hicolor/scalable/apps/cindral.svg \
         ./usr/share/man/man1/cindral-cli.1.gz; do
  grep -q " $f\( \|$\)" <<<"$contents" || fail "package lacks $f"
done
grep -q '\./usr/lib/cindral/Samples/.' <<<"$contents" || fail "package lacks the sample files"
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libqt6widgets6 libqt6core6 libc6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
echo "package test passed: $(basename "$deb"), Depends: $depends"
