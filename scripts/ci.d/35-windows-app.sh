#!/usr/bin/env bash
# CI stage: the Windows programs. Builds morvane.exe and the connect helper
# morvane-connect.exe with both mingw-w64 toolchains through the presets
# 30-windows.sh uses (build-win64/, build-win32/, warnings as errors), so
# after that stage nothing is rebuilt; checks that the launcher is a GUI
# program and the helper a console program, both needing only system DLLs
# and carrying their version information, then runs the end-to-end suite
# with the 64-bit ones under Wine and Xvfb (tests/windows/e2e/run_e2e.sh
# starts and stops both): the window, and the sample template's way to the
# VPN client through cmd and the helper. The 32-bit programs are built and
# checked, not run: 64-bit Wine can't.
set -euo pipefail
cd "$(dirname "$0")/../.."

MORVANE_WINDOWS=1 bash scripts/install-deps.sh

# check_program TRIPLE EXE: a GUI-subsystem program with its icon, version
# information and manifest (tests/windows/check-pe.sh checks the machine and
# the imports; the identity test below what Windows reads of the last two).
check_program() {
  local triple=$1 exe=$2 headers resources
  headers=$("$triple-objdump" -p "$exe")
  if ! grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers"; then
    echo "$exe: not a GUI program" >&2
    return 1
  fi
  resources=$("$triple-windres" -i "$exe" -O rc)
  grep -q '^"MAINICON" 14 ' <<<"$resources" || { echo "$exe: no icon MAINICON" >&2; return 1; }
  grep -q 'VERSIONINFO' <<<"$resources" || { echo "$exe: no version information" >&2; return 1; }
  grep -q '^1 24 ' <<<"$resources" || { echo "$exe: no manifest (RT_MANIFEST 1)" >&2; return 1; }
  echo "$exe: GUI program with MAINICON, version information and manifest"
}

# check_console_program TRIPLE EXE: the connect helper runs in the logon
# script's console, and so does the client it starts: a console program.
check_console_program() {
  local headers
  headers=$("$1-objdump" -p "$2")
  grep -Eq '^Subsystem[[:space:]]+00000003' <<<"$headers" || { echo "$2: not a console program" >&2; return 1; }
  echo "$2: console program"
}

cmake --preset win32 >/dev/null
cmake --build build-win32 -j2 --target morvane morvane_admin morvane_connect morvane_settings >/dev/null
bash tests/windows/check-pe.sh i686 build-win32/launcher/morvane.exe build-win32/connect-helper/morvane-connect.exe
check_program i686-w64-mingw32 build-win32/launcher/morvane.exe
check_console_program i686-w64-mingw32 build-win32/connect-helper/morvane-connect.exe

cmake --preset win64 >/dev/null
cmake --build build-win64 -j2 --target morvane morvane_admin morvane_connect morvane_launcher_e2e morvane_vpn_standin \
  morvane_identity_test >/dev/null
bash tests/windows/check-pe.sh x86_64 build-win64/launcher/morvane.exe build-win64/connect-helper/morvane-connect.exe
check_program x86_64-w64-mingw32 build-win64/launcher/morvane.exe
check_console_program x86_64-w64-mingw32 build-win64/connect-helper/morvane-connect.exe

timeout --signal=TERM 480 tests/windows/e2e/run_e2e.sh build-win64

# The 32-bit programs' manifest and version information, as Windows reads
# them (the 64-bit ones are read by the Windows stage's ctest); a 64-bit
# program can read any PE file.
cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"; }
export MORVANE_WINEPREFIX=$PWD/build-win64/wine-prefix-e2e
trap 'bash tests/windows/wine-run.sh --stop' EXIT
timeout --signal=TERM 120 bash tests/windows/wine-run.sh build-win64/tests/windows/morvane_identity_test.exe \
  "$(cache_value build-win32 MORVANE_FILE_VERSION)" "$(cache_value build-win32 MORVANE_COMPANY)" \
  "$PWD/build-win32/launcher/morvane.exe" "$PWD/build-win32/admin/morvane-admin.exe" \
  "$PWD/build-win32/connect-helper/morvane-connect.exe" \
  "$PWD/build-win32/settings-service/morvane-settings.exe"
