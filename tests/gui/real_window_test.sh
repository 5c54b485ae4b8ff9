#!/usr/bin/env bash
# Drives the real cindral program in a real X server with real input events: starts it with a
# file handed over on the command line, loads the sample files, runs "Start Removing" from the
# keyboard (Return on the focused button) with the default option (remove all commas) and
# compares every output with the sample's commas removed. Leaves screenshots in the build folder.
set -euo pipefail
build="$(cd "$1" && pwd)"
if [ -z "${CINDRAL_IN_XVFB:-}" ]; then
  export CINDRAL_IN_XVFB=1
  exec "$(dirname "$0")/../support/with-xvfb.sh" "$0" "$build"
fi

work="$(mktemp -d)"
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

unset QT_QPA_PLATFORM
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/Vexmoor" "$XDG_RUNTIME_DIR" "$work/out"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[Cindral]\nText1=%s/\n' "$work/out" > "$XDG_CONFIG_HOME/Vexmoor/Cindral.conf"

# A file handed over on the command line, as a file manager's "Open with" does.
mkdir -p "$work/in"
printf '"x",y,,\r\n1,234\r\n' > "$work/in/handed over.csv"
"$build/app/cindral" "$work/in/handed over.csv" >"$work/log" 2>&1 &
pid=$!

# Windows titled "Cindral": the main window first, then each message box it opens.
windows() { xdotool search --onlyvisible --name '^Cindral$' 2>/dev/null || true; }
wait_for_count() {
  local want=$1
  for _ in $(seq 1 100); do
    [ "$(windows | wc -l)" -ge "$want" ] && return 0
    kill -0 "$pid" 2>/dev/null || fail "cindral ended early: $(cat "$work/log")"
    sleep 0.1
  done
  fail "expected $want Cindral windows, saw $(windows | wc -l)"
}
newest_window() { local main=$1; windows | grep -v "^$main\$" | tail -1; }
answer() { # key to press in the message box that is open now
  local box; box="$(newest_window "$main")"
  xdotool windowfocus --sync "$box"
  xdotool key --clearmodifiers "$1"
  for _ in $(seq 1 50); do
    [ "$(windows | wc -l)" -eq 1 ] && return 0
    sleep 0.1
  done
  fail "the message box did not close"
}
click() { # x y in window coordinates
  xdotool mousemove --window "$main" "$1" "$2" click 1
}
error_report() { # the open window titled exactly "Application Error", or nothing after 10 s
  for _ in $(seq 1 100); do
    xdotool search --onlyvisible --name '^Application Error$' 2>/dev/null | head -1 | grep . && return 0
    sleep 0.1
  done
  return 0
}

wait_for_count 1
main="$(windows | head -1)"
[ "$(xdotool getwindowname "$main")" = "Cindral" ] || fail "window title is not Cindral"
read -r w h < <(xdotool getwindowgeometry "$main" | awk '/Geometry/ {split($2, a, "x"); print a[1], a[2]}')
[ "$w" = 536 ] && [ "$h" = 518 ] || fail "window is ${w}x${h}, not 536x518"
sleep 0.5

# "Load Sample/Example Files", then answer No to opening the samples folder.
click 400 209
wait_for_count 2
import -window root "$build/real-window-question.png"
answer Escape
sleep 0.3
import -window root "$build/real-window.png"

# "Start Removing" from the keyboard: a click in the output folder box, Tab to the button
# (past "...", as the controls stand) and Return. Then close "Done."
# with Return.
click 250 417
xdotool key --clearmodifiers Tab Tab Return
wait_for_count 2
import -window root "$build/real-window-done.png"
answer Return

