#!/usr/bin/env bash
# Builds the Debian package from the install into <build>/test-package, for the package tests.
set -euo pipefail
build="$1"
out="$build/test-package"
rm -rf "$out"
mkdir -p "$out"
(cd "$build" && cpack -G DEB -B "$out" >/dev/null)
ls "$out"/cindral_*.deb
