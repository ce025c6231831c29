#!/usr/bin/env bash
# Runs every benchmark of a release build tree. Each benchmark starts its own socket load and
# measures the reference commands (`ss -tunap`, the bare owner scan) in the same run. The
# benchmarks that read the socket tables run a second time on a load with half of its sockets
# IPv6, and the window refresh runs once more on a large load with 20,000 connections in
# time-wait, which the kernel's row lists.
set -euo pipefail
build="${1:?usage: run_benchmarks.sh BUILD_DIR}"
for bench in "$build"/bench/*_bench; do
  echo "== $(basename "$bench")"
  "$bench" --benchmark_min_time=1
done
for bench in endpoint_bench refresh_bench export_bench owner_tracker_bench; do
  echo "== $bench (half of the sockets IPv6)"
  KALVORAN_BENCH_V6=50 "$build/bench/$bench" --benchmark_min_time=1
done
echo "== window_refresh_bench (1000 x 20, 20000 connections in time-wait on the kernel's row)"
KALVORAN_BENCH_PROCESSES=1000 KALVORAN_BENCH_TIME_WAIT=20000 "$build/bench/window_refresh_bench"