samples=("$build/app/Samples/"* "$work/in/handed over.csv")
[ ${#samples[@]} -gt 0 ] || fail "no sample files in the build"
for s in "${samples[@]}"; do
  name="$(basename "$s")"
  [ -f "$work/out/$name" ] || fail "no output for $name"
  cmp -s <(tr -d , < "$s") "$work/out/$name" || fail "output of $name differs from its sample without commas"
done
kill -0 "$pid" 2>/dev/null || fail "cindral ended before it was closed"
kill "$pid"; wait "$pid" 2>/dev/null || true

# Reordering with real moves: 30 files handed over; the second row is dragged one pixel at a
# time to 15 px below the list. The run then takes the files in the list's order, which the
# record of the last run keeps: exactly one file may have changed its place, and the list must
# have scrolled it on past the rows first shown.
mkdir -p "$work/many" "$work/out2"
printf '[Cindral]\nText1=%s/\n' "$work/out2" > "$XDG_CONFIG_HOME/Vexmoor/Cindral.conf"
many=()
for i in $(seq -w 1 30); do printf 'a,%s\n' "$i" > "$work/many/f$i.csv"; many+=("$work/many/f$i.csv"); done
# A missing file last: its report must be titled exactly "Application Error".
"$build/app/cindral" "${many[@]}" "$work/many/missing.csv" >"$work/log" 2>&1 &
pid=$!
wait_for_count 1
main="$(windows | head -1)"
sleep 0.5
list_top=8 list_bottom=$((8 + 148))
xdotool mousemove --window "$main" 100 $((list_top + 44)) mousedown 1
for y in $(seq $((list_top + 45)) $((list_bottom + 15))); do
  xdotool mousemove --window "$main" 100 "$y"
done
xdotool mouseup 1
sleep 0.3
import -window root "$build/real-window-dragged.png"
click 250 417
xdotool key --clearmodifiers Tab Tab Return
report="$(error_report)"
[ -n "$report" ] || fail "no window titled exactly \"Application Error\" for the missing file"
xdotool windowfocus --sync "$report"
xdotool key --clearmodifiers Return
wait_for_count 2
answer Return
manifest="$(ls -d "${XDG_STATE_HOME:-$HOME/.local/state}"/Vexmoor/Cindral/last-run/run-*/record 2>/dev/null | tail -1)"
[ -f "$manifest" ] || fail "no record of the run at $manifest"
mapfile -t order < <(awk -F'\t' '$1 == "C" { n = split($2, p, "/"); print p[n] }' "$manifest")
[ "${#order[@]}" -eq 30 ] || fail "the run wrote ${#order[@]} files, not 30"
moved=""
for i in "${!order[@]}"; do
  rest=("${order[@]:0:i}" "${order[@]:i+1}")
  if [ "$(printf '%s\n' "${rest[@]}")" = "$(printf '%s\n' "${rest[@]}" | sort)" ]; then
    from=$((10#${order[i]:1:2})); to=$((i + 1))
    if [ "$to" -ge $((from + 5)) ]; then moved="${order[i]} from $from to $to"; break; fi
  fi
done
[ -n "$moved" ] || fail "the drag did not move one item past the edge: ${order[*]}"
kill -0 "$pid" 2>/dev/null || fail "cindral ended before it was closed"
kill "$pid"; wait "$pid" 2>/dev/null || true

# A bad folder: 60 files handed over, 50 of them missing. Return on the first report, Return on
# the second (it collects the rest), Return on the final box: three keys, and that box names the
# failures.
mkdir -p "$work/bad" "$work/out3"
printf '[Cindral]\nText1=%s/\n' "$work/out3" > "$XDG_CONFIG_HOME/Vexmoor/Cindral.conf"
bad=()
for i in $(seq -w 1 60); do
  [ $((10#$i % 6)) -eq 0 ] && printf 'a,%s\n' "$i" > "$work/bad/f$i.csv"
  bad+=("$work/bad/f$i.csv")
done
"$build/app/cindral" "${bad[@]}" >"$work/log" 2>&1 &
pid=$!
wait_for_count 1
main="$(windows | head -1)"
sleep 0.5
click 250 417
xdotool key --clearmodifiers Tab Tab Return
keys=0
for _ in 1 2; do
  report="$(error_report)"
  [ -n "$report" ] || fail "expected an error report after $keys keys"
  [ "$keys" -eq 1 ] && import -window root "$build/real-window-collect.png"
  xdotool windowfocus --sync "$report"
  xdotool key --clearmodifiers Return
  keys=$((keys + 1))
  for _ in $(seq 1 50); do
    [ -z "$(xdotool search --onlyvisible --name '^Application Error$' 2>/dev/null || true)" ] && break
    sleep 0.1
  done
done
wait_for_count 2
import -window root "$build/real-window-bad-folder-done.png"
[ -z "$(xdotool search --onlyvisible --name '^Application Error$' 2>/dev/null || true)" ] ||
  fail "a third error report after the second was answered with Return"
answer Return
keys=$((keys + 1))
[ "$(ls "$work/out3" | wc -l)" -eq 10 ] || fail "the bad folder's 10 files were not all cleaned"
kill -0 "$pid" 2>/dev/null || fail "cindral ended before it was closed"
echo "real window test passed: ${#samples[@]} files processed; dragged ${moved}; a bad folder of 60 files took $keys keys"
