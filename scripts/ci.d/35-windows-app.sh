#!/usr/bin/env bash
# CI stage: the Windows program. Builds morvane.exe with both mingw-w64
# toolchains (build-win64-app/, build-win32-app/, warnings as errors), checks
# that each is a GUI program needing only system DLLs and carrying its icon
# and version information, then runs the end-to-end suite with the 64-bit one
# under Wine and Xvfb (tests/windows/e2e/run_e2e.sh starts and stops both).
# The 32-bit program is built and checked, not run: 64-bit Wine can't.
set -euo pipefail
cd "$(dirname "$0")/../.."

MORVANE_WINDOWS=1 bash scripts/install-deps.sh

# DLLs every Windows has; anything else would have to ship with the program.
system_dlls='^(kernel32|user32|gdi32|shell32|advapi32|ole32|msvcrt)\.dll$'

# check_pe EXE TRIPLE MAGIC: the PE header, subsystem, imports and resources.
check_pe() {
  local exe=$1 triple=$2 magic=$3 headers dll
  headers=$("$triple-objdump" -p "$exe")
  grep -Eq "^Magic[[:space:]]+$magic" <<<"$headers" || { echo "$exe: not a $magic image" >&2; return 1; }
  grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers" || { echo "$exe: not a GUI program" >&2; return 1; }
  while read -r dll; do
    if ! grep -Eiq "$system_dlls" <<<"$dll"; then
      echo "$exe: imports $dll, which is not a system DLL" >&2
      return 1
    fi
  done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
  local resources
  resources=$("$triple-windres" -i "$exe" -O rc)
  grep -q '^"MAINICON" 14 ' <<<"$resources" || { echo "$exe: no icon MAINICON" >&2; return 1; }
  grep -q 'VERSIONINFO' <<<"$resources" || { echo "$exe: no version information" >&2; return 1; }
  echo "$exe: $magic, GUI, imports $(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr '\n' ' ')"
}

cmake -S . -B build-win32-app -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake \
  -DMORVANE_WARNINGS_AS_ERRORS=ON -DMORVANE_BUILD_TESTS=OFF --no-warn-unused-cli >/dev/null
cmake --build build-win32-app -j2 --target morvane >/dev/null
check_pe build-win32-app/app/morvane.exe i686-w64-mingw32 010b

cmake -S . -B build-win64-app -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake \
  -DMORVANE_WARNINGS_AS_ERRORS=ON -DMORVANE_BUILD_TESTS=ON --no-warn-unused-cli >/dev/null
cmake --build build-win64-app -j2 --target morvane morvane_app_e2e >/dev/null
check_pe build-win64-app/app/morvane.exe x86_64-w64-mingw32 020b

timeout --signal=TERM 480 tests/windows/e2e/run_e2e.sh build-win64-app
