#!/usr/bin/env bash
# Hardening: the whole test suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer, then each fuzz target for a bounded time.
# Any sanitizer report, failing test or fuzz finding fails the stage.
# Budget: about 10 minutes on 2 cores.
set -euo pipefail
cd "$(dirname "$0")/../.."

MORVANE_EXTRA=1 bash scripts/install-deps.sh

jobs=$(nproc)
fuzz_seconds=${MORVANE_FUZZ_SECONDS:-60}
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Without the release build's hardening flags: glibc's fortified functions
# would check the accesses AddressSanitizer is to see.
echo "-- sanitizer build (build-asan)"
cmake -S . -B build-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_HARDENING=OFF \
  "-DCMAKE_CXX_FLAGS=$sanitize" "-DCMAKE_EXE_LINKER_FLAGS=$sanitize" >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs" -LE e2e

echo "-- fuzz targets (build-fuzz)"
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVANE_HARDENING=OFF \
  -DMORVANE_FUZZ=ON -DMORVANE_BUILD_TESTS=OFF -DMORVANE_BUILD_LAUNCHER=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target fuzz_format fuzz_line_reader fuzz_profile

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p build-fuzz/findings
# The three run side by side, so the stage waits one fuzz time, not three.
# New inputs go to a scratch folder; the committed seeds are only read.
# A finding is saved under build-fuzz/findings/ and fails the stage: add it
# to fuzz/corpus/<target>/ with its fix, so it stays tested.
targets=(format line_reader profile)
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  ./build-fuzz/fuzz/fuzz_$target -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$target-" \
    "$work/$target" "fuzz/corpus/$target" >"$work/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target.log")
    echo "fuzz_$target: ${runs:-?} executions in ${fuzz_seconds} s, no finding"
  else
    echo "fuzz_$target: FINDING"
    tail -n 60 "$work/$target.log"
    failed=1
  fi
done
exit "$failed"
