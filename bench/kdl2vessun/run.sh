#!/usr/bin/env bash
# Converts generated 1 MB and 10 MB configurations and one host block of
# 1,000,000 header nodes, on all cores and on one (taskset -c CPU), and parses
# the same files with the JavaScript reader @bgotink/kdl, reporting time and
# peak memory of both (from /usr/bin/time -v), the growth from 1 to 10 MB, and
# the targets: growth under 12, conversion at least 10 times the JavaScript
# parse speed and peak memory at most 6 times the input, at 10 MB and on the
# single block.
#
#   bench/kdl2vessun/run.sh [BUILD_DIR [CPU]]     (default: build, 2)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
cpu="${2:-2}"
program="$build/bin/vessun-kdl2vessun"
[ -x "$program" ] || { echo "build the program first: $program" >&2; exit 1; }
[ -d "$here/node_modules/@bgotink/kdl" ] ||
  (cd "$here" && npm install --no-audit --no-fund --silent)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Prints "SECONDS KILOBYTES USER SYSTEM" of one run: the median wall time of
# five, the largest peak, and the median user and system processor times.
measure() {
  local runs=()
  local users=()
  local systems=()
  local peak=0
  for _ in 1 2 3 4 5; do
    # time -v gives the wall time in hundredths only, too coarse for the
    # 1 MB run: the clock is read around it instead.
    local start end
    start=$(date +%s%N)
    /usr/bin/time -v -o "$work/time" "$@" >/dev/null 2>"$work/err" || {
      cat "$work/err" >&2
      exit 1
    }
    end=$(date +%s%N)
    local wall kb
    wall=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", (e - s) / 1e9 }')
    kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time")
    users+=("$(awk -F': ' '/User time/ {print $2}' "$work/time")")
    systems+=("$(awk -F': ' '/System time/ {print $2}' "$work/time")")
    runs+=("$wall")
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  local median user system
  median=$(printf '%s\n' "${runs[@]}" | sort -g | sed -n 3p)
  user=$(printf '%s\n' "${users[@]}" | sort -g | sed -n 3p)
  system=$(printf '%s\n' "${systems[@]}" | sort -g | sed -n 3p)
  echo "$median $peak $user $system"
}

python3 "$here/generate.py" 1 "$work/config-1.kdl"
python3 "$here/generate.py" 10 "$work/config-10.kdl"
python3 "$here/generate.py" headers 1000000 "$work/block.kdl"

# One row: "LABEL SECONDS KILOBYTES USER SYSTEM".
row() {
  local label=$1
  shift
  echo "$label $(measure "$@")"
}
{
  for input in config-1 config-10 block; do
    echo "size-$input $(stat -c %s "$work/$input.kdl")"
    row "ours-$input" "$program" "$work/$input.kdl" "$work/out.conf"
    row "ours1-$input" taskset -c "$cpu" "$program" "$work/$input.kdl" "$work/out.conf"
    row "theirs-$input" node "$here/parse.mjs" "$work/$input.kdl"
    row "theirs1-$input" taskset -c "$cpu" node "$here/parse.mjs" "$work/$input.kdl"
  done
} >"$work/rows"

awk '
{ size[$1] = $2; s[$1] = $2; kb[$1] = $3; user[$1] = $4; sys[$1] = $5 }
function verdict(ok) { return ok ? "yes" : "NO" }
function line(label, key, input) {
  printf "%-34s %10.3f %10.1f %10.1f %8.2fx %16s\n", label, s[key], size["size-" input] / 1e6 / s[key],
    kb[key] / 1024, kb[key] * 1024 / size["size-" input], user[key] " + " sys[key]
}
END {
  split("config-1 config-10 block", inputs, " ")
  names["config-1"] = "1 MB"; names["config-10"] = "10 MB"; names["block"] = "one block, 1,000,000 headers"
  printf "%-34s %10s %10s %10s %9s %16s\n", "", "s", "MB/s", "peak MB", "/ input", "user + system s"
  for (i = 1; i <= 3; i++) {
    input = inputs[i]
    printf "%s (%.1f MB)\n", names[input], size["size-" input] / 1e6
    line("  vessun-kdl2vessun (convert)", "ours-" input, input)
    line("  vessun-kdl2vessun, one core", "ours1-" input, input)
    line("  @bgotink/kdl (parse only)", "theirs-" input, input)
    line("  @bgotink/kdl, one core", "theirs1-" input, input)
  }
  growth = s["ours-config-1"] > 0 ? s["ours-config-10"] / s["ours-config-1"] : 0
  printf "growth 1 -> 10 MB: %.2f (under 12: %s)\n", growth, verdict(growth < 12)
  split("config-10 block", checked, " ")
  for (i = 1; i <= 2; i++) {
    input = checked[i]
    speed = s["ours-" input] > 0 ? s["theirs-" input] / s["ours-" input] : 0
    speed1 = s["ours1-" input] > 0 ? s["theirs1-" input] / s["ours1-" input] : 0
    memory = kb["ours-" input] * 1024 / size["size-" input]
    printf "%s: conversion speed / their parse speed %.1fx, one core %.1fx (at least 10: %s); peak memory / input %.2fx (at most 6: %s)\n",
      names[input], speed, speed1, verdict(speed >= 10 && speed1 >= 10), memory, verdict(memory <= 6)
  }
}' "$work/rows"
