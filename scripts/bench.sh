#!/usr/bin/env bash
# Runs every benchmark program of the release tree given as $1, each writing
# its results to bench/results/<program>.json. A program that fails is
# reported and the others still run; the script then ends non-zero.
set -uo pipefail
build=${1:-build-release}
results="$(pwd)/bench/results"  # absolute: a program may change its folder
mkdir -p "$results"
found=0
failed=()
for b in "$build"/bench/*_bench; do
  [[ -x "$b" ]] || continue
  found=1
  name=$(basename "$b")
  echo "== $name"
  rc=0
  "$b" --benchmark_out="$results/$name.json" --benchmark_out_format=json || rc=$?
  if ((rc != 0)); then
    echo "== $name FAILED (exit status $rc)" >&2
    failed+=("$name")
  fi
done
if ((!found)); then
  echo "bench: no benchmarks built yet" >&2
  exit 1
fi
if ((${#failed[@]} != 0)); then
  echo "bench: ${#failed[@]} benchmark program(s) failed: ${failed[*]}" >&2
  exit 1
fi
echo "bench: every benchmark program ran; results in $results"
