#!/usr/bin/env bash
# Checks the Debian package the build_package test made as a distribution would: the hardening
# of both programs (always), then lintian, the AppStream metadata and the desktop entry with
# Debian's own checkers, each where it is installed.
set -euo pipefail
build="$1"
fail() { echo "FAIL: $*"; exit 1; }

deb="$(ls "$build"/test-package/cindral_*.deb 2>/dev/null | head -1)"
[ -f "$deb" ] || fail "no package built"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

for prog in cindral cindral-cli; do
  bin="$root/usr/bin/$prog"
  readelf -hW "$bin" | grep -q 'Type: *DYN' || fail "$prog is not position independent"
  readelf -lW "$bin" | grep -q 'GNU_RELRO' || fail "$prog has no read-only relocations"
  readelf -dW "$bin" | grep -q 'FLAGS.*BIND_NOW' || fail "$prog is not bound at start (-z now)"
  syms="$(readelf --dyn-syms -W "$bin")"
  grep -q '__stack_chk_fail' <<<"$syms" || fail "$prog has no stack protection"
  grep -q '__[a-z]*_chk@' <<<"$syms" || fail "$prog calls no fortified libc function"
  ! readelf -SW "$bin" | grep -q '\.comment' || fail "$prog keeps its .comment section"
done
echo "hardening: both programs PIE, RELRO, BIND_NOW, stack protector, fortified, stripped"

desktop="$root/usr/share/applications/example.vexmoor.Cindral.desktop"
metainfo="$root/usr/share/metainfo/example.vexmoor.Cindral.metainfo.xml"
# Claiming text/plain would make the window the default program for every text file.
mimetypes="$(grep '^MimeType=' "$desktop")"
[ "$mimetypes" = "MimeType=text/csv;text/tab-separated-values;" ] || fail "desktop entry claims $mimetypes"

checked=0
if command -v lintian >/dev/null; then
  status=0
  out="$(lintian --display-info --pedantic --fail-on error,warning,info,pedantic "$deb" 2>&1)" || status=$?
  out="$(grep -v 'running with root privileges' <<<"$out" || true)"
  [ "$status" -eq 0 ] && [ -z "$out" ] || fail "lintian (status $status): $out"
  checked=$((checked + 1))
else
  echo "SKIPPED: lintian is not installed"
fi
if command -v appstreamcli >/dev/null; then
  # validate-tree also checks the metadata against the installed desktop entry it launches.
  out="$(appstreamcli validate-tree --no-net "$root" 2>&1)" || fail "appstreamcli: $out"
  grep -q '^ *[EW]:' <<<"$out" && fail "appstreamcli: $out"
  grep -q "example.vexmoor.Cindral.metainfo.xml" <<<"$out" || fail "appstreamcli found no metadata: $out"
  checked=$((checked + 1))
else
  echo "SKIPPED: appstreamcli is not installed"
fi
if command -v desktop-file-validate >/dev/null; then
  out="$(desktop-file-validate "$desktop" 2>&1)" || fail "desktop-file-validate: $out"
  [ -z "$out" ] || fail "desktop-file-validate: $out"
  checked=$((checked + 1))
else
  echo "SKIPPED: desktop-file-validate is not installed"
fi
echo "lint test passed ($checked of 3 checkers ran)"
