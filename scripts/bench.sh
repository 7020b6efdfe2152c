#!/usr/bin/env bash
# Runs every benchmark program of the release tree given as $1.
set -euo pipefail
build=${1:-build-release}
mkdir -p bench/results
found=0
for b in "$build"/bench/*_bench; do
  [[ -x "$b" ]] || continue
  found=1
  echo "== $(basename "$b")"
  "$b" --benchmark_out="bench/results/$(basename "$b").json" --benchmark_out_format=json
done
((found)) || echo "bench: no benchmarks built yet"
