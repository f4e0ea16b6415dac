#!/usr/bin/env bash
# Checks Windows programs: each must be a PE image of the given machine that
# imports nothing but DLLs every Windows has (the C++ run time is linked in),
# hardened as far as Windows goes: a random load address (relocations kept,
# and on x86_64 the whole 64-bit range), no code run from data pages, and the
# stack protector's run time linked in (its message is in the image, stripped
# or not).
#
#   check-pe.sh i686|x86_64 PROGRAM.exe...
set -euo pipefail

case "${1:-}" in
  i686) triple=i686-w64-mingw32 format=pei-i386 magic=010b hardening=(DYNAMIC_BASE NX_COMPAT) ;;
  x86_64) triple=x86_64-w64-mingw32 format=pei-x86-64 magic=020b hardening=(DYNAMIC_BASE NX_COMPAT HIGH_ENTROPY_VA) ;;
  *) echo "usage: check-pe.sh i686|x86_64 PROGRAM.exe..." >&2; exit 2 ;;
esac
shift
(($#)) || { echo "check-pe.sh: no programs given" >&2; exit 2; }

system_dlls='^(kernel32|user32|gdi32|shell32|advapi32|comctl32|comdlg32|ole32|oleaut32|shlwapi|version|msvcrt)\.dll$'
failed=0
for exe in "$@"; do
  if ! "$triple-objdump" -f "$exe" | grep -q "file format $format\$"; then
    echo "$exe: not a $format image" >&2
    failed=1
    continue
  fi
  headers=$("$triple-objdump" -p "$exe")
  if ! grep -Eq "^Magic[[:space:]]+$magic" <<<"$headers"; then
    echo "$exe: optional header magic is not $magic" >&2
    failed=1
  fi
  # objdump lists the DllCharacteristics' flags one a line under it.
  flags=$(sed -n '/^DllCharacteristics/,/^[^[:space:]]/{/^[[:space:]]/p}' <<<"$headers" | tr -d '[:blank:]')
  for flag in "${hardening[@]}"; do
    grep -qx "$flag" <<<"$flags" || { echo "$exe: DllCharacteristics lack $flag" >&2; failed=1; }
  done
  if grep -q 'relocations stripped' <<<"$headers"; then
    echo "$exe: relocations stripped, so it can't be loaded at a random address" >&2
    failed=1
  fi
  if grep -aq 'stack smashing detected' "$exe"; then
    flags+=$'\nstack protector'
  else
    echo "$exe: no stack protector (built without -fstack-protector-strong?)" >&2
    failed=1
  fi
  dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
  while read -r dll; do
    [[ -z "$dll" ]] && continue
    if ! grep -Eiq "$system_dlls" <<<"$dll"; then
      echo "$exe: imports $dll, which is not a system DLL" >&2
      failed=1
    fi
  done <<<"$dlls"
  echo "$exe: $format, $(paste -sd ' ' <<<"$flags"), imports $(tr '\n' ' ' <<<"$dlls")"
done
exit "$failed"
