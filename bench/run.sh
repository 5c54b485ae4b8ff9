#!/usr/bin/env bash
# Every speed goal in one command: cindral-cli on a large CSV beside `cat` (the plain copy) and
# the classic tool for the same job, per remove option; commas and comma-spaces only inside or
# only outside quoted fields beside the same option everywhere (--where, also in memory with
# bench_transform); 10,000 files of 4 KiB beside `cp -r`; cindral-cli's peak memory; the
# window's "Start Removing" on the same 10,000 files beside cindral-cli and its "Add All File(s)
# In Folder" on 100,000 files beside find | sort; and the
# window's event-loop delays (bench_window_latency).
#
#   bench/run.sh [SIZE_MIB]     (default 512; the window runs over twice that)
#
# Uses build/app/cindral-cli and build/bench/bench_window_latency, or the programs named by
# $CINDRAL_CLI and $CINDRAL_WINDOW_BENCH. Work files go to a temporary folder ($TMPDIR) that is
# removed at the end. Prints each ratio with its goal beside it; exits 1 when a goal is missed
# or an output differs from the classic tool's where both must agree.
#
# cindral-cli syncs every file it writes before renaming it over the target (safe writing);
# cat and cp do not sync. The goals are checked against the plain copy, and each ratio is also
# shown against the copy followed by a sync of what it wrote ("x cat+sync", "x cp+sync"), and
# for cindral-cli with its syncs made no-ops by a preloaded library (build/bench/
# libbench_nosync.so or $CINDRAL_NOSYNC; the column is "-" without it): what safe writing costs.
set -euo pipefail

