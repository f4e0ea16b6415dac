#!/usr/bin/env bash
# Runs the end-to-end suite of the Windows program under Wine, on an Xvfb of
# its own and with a Wine server of its own; stops both again.
#   run_e2e.sh BUILD [GoogleTest options...]
# BUILD is a 64-bit Windows build folder with morvane.exe and morvane_app_e2e.
# The Wine prefix is BUILD/wine-prefix-e2e, made on first use.
set -euo pipefail
build=$(cd "$1" && pwd)
# shellcheck source=../../../scripts/lib/xvfb.sh
. "$(dirname "$0")/../../../scripts/lib/xvfb.sh"
shift
program=$build/app/morvane.exe
suite=$build/tests/windows/e2e/morvane_app_e2e.exe
for file in "$program" "$suite"; do
  [[ -f $file ]] || { echo "run_e2e.sh: $file is missing" >&2; exit 2; }
done

export WINEPREFIX=$build/wine-prefix-e2e
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WAYLAND_DISPLAY
# Wine's ANSI code page follows the locale: the C locale gives Windows-1252,
# the users' code page, with UTF-8 file names on the Linux side.
export LC_ALL=C.UTF-8

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-wine-e2e.XXXXXX")
server_started=
cleanup() {
  # Ends every program of the prefix too: the scripts' command windows.
  if [[ -n $server_started ]]; then wineserver -k 2>/dev/null || true; fi
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" TERM INT

start_xvfb "$work"

server_started=1
if [[ ! -e $WINEPREFIX/.morvane-ready ]]; then
  rm -rf "$WINEPREFIX"
  wine wineboot -i </dev/null >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
  # Without a window manager every window close would otherwise stall 2 s.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.morvane-ready"
fi
# One server for the whole suite; the programs' output goes to the log only
# through wine's own standard streams, so nothing keeps a pipe open.
wineserver -p </dev/null >/dev/null 2>&1 || true

set +e
wine "$suite" "$(winepath -w "$program")" "$@" </dev/null
status=$?
set -e
exit "$status"
