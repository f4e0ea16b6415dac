#!/usr/bin/env bash
# CI stage: the logon script run by the real desktop parts. Builds the .deb
# from the Linux build folder, installs it as an administrator would, runs
# tests/runner/e2e/run_e2e.sh (real launcher, xdg-open, terminal, runner) and
# removes the package again. Needs root or sudo: run it on a throwaway
# machine, as CI does.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/install-deps.sh
build=${MORVANE_PACKAGE_BUILD:-build}
[[ -f $build/CMakeCache.txt ]] || cmake -S . -B "$build" >/dev/null
cmake --build "$build" -j2 >/dev/null
rm -f "$build"/morvane_*.deb
(cd "$build" && cpack -G DEB >/dev/null 2>&1)

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
if dpkg-query -W -f='${Status}' morvane 2>/dev/null | grep -q 'install ok installed'; then
  echo "25-desktop-run: a morvane package is installed already; not replacing it" >&2
  exit 1
fi
remove() { "${sudo_cmd[@]}" dpkg --purge morvane >/dev/null; }
trap remove EXIT
"${sudo_cmd[@]}" dpkg -i "$build"/morvane_*.deb >/dev/null
timeout --signal=TERM 300 "${sudo_cmd[@]}" tests/runner/e2e/run_e2e.sh
