#!/usr/bin/env bash
# Takes the README's screenshot of the real window under Xvfb: the sample files loaded, the
# default option chosen. Usage: scripts/screenshot.sh [OUTPUT.png] (default docs/cindral.png).
# CINDRAL_WINDOW names another program to show, such as an installed /usr/bin/cindral.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$here/docs/cindral.png}")"
if [ -z "${CINDRAL_IN_XVFB:-}" ]; then
  "$here/scripts/deps.sh"
  "$here/scripts/build.sh" >/dev/null
  export CINDRAL_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$out"
fi

work=/tmp/cindral-demo
rm -rf "$work"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
unset QT_QPA_PLATFORM
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME/Desktop/Cleaned" "$XDG_CONFIG_HOME/Vexmoor" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[Cindral]\nText1=%s/\n' "$HOME/Desktop/Cleaned" > "$XDG_CONFIG_HOME/Vexmoor/Cindral.conf"

"${CINDRAL_WINDOW:-${CINDRAL_BUILD_DIR:-$here/build}/app/cindral}" >/dev/null 2>&1 &
pid=$!
main="$(xdotool search --sync --onlyvisible --name '^Cindral$' | head -1)"
sleep 0.5
xdotool mousemove --window "$main" 400 209 click 1   # Load Sample/Example Files
for _ in $(seq 1 50); do
  [ "$(xdotool search --onlyvisible --name '^Cindral$' | wc -l)" -ge 2 ] && break
  sleep 0.1
done
box="$(xdotool search --onlyvisible --name '^Cindral$' | grep -v "^$main\$" | tail -1)"
xdotool windowfocus --sync "$box" key Escape          # No: don't open the folder
sleep 0.5
xdotool mousemove --window "$main" 300 20            # rest the pointer on the list
sleep 0.3
mkdir -p "$(dirname "$out")"
import -window "$main" "$out"
echo "screenshot written to $out"
