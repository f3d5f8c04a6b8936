#!/usr/bin/env bash
# Converts generated 1 MB and 10 MB configurations and parses the same files
# with the JavaScript reader @bgotink/kdl, reporting throughput and peak memory
# of both (from /usr/bin/time -v), the growth from 1 to 10 MB, and the three
# targets: growth under 12, conversion at least 10 times the JavaScript parse
# speed, peak memory under 10 times the input.
#
#   bench/kdl2vessun/run.sh [BUILD_DIR]     (default: build)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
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

declare -A ours_s ours_kb ours_user ours_sys theirs_s theirs_kb theirs_user theirs_sys bytes
for mb in 1 10; do
  input="$work/config-$mb.kdl"
  python3 "$here/generate.py" "$mb" "$input"
  bytes[$mb]=$(stat -c %s "$input")
  read -r ours_s[$mb] ours_kb[$mb] ours_user[$mb] ours_sys[$mb] \
    < <(measure "$program" "$input" "$work/out-$mb.conf")
  read -r theirs_s[$mb] theirs_kb[$mb] theirs_user[$mb] theirs_sys[$mb] \
    < <(measure node "$here/parse.mjs" "$input")
done

awk -v b1="${bytes[1]}" -v b10="${bytes[10]}" \
    -v o1="${ours_s[1]}" -v o10="${ours_s[10]}" -v ok1="${ours_kb[1]}" -v ok10="${ours_kb[10]}" \
    -v t1="${theirs_s[1]}" -v t10="${theirs_s[10]}" -v tk1="${theirs_kb[1]}" -v tk10="${theirs_kb[10]}" \
    -v ou1="${ours_user[1]}" -v ou10="${ours_user[10]}" -v os1="${ours_sys[1]}" -v os10="${ours_sys[10]}" \
    -v tu1="${theirs_user[1]}" -v tu10="${theirs_user[10]}" -v ts1="${theirs_sys[1]}" -v ts10="${theirs_sys[10]}" '
function mbps(b, s) { return s > 0 ? b / 1e6 / s : 0 }
function verdict(ok) { return ok ? "yes" : "NO" }
BEGIN {
  printf "%-28s %12s %12s %12s %12s\n", "", "1 MB s", "1 MB MB/s", "10 MB s", "10 MB MB/s"
  printf "%-28s %12.3f %12.1f %12.3f %12.1f\n", "vessun-kdl2vessun (convert)", o1, mbps(b1, o1), o10, mbps(b10, o10)
  printf "%-28s %12.3f %12.1f %12.3f %12.1f\n", "@bgotink/kdl (parse only)", t1, mbps(b1, t1), t10, mbps(b10, t10)
  printf "%-28s %12s %12.1f %12s %12.1f\n", "peak memory MB, ours", "", ok1 / 1024, "", ok10 / 1024
  printf "%-28s %12s %12.1f %12s %12.1f\n", "peak memory MB, @bgotink/kdl", "", tk1 / 1024, "", tk10 / 1024
  printf "%-28s %25s %25s\n", "user + system s, ours", ou1 " + " os1, ou10 " + " os10
  printf "%-28s %25s %25s\n", "user + system s, @bgotink", tu1 " + " ts1, tu10 " + " ts10
  growth = o1 > 0 ? o10 / o1 : 0
  speed = o10 > 0 ? t10 / o10 : 0
  memory = ok10 * 1024 / b10
  printf "growth 1 -> 10 MB: %.2f (under 12: %s)\n", growth, verdict(growth < 12)
  printf "conversion speed / their parse speed at 10 MB: %.1fx (at least 10: %s)\n", speed, verdict(speed >= 10)
  printf "peak memory / input at 10 MB: %.2fx (under 10: %s)\n", memory, verdict(memory < 10)
}'
