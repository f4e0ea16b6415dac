#!/usr/bin/env bash
# Builds everything and runs every test suite. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake -S . -B build -DMORVANE_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build -j"$(nproc)"
(cd build && ctest --output-on-failure -j"$(nproc)")

# Further suites (window, Windows build, sanitizers, fuzzing, packages), in order.
for stage in scripts/ci.d/*.sh; do
  [[ -e "$stage" ]] || continue
  echo "== ${stage##*/}"
  bash "$stage"
done
