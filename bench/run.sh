#!/usr/bin/env bash
# Times cindral-cli on a large CSV beside `cat` (the plain copy) and the classic tool for the same
# job, per remove option, best of 3, and reports cindral-cli's peak memory.
#
#   bench/run.sh [SIZE_MIB]     (default 512)
#
# Uses build/app/cindral-cli, or the program named by $CINDRAL_CLI. Work files go to a temporary
# folder ($TMPDIR) that is removed at the end. Exits 1 when peak memory reaches 32 MiB for any
# option, or when an output differs from the classic tool's where both must agree.
set -euo pipefail

size_mib="${1:-512}"
case "$size_mib" in ''|*[!0-9]*) echo "usage: $0 [SIZE_MIB]" >&2; exit 2 ;; esac
here="$(cd "$(dirname "$0")/.." && pwd)"
cli="${CINDRAL_CLI:-$here/build/app/cindral-cli}"
memory_goal_kib=$((32 * 1024))
if [ ! -x "$cli" ]; then
  echo "cindral-cli not found at $cli: build first (./scripts/build.sh) or set CINDRAL_CLI" >&2
  exit 2
fi
if [ ! -x /usr/bin/time ]; then
  echo "/usr/bin/time is missing: apt-get install time" >&2
  exit 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
input="$work/data.csv"
mkdir "$work/out"

# One MiB of dense CSV: quoted fields holding commas, comma-spaces, empty fields, trailing
# commas and CR LF line ends; repeated up to the size asked for.
awk 'BEGIN {
  srand(1); n = 0;
  split("\"Smith, J\"|42||3.14|a, b|\"q\"\"x\"|,,|  lead|é,ü", f, "|");
  while (n < 1048576) {
    line = "";
    for (i = 0; i < 8; i++) line = line f[int(rand() * 9) + 1] (i < 7 ? "," : "");
    if (rand() < 0.5) line = line ",,";
    line = line "\r\n"; printf "%s", line; n += length(line);
  }
}' > "$work/seed.csv"
truncate -s 1048576 "$work/seed.csv"
for _ in $(seq "$size_mib"); do cat "$work/seed.csv"; done > "$input"
cat "$input" > /dev/null # warm the page cache

# "milliseconds KiB": wall time and peak resident memory of one run of "$@", reading the input
# on stdin. $out_file (removed first, so every run creates it) receives stdout unless the
# program writes it itself ($stdout_to=/dev/null).
measure() {
  local start end
  rm -f "$out_file"
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" < "$input" > "${stdout_to:-$out_file}"
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(cat "$work/rss")"
}

# best_of_3 → "milliseconds peak_kib" (the best time, the highest memory)
best_of_3() {
  local best="" peak=0 ms kib
  for _ in 1 2 3; do
    read -r ms kib < <(measure "$@")
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    if [ "$kib" -gt "$peak" ]; then peak=$kib; fi
  done
  echo "$best $peak"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

status=0
printf 'File: %s MiB of CSV. cindral-cli: %s\n\n' "$size_mib" "$cli"
printf '%-26s %10s %9s %-22s %10s %12s\n' "option" "cindral s" "x cat" "classic tool" "x classic" "peak RSS MiB"

run_row() {
  local label=$1 classic_label=$2 compare=$3; shift 3
  local -a cli_args=() classic=()
  while [ "$1" != "::" ]; do cli_args+=("$1"); shift; done; shift
  classic=("$@")

  local cat_ms cli_ms cli_kib classic_ms _
  out_file="$work/out/cat.csv"; read -r cat_ms _ < <(best_of_3 cat)
  out_file="$work/out/classic.csv"; read -r classic_ms _ < <(best_of_3 "${classic[@]}")
  # cindral-cli writes data.csv itself; its stdout stays empty.
  out_file="$work/out/data.csv" stdout_to=/dev/null
  read -r cli_ms cli_kib < <(best_of_3 "$cli" "${cli_args[@]}" --output-folder "$work/out" "$input")
  stdout_to=""

  printf '%-26s %10.2f %9s %-22s %10s %12.1f\n' "$label" "$(awk -v m="$cli_ms" 'BEGIN{print m/1000}')" \
    "$(ratio "$cli_ms" "$cat_ms")" "$classic_label" "$(ratio "$cli_ms" "$classic_ms")" \
    "$(awk -v k="$cli_kib" 'BEGIN{print k/1024}')"
  if [ "$cli_kib" -ge "$memory_goal_kib" ]; then
    echo "  peak memory ${cli_kib} KiB reaches the goal of ${memory_goal_kib} KiB" >&2
    status=1
  fi
  if [ "$compare" = yes ] && ! cmp -s "$work/out/data.csv" "$work/out/classic.csv"; then
    echo "  output differs from $classic_label" >&2
    status=1
  fi
  rm -f "$work/out/"*.csv
}

run_row "commas" "tr -d ," yes --remove commas :: tr -d ,
run_row "commas -> semi-colon" "sed 's/,/;/g'" yes --remove commas --with semi-colon :: sed 's/,/;/g'
run_row "comma-spaces" "sed 's/, //g'" yes --remove comma-spaces :: sed 's/, //g'
run_row "comma-spaces -> custom" "sed 's/, / | /g'" yes --remove comma-spaces --custom ' | ' :: sed 's/, / | /g'
run_row "trailing-commas" "sed -E 's/,+\\r?\$//'" no --remove trailing-commas :: sed -E 's/,+\r?$//'
run_row "quotes" "tr -d '\"'" yes --remove quotes :: tr -d '"'

if [ "$status" -eq 0 ]; then
  echo; echo "Peak memory below $((memory_goal_kib / 1024)) MiB for every option."
fi
exit "$status"
