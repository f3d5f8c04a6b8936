#!/bin/sh
# Builds the configuration benchmark, generates its inputs and prints the
# lex+parse throughput for 1 MB, 10 MB and the pathological input, then the
# 10 MB / 1 MB time ratio.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j 4 --target vessun-bench-gen-config vessunconf_bench >/dev/null
inputs=$(mktemp -d)
trap 'rm -rf "$inputs"' EXIT
gen=$build/bin/vessun-bench-gen-config
"$gen" --bytes 1000000 --seed 1 >"$inputs/realistic-1MB.conf"
"$gen" --bytes 10000000 --seed 1 >"$inputs/realistic-10MB.conf"
"$gen" --bytes 0 --seed 1 --pathological >"$inputs/pathological.conf"
cd "$inputs"
"$build/bin/vessunconf_bench" realistic-1MB.conf realistic-10MB.conf pathological.conf
