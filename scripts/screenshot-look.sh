#!/usr/bin/env bash
# Takes the README's screenshots of the window (light and under a dark colour scheme), of the
# window at scale factor 2 on a 1280x1024 screen (the whole screen, under a window manager), of
# the list's context menu and of the "Preview", all under Xvfb: the sample files loaded, commas to semicolons. The program runs
# from a copy in a sample home folder, so the shots show the paths a user would see.
# Usage: scripts/screenshot-look.sh [OUTPUT-FOLDER] (default docs/).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$here/docs}")"
if [ -z "${CINDRAL_IN_XVFB:-}" ]; then
  "$here/scripts/deps.sh"
  "$here/scripts/build.sh" >/dev/null
  export CINDRAL_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$out"
fi

home=/home/pat
made_home=""
[ -e "$home" ] || made_home=1
pid=""
wmpid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$wmpid" ] && kill "$wmpid" 2>/dev/null
  [ -n "$made_home" ] && rm -rf "$home"
  true
}
trap cleanup EXIT
[ -z "$made_home" ] && [ ! -d "$home/Cindral" ] && [ -n "$(ls -A "$home" 2>/dev/null)" ] &&
  { echo "$home exists and is not ours: not touching it" >&2; exit 1; }
build="${CINDRAL_BUILD_DIR:-$here/build}"
rm -rf "$home/Cindral"
mkdir -p "$home/Cindral" "$home/Documents/Cleaned"
cp -r "$build/app/cindral" "$build/app/HAND-M.CUR" "$build/app/drag.ico" "$build/app/x" \
  "$build/app/Samples" "$home/Cindral/"

unset QT_QPA_PLATFORM
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/.runtime"
export XDG_STATE_HOME="$home/.local/state"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
mkdir -p "$out"

# Starts the program with a fresh store, loads the samples (Alt+L, then No to opening their
# folder) and sets $main.
start() {
  rm -rf "$XDG_CONFIG_HOME" && mkdir -p "$XDG_CONFIG_HOME/Vexmoor"
  printf '[Cindral]\nText1=%s/\nOption1=True\nCombo1=2\n' "$home/Documents/Cleaned" \
    > "$XDG_CONFIG_HOME/Vexmoor/Cindral.conf"
  "$home/Cindral/cindral" >/dev/null 2>&1 &
  pid=$!
  main="$(xdotool search --sync --onlyvisible --name '^Cindral$' | head -1)"
  sleep 0.7
  xdotool windowfocus --sync "$main" key alt+l
  for _ in $(seq 1 50); do
    [ "$(xdotool search --onlyvisible --name '^Cindral$' | wc -l)" -ge 2 ] && break
    sleep 0.1
  done
  box="$(xdotool search --onlyvisible --name '^Cindral$' | grep -v "^$main\$" | tail -1)"
  xdotool windowfocus --sync "$box" key Escape
  sleep 0.5
  xdotool windowfocus --sync "$main"
}
stop() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}

# Dark: the desktop's dark scheme, as GTK gives it.
QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark start
xdotool key Tab                      # focus on Add File(s) shows its ring
sleep 0.4
import -window "$main" "$out/cindral-dark.png"
stop

# The window as it starts, the menu on the first file, then the Preview from the menu key.
start
xdotool mousemove --window "$main" 300 20            # rest the pointer on the list
sleep 0.3
import -window "$main" "$out/cindral.png"
xdotool mousemove --window "$main" 200 30 click 1 click 3
sleep 0.7
eval "$(xdotool getwindowgeometry --shell "$main")"
import -window root -crop "$((WIDTH + 120))x300+$X+$Y" "$out/cindral-menu.png"
xdotool key Escape
sleep 0.3
xdotool key Menu
sleep 0.5
xdotool key Down Return
preview="$(xdotool search --sync --onlyvisible --name '^Preview$' | head -1)"
sleep 1.5
xdotool windowfocus --sync "$preview" key Down
sleep 1.5
import -window "$preview" "$out/cindral-preview.png"
stop

# Scale factor 2 on 1280x1024, under a window manager: the whole screen.
openbox >/dev/null 2>&1 &
wmpid=$!
sleep 1
QT_SCALE_FACTOR=2 start
sleep 0.5
import -window root "$out/cindral-scale2.png"
stop
echo "screenshots written to $out"
