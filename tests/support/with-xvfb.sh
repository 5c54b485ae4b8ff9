#!/usr/bin/env bash
# Runs a command in an Xvfb server of its own, on a display number the server picks and reports
# once it accepts clients: tests started side by side never meet on one display, and none starts
# before its server is up (xvfb-run -a can hand two of them the same number). -noreset: a server
# that resets when its last client leaves refuses the next program started in that moment.
set -euo pipefail
dir="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 1 300); do
  [ -s "$dir/display" ] && break
  kill -0 "$server" 2>/dev/null || { echo "Xvfb did not start: $(cat "$dir/log")" >&2; exit 1; }
  sleep 0.1
done
[ -s "$dir/display" ] || { echo "Xvfb did not report a display in 30 s" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$dir/display")"
status=0
"$@" || status=$?
exit "$status"
