#!/usr/bin/env bash
# Compares vessun-precompress with the pipeline a user would otherwise write
# (find | xargs -P, running gzip, brotli and zstd per file) on a generated
# static site, and prints wall time and peak memory of each, as medians.
#
#   bench/precompress/run.sh [PROGRAM [RUNS]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=${1:-$here/../../build/bin/vessun-precompress}
runs=${2:-3}
cores=$(nproc)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in gzip brotli zstd /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install brotli zstd time)" >&2; exit 1; }
done
python3 "$here/make_site.py" "$work/site"

pipeline() {
  find "$1" -type f \( -name '*.html' -o -name '*.css' -o -name '*.js' -o -name '*.svg' \
    -o -name '*.json' -o -name '*.xml' -o -name '*.txt' -o -name '*.map' \) -print0 |
    xargs -0 -P "$cores" -n 1 sh -c 'gzip -6 -kf "$1" && brotli -q 11 -w 22 -kf "$1" && zstd -3 -qkf "$1"' sh
}
export -f pipeline
export cores

# Prints "WALL_SECONDS PEAK_KB" for the median run of a command (by wall time).
measure() {
  local results=()
  for _ in $(seq "$runs"); do
    results+=("$(/usr/bin/time -f '%e %M' "$@" 2>&1 >/dev/null | tail -n 1)")
  done
  printf '%s\n' "${results[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p"
}

# The siblings of a first run are rewritten by every later one; one run first
# so that every measured run does the same work.
"$program" "$work/site" >/dev/null

read -r default_wall default_kb < <(measure "$program" "$work/site")
read -r auto_wall auto_kb < <(measure "$program" -t 0 "$work/site")
read -r pipe_wall pipe_kb < <(measure bash -c 'pipeline "$0"' "$work/site")
# The four encodings of every file one after the other on one core.
read -r single_wall _ < <(runs=1 measure taskset -c 0 "$program" -t 1 "$work/site")

awk -v d="$default_wall" -v a="$auto_wall" -v p="$pipe_wall" -v s="$single_wall" \
    -v dk="$default_kb" -v ak="$auto_kb" -v pk="$pipe_kb" -v c="$cores" 'BEGIN {
  printf "%-34s %8s %10s\n", "", "wall s", "peak MB"
  printf "%-34s %8.2f %10.1f\n", "vessun-precompress (64 workers)", d, dk / 1024
  printf "%-34s %8.2f %10.1f\n", "vessun-precompress -t 0", a, ak / 1024
  printf "%-34s %8.2f %10.1f\n", "find | xargs -P " c, p, pk / 1024
  printf "%-34s %8.2f\n", "one core, -t 1", s
  printf "\nratio to the pipeline: %.2f (64 workers), %.2f (-t 0)\n", d / p, a / p
  printf "-t 0 against the ideal (one-core time / %d cores = %.2f s): %.2f\n", c, s / c, a / (s / c)
}'
