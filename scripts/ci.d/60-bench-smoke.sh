#!/usr/bin/env bash
# Runs every micro-benchmark once, briefly, so that a benchmark that no longer
# builds or runs is caught. Times are not judged here: bench/run-bench.sh
# measures them against their references. Budget: under a minute.
set -euo pipefail
cd "$(dirname "$0")/../.."

# The build the test command has just made, configured as it does.
build=${MORVANE_BENCH_SMOKE_BUILD:-build}
cmake -S . -B "$build" -DMORVANE_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target morvane_bench morvane_core_run >/dev/null
# Debian's library warns that it was built for debugging; times are not
# judged here, so the warning says nothing.
"$build/bench/morvane_bench" --benchmark_min_time=0.01 2>&1 | grep -v 'Library was built as DEBUG'
