#!/usr/bin/env bash
# Takes the README's screenshots of the file list's context menu and of the "Preview" window,
# under Xvfb: the sample files loaded, commas to semicolons, the first file selected.
# Usage: scripts/screenshot-preview.sh [OUTPUT-FOLDER] (default docs/).
# CINDRAL_WINDOW names another program to show, such as an installed /usr/bin/cindral.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$here/docs}")"
if [ -z "${CINDRAL_IN_XVFB:-}" ]; then
  "$here/scripts/deps.sh"
  "$here/scripts/build.sh" >/dev/null
  export CINDRAL_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$out"
fi

work=/tmp/cindral-preview-demo
rm -rf "$work"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
unset QT_QPA_PLATFORM
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
export XDG_STATE_HOME="$work/state"
mkdir -p "$HOME/Desktop/Cleaned" "$XDG_CONFIG_HOME/Vexmoor" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[Cindral]\nText1=%s/\nOption1=True\nCombo1=2\n' "$HOME/Desktop/Cleaned" \
  > "$XDG_CONFIG_HOME/Vexmoor/Cindral.conf"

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
mkdir -p "$out"
xdotool mousemove --window "$main" 200 30 click 1 click 3   # the first file, then its menu
sleep 0.7
eval "$(xdotool getwindowgeometry --shell "$main")"
import -window root -crop "$((WIDTH + 120))x300+$X+$Y" "$out/cindral-menu.png"
xdotool key Escape
sleep 0.3
xdotool mousemove --window "$main" 200 30 click 3
sleep 0.5
xdotool key Down Return                               # Preview Changes
preview="$(xdotool search --sync --onlyvisible --name '^Preview$' | head -1)"
sleep 1.5
xdotool mousemove --window "$preview" 200 45 click 1  # the first file's row
sleep 1.5
import -window "$preview" "$out/cindral-preview.png"
echo "screenshots written to $out"
