#!/usr/bin/env bash
# CI stage: the Windows build. Cross-builds everything with both mingw-w64
# toolchains (build-win64/, build-win32/, warnings as errors: what the
# presets build), runs the 64-bit unit tests under Wine in a prefix
# of the build folder (ctest's fixture makes it and stops Wine at the end),
# and checks that every program is a PE image of its machine that needs only
# system DLLs. The 32-bit build is built and checked, not run: 64-bit Wine
# can't start it.
set -euo pipefail
cd "$(dirname "$0")/../.."

MORVANE_WINDOWS=1 bash scripts/install-deps.sh
jobs=$(nproc)

# The window's end-to-end suite has a stage of its own (35-windows-app.sh).
# Wine stays out of any display a caller had: the core tests open no window.
stop_wine() { MORVANE_WINEPREFIX="$PWD/build-win64/wine-prefix" bash tests/windows/wine-run.sh --stop; }
trap stop_wine EXIT

cmake --preset win64 >/dev/null
cmake --build build-win64 -j"$jobs"
(cd build-win64 && env -u DISPLAY -u WAYLAND_DISPLAY ctest --output-on-failure -j"$jobs" --timeout 300)

cmake --preset win32 >/dev/null
cmake --build build-win32 -j"$jobs"

bash tests/windows/check-pe.sh x86_64 $(find build-win64 -name '*.exe' -not -path '*/wine-prefix*' -not -path '*/CMakeFiles/*')
bash tests/windows/check-pe.sh i686 $(find build-win32 -name '*.exe' -not -path '*/CMakeFiles/*')
