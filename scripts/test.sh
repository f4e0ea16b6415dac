#!/usr/bin/env bash
# Builds everything and runs every test suite, then a summary: each stage, its
# result and its time. Installs the Debian packages it needs first (with sudo
# when not run as root). Nothing else on this system changes: the stages that
# need the installed package install it in a private mount namespace of their
# own, which needs root; without root they are skipped, with the reason. A
# morvane package installed on this system is left alone.
set -uo pipefail
cd "$(dirname "$0")/.."

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
names=()
results=()
times=()
passed=0
failed=0
skipped=0

# stage NAME COMMAND...: runs it, its output shown and kept for the summary.
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "== $name"
  "$@" 2>&1 | tee "$logs/$name.log" || status=${PIPESTATUS[0]}
  local result
  if ((status != 0)); then
    result="FAILED (exit $status)"
    failed=$((failed + 1))
  elif reason=$(grep -m1 -o 'skipped: .*' "$logs/$name.log"); then
    result=$reason
    skipped=$((skipped + 1))
  else
    result=passed
    passed=$((passed + 1))
  fi
  names+=("$name")
  results+=("$result")
  times+=($((SECONDS - start)))
  return "$status"
}

unit_tests() {
  cmake -S . -B build -DMORVANE_WARNINGS_AS_ERRORS=ON >/dev/null &&
    cmake --build build -j"$(nproc)" &&
    (cd build && ctest --output-on-failure -j"$(nproc)")
}

if stage install-deps bash scripts/install-deps.sh && stage build-and-unit-tests unit_tests; then
  # Further suites (window, Windows build, sanitizers, fuzzing, packages), in order.
  for script in scripts/ci.d/*.sh; do
    name=${script##*/}
    stage "${name%.sh}" bash "$script"
  done
fi

echo
echo "== summary"
for i in "${!names[@]}"; do
  printf '  %-22s %5d s  %s\n' "${names[$i]}" "${times[$i]}" "${results[$i]}"
done
unit=$(grep -o '[0-9]* tests failed out of [0-9]*' "$logs/build-and-unit-tests.log" 2>/dev/null)
if [[ -n $unit ]]; then
  read -r unit_failed _ _ _ _ unit_total <<<"$unit"
  echo "unit tests: $((unit_total - unit_failed)) passed, $unit_failed failed"
fi
echo "stages: $passed passed, $failed failed, $skipped skipped, in $SECONDS s"
((failed == 0))