size_mib="${1:-512}"
case "$size_mib" in ''|*[!0-9]*) echo "usage: $0 [SIZE_MIB]" >&2; exit 2 ;; esac
here="$(cd "$(dirname "$0")/.." && pwd)"
cli="${CINDRAL_CLI:-$here/build/app/cindral-cli}"
window_bench="${CINDRAL_WINDOW_BENCH:-$(dirname "$cli")/../bench/bench_window_latency}"
transform_bench="${CINDRAL_TRANSFORM_BENCH:-$(dirname "$cli")/../bench/bench_transform}"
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
# program writes it itself ($stdout_to=/dev/null). Whatever earlier runs left dirty is written
# out first (untimed), so that no run pays for another's writeback.
measure() {
  local start end
  rm -f "$out_file"
  sync
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$@" < "$input" > "${stdout_to:-$out_file}"
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(cat "$work/rss")"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# "milliseconds": wall time of one run of "$@" (no redirection), after an untimed sync.
time_ms() {
  local start end
  sync
  start=$(date +%s%N)
  "$@" > /dev/null
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}

copy_and_sync() { cat "$input" > "$1" && sync -d "$1"; }

# within RATIO GOAL → exit status 0 when RATIO <= GOAL
within() { awk -v r="$1" -v g="$2" 'BEGIN { exit !(r <= g) }'; }
seconds() { awk -v m="$1" 'BEGIN { printf "%.2f", m / 1000 }'; }

status=0
missed() { echo "  goal missed: $*" >&2; status=1; }

# The "no sync" runs preload a library that turns fsync, fdatasync and sync_file_range into
# no-ops: the difference to the plain runs is what writing safely costs.
nosync="${CINDRAL_NOSYNC:-$(dirname "$cli")/../bench/libbench_nosync.so}"
[ -f "$nosync" ] || nosync=""
rounds=5

printf 'File: %s MiB of CSV. cindral-cli: %s\n' "$size_mib" "$cli"
printf 'Each ratio is the median over %s rounds of cat, cindral-cli and cindral-cli without\n' "$rounds"
printf 'syncs run one after the other (a machine shared with others drifts between rounds).\n\n'
printf '%-24s %8s %7s %5s %10s %8s %-20s %9s %8s\n' "option" "cindral" "x cat" "goal" "x cat+sync" \
  "no sync" "classic tool" "x classic" "RSS MiB"

run_row() {
  local label=$1 goal=$2 classic_label=$3 compare=$4; shift 4
  local -a cli_args=() classic=()
  while [ "$1" != "::" ]; do cli_args+=("$1"); shift; done; shift
  classic=("$@")

  local -a cli_times=() x_cats=() x_nosyncs=() sync_times=()
  local cat_ms cli_ms cli_kib peak_kib=0 nosync_ms classic_ms _ round
  for round in $(seq "$rounds"); do
    out_file="$work/out/cat.csv"; read -r cat_ms _ < <(measure cat)
    # cindral-cli writes data.csv itself; its stdout stays empty. The run with syncs goes last,
    # so that its output is the one compared below.
    out_file="$work/out/data.csv" stdout_to=/dev/null
    if [ -n "$nosync" ]; then
      read -r nosync_ms _ < <(measure env LD_PRELOAD="$nosync" "$cli" "${cli_args[@]}" \
        --output-folder "$work/out" "$input")
      x_nosyncs+=("$(ratio "$nosync_ms" "$cat_ms")")
    fi
    read -r cli_ms cli_kib < <(measure "$cli" "${cli_args[@]}" --output-folder "$work/out" "$input")
    stdout_to=""
    cli_times+=("$cli_ms"); x_cats+=("$(ratio "$cli_ms" "$cat_ms")")
    if [ "$cli_kib" -gt "$peak_kib" ]; then peak_kib=$cli_kib; fi
    if [ "$round" -le 3 ]; then
      rm -f "$work/out/cat.csv"
      sync_times+=("$(time_ms copy_and_sync "$work/out/cat.csv")")
    fi
  done
  # The classic tools are several times slower: one run is enough to compare.
  out_file="$work/out/classic.csv"; read -r classic_ms _ < <(measure "${classic[@]}")

  local x_cat x_classic x_nosync="-"
  cli_ms=$(median "${cli_times[@]}")
  x_cat=$(median "${x_cats[@]}"); x_classic=$(ratio "$cli_ms" "$classic_ms")
  [ -z "$nosync" ] || x_nosync=$(median "${x_nosyncs[@]}")
  printf '%-24s %7ss %7s %5s %10s %8s %-20s %9s %8.1f\n' "$label" "$(seconds "$cli_ms")" "$x_cat" \
    "$goal" "$(ratio "$cli_ms" "$(median "${sync_times[@]}")")" "$x_nosync" "$classic_label" \
    "$x_classic" "$(awk -v k="$peak_kib" 'BEGIN{print k/1024}')"
  within "$x_cat" "$goal" || missed "$label: $x_cat x cat, goal $goal"
  within "$x_classic" 0.99 || missed "$label: $x_classic x $classic_label, goal below 1"
  [ "$peak_kib" -lt "$memory_goal_kib" ] || missed "$label: peak memory $peak_kib KiB"
  if [ "$compare" = yes ] && ! cmp -s "$work/out/data.csv" "$work/out/classic.csv"; then
    echo "  output differs from $classic_label" >&2
    status=1
  fi
  rm -f "$work/out/"*.csv
}

run_row "commas" 1.3 "tr -d ," yes --remove commas :: tr -d ,
run_row "quotes" 1.3 "tr -d '\"'" yes --remove quotes :: tr -d '"'
run_row "commas -> semi-colon" 1.5 "sed 's/,/;/g'" yes --remove commas --with semi-colon :: sed 's/,/;/g'
run_row "commas -> comma-space" 1.5 "sed 's/,/, /g'" yes --remove commas --with comma-space :: sed 's/,/, /g'
run_row "commas -> custom" 1.5 "sed 's/,/ | /g'" yes --remove commas --custom ' | ' :: sed 's/,/ | /g'
run_row "comma-spaces" 1.5 "sed 's/, //g'" yes --remove comma-spaces :: sed 's/, //g'
run_row "comma-spaces -> custom" 1.5 "sed 's/, / | /g'" yes --remove comma-spaces --custom ' | ' :: sed 's/, / | /g'
# Option 3 as the window runs it, counting the lines first; and as cindral-cli runs it by default.
run_row "trailing commas, lines" 2.0 "sed -E 's/,+\\r?\$//'" no --remove trailing-commas --lines \
  :: sed -E 's/,+\r?$//'
run_row "trailing commas" 2.0 "sed -E 's/,+\\r?\$//'" no --remove trailing-commas :: sed -E 's/,+\r?$//'

# "Where": the same option everywhere, inside quoted fields only and outside them only, run one
# after the other in each round; each ratio is the median over the rounds (goal 1.5).
where_goal=1.5
echo
printf '%-24s %10s %9s %9s %5s\n' "where (cindral-cli)" "everywhere" "x inside" "x outside" "goal"
where_row() {
  local label=$1; shift
  local -a every_times=() x_insides=() x_outsides=()
  local every_ms inside_ms outside_ms _
  out_file="$work/out/data.csv" stdout_to=/dev/null
  for _ in $(seq "$rounds"); do
    read -r every_ms _ < <(measure "$cli" "$@" --output-folder "$work/out" "$input")
    read -r inside_ms _ < <(measure "$cli" "$@" --where inside-quotes --output-folder "$work/out" \
      "$input")
    read -r outside_ms _ < <(measure "$cli" "$@" --where outside-quotes \
      --output-folder "$work/out" "$input")
    every_times+=("$every_ms")
    x_insides+=("$(ratio "$inside_ms" "$every_ms")")
    x_outsides+=("$(ratio "$outside_ms" "$every_ms")")
  done
  stdout_to=""
  local x_inside x_outside
  x_inside=$(median "${x_insides[@]}"); x_outside=$(median "${x_outsides[@]}")
  printf '%-24s %9ss %9s %9s %5s\n' "$label" "$(seconds "$(median "${every_times[@]}")")" \
    "$x_inside" "$x_outside" "$where_goal"
  within "$x_inside" "$where_goal" || missed "$label inside quotes: $x_inside x everywhere"
  within "$x_outside" "$where_goal" || missed "$label outside quotes: $x_outside x everywhere"
  rm -f "$work/out/"*.csv
}
where_row "commas" --remove commas
where_row "commas -> semi-colon" --remove commas --with semi-colon
where_row "comma-spaces" --remove comma-spaces
where_row "comma-spaces -> custom" --remove comma-spaces --custom ' | '

# The transformation alone, in memory (no reading or writing): bytes per second of each row
# against the same option everywhere, medians of 5 repetitions in one run of bench_transform.
echo
if [ -x "$transform_bench" ]; then
  printf '%-24s %11s %11s %11s %9s %9s %5s\n' "where (in memory)" "everywhere" "inside" \
    "outside" "x inside" "x outside" "goal"
  "$transform_bench" \
    --benchmark_filter='^transform/(commas|comma_spaces)_(nothing|semicolon|custom)' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=csv \
    2>/dev/null > "$work/where.csv"
  for row in commas_nothing commas_semicolon commas_custom comma_spaces_nothing \
             comma_spaces_semicolon comma_spaces_custom; do
    # "GB/s GB/s GB/s": everywhere, inside, outside
    read -r every inside outside < <(awk -F, -v row="$row" '
      { gsub(/"/, "", $1) }
      $1 == "transform/" row "_median" { e = $6 }
      $1 == "transform/" row "_inside_quotes_median" { i = $6 }
      $1 == "transform/" row "_outside_quotes_median" { o = $6 }
      END { printf "%.2f %.2f %.2f\n", e / 1e9, i / 1e9, o / 1e9 }' "$work/where.csv")
    x_inside=$(ratio "$every" "$inside"); x_outside=$(ratio "$every" "$outside")
    printf '%-24s %6s GB/s %6s GB/s %6s GB/s %9s %9s %5s\n' "$row" "$every" "$inside" \
      "$outside" "$x_inside" "$x_outside" "$where_goal"
    within "$x_inside" "$where_goal" || missed "$row inside quotes, in memory: $x_inside x"
    within "$x_outside" "$where_goal" || missed "$row outside quotes, in memory: $x_outside x"
  done
else
  missed "where in memory: $transform_bench not built"
fi

# 10,000 files of 4 KiB into another folder, beside cp -r of the same folder.
files="$work/files"
mkdir "$files"
for i in $(seq 0 9999); do
  dd if="$work/seed.csv" of="$files/f$i.csv" bs=4096 count=1 skip=$((i % 256)) status=none
done
cat "$files"/* > /dev/null
# "milliseconds" of "$@" with the folder $work/copy emptied first
fresh_copy_ms() { rm -rf "$work/copy"; mkdir "$work/copy"; time_ms "$@"; }
cp_and_sync() { cp -r "$files" "$work/copy/files" && sync -d "$work/copy/files"/*; }
x_cps=() x_cp_syncs=() x_nosyncs=() many_times=()
for _ in $(seq "$rounds"); do
  cp_ms=$(fresh_copy_ms cp -r "$files" "$work/copy/files")
  cp_sync_ms=$(fresh_copy_ms cp_and_sync)
  many_ms=$(fresh_copy_ms "$cli" --remove commas --output-folder "$work/copy" "$files")
  many_times+=("$many_ms")
  x_cps+=("$(ratio "$many_ms" "$cp_ms")"); x_cp_syncs+=("$(ratio "$many_ms" "$cp_sync_ms")")
  if [ -n "$nosync" ]; then
    nosync_ms=$(fresh_copy_ms env LD_PRELOAD="$nosync" "$cli" --remove commas \
      --output-folder "$work/copy" "$files")
    x_nosyncs+=("$(ratio "$nosync_ms" "$cp_ms")")
  fi
done
x_cp=$(median "${x_cps[@]}")
x_nosync="-"
[ -z "$nosync" ] || x_nosync=$(median "${x_nosyncs[@]}")
echo
printf '%-24s %8s %7s %5s %10s %8s\n' "10,000 files of 4 KiB" "cindral" "x cp -r" "goal" "x cp+sync" \
  "no sync"
printf '%-24s %7ss %7s %5s %10s %8s\n' "commas" "$(seconds "$(median "${many_times[@]}")")" "$x_cp" \
  3.0 "$(median "${x_cp_syncs[@]}")" "$x_nosync"
within "$x_cp" 3.0 || missed "10,000 files: $x_cp x cp -r, goal 3"

# The window's "Start Removing" over the same files (listed first by "Add All File(s) In
# Folder", untimed), beside cindral-cli, the two run one after the other in each round.
if [ -x "$window_bench" ]; then
  x_clis=() window_times=()
  for _ in $(seq "$rounds"); do
    rm -rf "$work/copy"; mkdir "$work/copy"
    sync
    window_ms=$("$window_bench" --run "$files" "$work/copy" 2> "$work/window.err") ||
      { cat "$work/window.err" >&2; missed "window run over 10,000 files"; break; }
    cli_ms=$(fresh_copy_ms "$cli" --remove commas --output-folder "$work/copy" "$files")
    window_times+=("$window_ms"); x_clis+=("$(ratio "$window_ms" "$cli_ms")")
  done
  if [ "${#x_clis[@]}" -gt 0 ]; then
    x_cli=$(median "${x_clis[@]}")
    printf '%-24s %8s %7s %5s\n' "window, 10,000 files" "window" "x cli" "goal"
    printf '%-24s %7ss %7s %5s\n' "Start Removing, commas" \
      "$(seconds "$(median "${window_times[@]}")")" "$x_cli" 1.5
    within "$x_cli" 1.5 || missed "window over 10,000 files: $x_cli x cindral-cli, goal 1.5"
  fi
fi
rm -rf "$files" "$work/copy"

# "Add All File(s) In Folder" (extension csv) over 100,000 empty files in 100 folders, beside
# find | sort listing the same names.
if [ -x "$window_bench" ]; then
  tree="$work/tree"
  for d in $(seq 0 99); do
    mkdir -p "$tree/d$d"
    (cd "$tree/d$d" && touch $(seq -f 'f%g.csv' $((d * 1000)) $((d * 1000 + 999))))
  done
  find_sort() { find "$tree" -name '*.csv' | sort; }
  x_finds=() add_times=()
  for _ in 1 2 3; do
    find_ms=$(time_ms find_sort)
    add_ms=$("$window_bench" --add "$tree" csv 2> /dev/null) || { missed "window add"; break; }
    add_times+=("$add_ms"); x_finds+=("$(ratio "$add_ms" "$find_ms")")
  done
  if [ "${#x_finds[@]}" -gt 0 ]; then
    printf '%-24s %8s %7s\n' "window, 100,000 files" "window" "x find"
    printf '%-24s %7ss %7s\n' "Add All File(s) In Folder" \
      "$(seconds "$(median "${add_times[@]}")")" "$(median "${x_finds[@]}")"
  fi
  rm -rf "$tree"
fi
rm -f "$input"

echo
if [ -x "$window_bench" ]; then
  "$window_bench" $((2 * size_mib)) 100000 100000 || missed "window (above)"
else
  missed "window: $window_bench not built"
fi

echo
if [ "$status" -eq 0 ]; then echo "Every goal met."; else echo "Some goals missed (see above)."; fi
exit "$status"
