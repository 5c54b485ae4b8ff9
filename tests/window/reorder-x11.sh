#!/usr/bin/env bash
# Runs tst_reorderx11 in a real X server (Xvfb), bare or under a window manager.
# Usage: reorder-x11.sh TEST-BINARY [none|openbox]. Exits 77 (skipped) without Xvfb or xdotool.
set -euo pipefail
binary="$1"
wm="${2:-none}"
if [ -z "${CINDRAL_IN_XVFB:-}" ]; then
  for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
  done
  if [ "$wm" != none ] && ! command -v "$wm" >/dev/null; then
    echo "SKIP: $wm is missing"; exit 77
  fi
  export CINDRAL_IN_XVFB=1
  exec "$(dirname "$0")/../support/with-xvfb.sh" "$0" "$@"
fi

export QT_QPA_PLATFORM=xcb
runtime="$(mktemp -d)"
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
wmpid=""
trap '[ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null; rm -rf "$runtime"' EXIT
if [ "$wm" != none ]; then
  "$wm" >/dev/null 2>&1 &
  wmpid=$!
  for _ in $(seq 1 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
fi
"$binary"
