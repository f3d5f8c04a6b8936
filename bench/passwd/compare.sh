#!/usr/bin/env bash
# Time per Argon2id hash at the server's cost (m=19456 KiB, t=2, p=1, 32-byte
# tag): vessun-passwd against the reference implementation's argon2 command
# (Debian package argon2), one process per hash for both, in turns, so that a
# drift in the machine's speed hits both alike. Prints the median of each and
# their ratio.
#
#   bench/passwd/compare.sh build/bin/vessun-passwd [HASHES]
set -euo pipefail

passwd=${1:?usage: compare.sh PATH_TO_VESSUN_PASSWD [HASHES]}
hashes=${2:-30}
command -v argon2 >/dev/null || { echo "argon2 not found (apt-get install argon2)" >&2; exit 1; }

# Milliseconds (three decimals) that one run of the command line takes.
time_ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 ))" | awk '{ printf "%.3f\n", $1 / 1000 }'
}
ours() { printf 'bench password\n' | "$passwd" --stdin; }
reference() { printf 'bench password' | argon2 benchsalt1234567 -id -t 2 -k 19456 -p 1 -l 32 -e; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ours >/dev/null
reference >/dev/null
ours_times=()
reference_times=()
for _ in $(seq "$hashes"); do
  ours_times+=("$(time_ms ours)")
  reference_times+=("$(time_ms reference)")
done
ours_ms=$(printf '%s\n' "${ours_times[@]}" | median)
reference_ms=$(printf '%s\n' "${reference_times[@]}" | median)
echo "hashes per command:      $hashes"
echo "vessun-passwd, ms/hash:  $ours_ms"
echo "argon2 command, ms/hash: $reference_ms"
awk -v a="$ours_ms" -v b="$reference_ms" 'BEGIN { printf "ratio vessun-passwd/argon2: %.2f\n", a / b }'
