#!/usr/bin/env bash
# Runs every benchmark of a release build tree. Each benchmark starts its own socket load and
# measures the reference commands (`ss -tunap`, the bare owner scan) in the same run.
set -euo pipefail
build="${1:?usage: run_benchmarks.sh BUILD_DIR}"
for bench in "$build"/bench/*_bench; do
  echo "== $(basename "$bench")"
  "$bench" --benchmark_min_time=1
done
