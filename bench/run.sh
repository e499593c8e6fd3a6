#!/usr/bin/env bash
# Builds in Release and runs the benchmarks; prints the table and writes docs/benchmarks.md.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build-release}"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRIVEL_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target recorder_bench

# The recorder builds its window even when no one looks at it: give it a display.
source "$root/scripts/lib/xvfb.sh"
start_xvfb

json="$build/bench.json"
"$build/bench/recorder_bench" --benchmark_out="$json" --benchmark_out_format=json "$@"
python3 "$root/bench/report.py" "$json" "$root/docs/benchmarks.md"
