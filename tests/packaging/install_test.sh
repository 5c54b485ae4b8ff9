#!/usr/bin/env bash
# Installs the build into a temporary prefix, then starts both installed programs from bin/ and
# checks that the window program finds its resources in the prefix's share/cindral.
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*"; exit 1; }
data="$prefix/share/cindral"
for f in HAND-M.CUR drag.ico x/o.cjs; do
  [ -f "$data/$f" ] || fail "missing $data/$f"
done
ls "$data/Samples/"* >/dev/null 2>&1 || fail "no sample files in $data/Samples"
for prog in cindral cindral-cli; do
  [ -f "$prefix/bin/$prog" ] && [ -x "$prefix/bin/$prog" ] || fail "bin/$prog missing"
done
[ ! -e "$prefix/lib/cindral" ] || fail "lib/cindral installed: $(ls "$prefix/lib/cindral")"
[ -f "$prefix/share/applications/example.vexmoor.Cindral.desktop" ] || fail "desktop entry missing"
[ -f "$prefix/share/metainfo/example.vexmoor.Cindral.metainfo.xml" ] || fail "AppStream metadata missing"
[ -f "$prefix/share/icons/hicolor/scalable/apps/cindral.svg" ] || fail "scalable icon missing"
[ -f "$prefix/share/icons/hicolor/48x48/apps/cindral.png" ] || fail "48 px icon missing"
for page in cindral cindral-cli; do
  [ -f "$prefix/share/man/man1/$page.1.gz" ] || fail "man page of $page missing"
done
# What only the Debian package carries stays out of a plain install.
for f in share/lintian share/doc/cindral/changelog.Debian.gz; do
  [ ! -e "$prefix/$f" ] || fail "a plain install holds $f"
done

# The command-line program runs from bin/.
printf 'a,b,"c"\n' > "$work/in.csv"
mkdir "$work/out"
"$prefix/bin/cindral-cli" --remove commas --output-folder "$work/out" "$work/in.csv"
[ "$(cat "$work/out/in.csv")" = 'ab"c"' ] || fail "cindral-cli output wrong: $(cat "$work/out/in.csv")"

# The window program, started from bin/ on a fresh settings store, records the installed sample
# files at its first start: proof that it found share/cindral.
export XDG_CONFIG_HOME="$work/config" HOME="$work/home" QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
timeout 5 "$prefix/bin/cindral" >/dev/null 2>&1 || true
conf="$XDG_CONFIG_HOME/Vexmoor/Cindral.conf"
[ -f "$conf" ] || fail "the window program wrote no settings"
grep -q '^Snapshot=.\+' "$conf" || fail "the window program did not find the installed samples"
grep -q '^Option1=true' "$conf" -i || fail "start-up did not write the option keys"
echo "install test passed"
